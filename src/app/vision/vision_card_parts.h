#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace ks::inline vision {

struct VisionLook;

// The empty state of a card: a small muted icon, a bold title, a message and a sparkle
// button that opens the project planner's chat.
QWidget* agentEmptyState(char16_t glyph, const QString& title, const QString& message, const QString& button,
                         const VisionLook& look);

// A card's part that could not be read: the reason and Retry, in place of the empty state,
// so that a failed read never looks like a part that was never written.
QWidget* partErrorState(const QString& what, const QString& error, const VisionLook& look,
                        std::function<void()> onRetry);

} // namespace ks::inline vision
