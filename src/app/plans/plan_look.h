#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

class QFont;

namespace ks::inline plans {

// What the plan screens show for plan statuses and priorities.
namespace PlanLook {
inline constexpr char kProposed[] = "ai-proposed";
// The colour of everything that belongs to an AI proposal.
QColor proposalColor();
// The emoji of a status's filter chip; empty for a status the board does not know.
QString chipEmoji(const QString& status);
// A filter chip's text: the emoji and the status, or "#" and a status the board does not know.
QString chipLabel(const QString& status);
// The emoji that marks a dead plan of this status in a fold.
QString deadEmoji(const QString& status);
// The statuses the status editors offer, in order, and their labels.
const QStringList& editableStatuses();
// The label of an editable status; any other status as it is.
QString statusLabel(const QString& status);
// Statuses whose plan the AI can write again.
bool canRedo(const QString& status);
// "1 log", "2 logs".
QString logCountText(int count);
// A font `delta` points larger (or smaller) than `base`, optionally bold.
QFont sized(const QFont& base, double points, int weight = -1);
} // namespace PlanLook

} // namespace ks::inline plans
