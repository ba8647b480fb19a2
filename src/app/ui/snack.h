#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace ks::inline ui {

// A transient message at the bottom of the window that holds `anchor`.
namespace Snack {
void show(QWidget* anchor, const QString& text, int durationMs, bool isError = false);
// A message with one action button that stays until the action or its close button is
// pressed (a newer snack with an action replaces it).
void showAction(QWidget* anchor, const QString& text, const QString& actionLabel,
                std::function<void()> onAction);
// The text of the snack shown last in this process (tests read it).
QString lastText();
} // namespace Snack

} // namespace ks::inline ui
