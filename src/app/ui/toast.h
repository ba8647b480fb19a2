#pragma once

#include <QString>

class QWidget;

namespace ks::inline ui {

// A short floating message over the window that holds `anchor` ("Copied!"), a fixed width
// when `width` is set. Boards use it for the outcome of small actions.
namespace Toast {
void show(QWidget* anchor, const QString& text, int durationMs, int width = 0, bool isError = false);
// The text of the toast shown last with the current services (tests read it).
QString lastText();
} // namespace Toast

} // namespace ks::inline ui
