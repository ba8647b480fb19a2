#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace ks::inline ui {

// A transient message at the bottom of the window that holds `anchor`.
namespace Snack {
void show(QWidget* anchor, const QString& text, int durationMs, bool isError = false);
// A message with one action button that stays until the action or its close button is
// pressed, or until `durationMs` has passed when it is above 0 (a newer snack with an action
// replaces it).
void showAction(QWidget* anchor, const QString& text, const QString& actionLabel,
                std::function<void()> onAction, int durationMs = 0);
// The property that keeps snacks clear of a widget: a snack that would cover a visible widget
// carrying it (the message composer) sits above it instead.
inline constexpr char kKeepClearProperty[] = "ksKeepClearOfSnacks";
// The text of the snack shown last with the current services (tests read it).
QString lastText();
} // namespace Snack

} // namespace ks::inline ui
