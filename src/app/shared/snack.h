#pragma once

#include <QString>

class QWidget;

// A transient message at the bottom of the window that holds `anchor`.
namespace Snack {
void show(QWidget* anchor, const QString& text, int durationMs, bool isError = false);
// The text of the snack shown last in this process (tests read it).
QString lastText();
} // namespace Snack
