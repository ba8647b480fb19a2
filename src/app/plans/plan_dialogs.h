#pragma once

#include <QColor>
#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

class QWidget;

namespace ks::inline plans {

// The small modal questions of the plan screens. Dismissing one (Escape, the window's close)
// answers no.
namespace PlanDialogs {
// A title, a text and "Cancel" beside a filled `yes` button in `yesColor`.
QCoro::Task<bool> confirm(QWidget* parent, QString title, QString text, QString yes, QColor yesColor);
// "Delete "T"? This cannot be undone."
QString deleteText(const QString& title);
// Asks how the AI should rewrite a plan; the note typed (may be empty), or none on Cancel.
QCoro::Task<std::optional<QString>> askRedoNote(QWidget* parent);
} // namespace PlanDialogs

} // namespace ks::inline plans
