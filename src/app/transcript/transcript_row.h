#pragma once

#include "models/message.h"

#include <QColor>
#include <QString>
#include <optional>

namespace ks::inline transcript {

class TranscriptSource;

// How a reply's speaker shows when its conversation gives each speaker a look of its own: the
// avatar's glyph and colour (the name takes the colour too) and the time beside the name.
struct SpeakerLook {
    char16_t glyph = 0;
    QColor colour;
    QString time; // empty: no time shown
    // When valid, the reply sits in a box of this colour under its speaker's line (set in from
    // the avatar), in place of the card that holds both.
    QColor box;

    bool operator==(const SpeakerLook&) const = default;
};

// What one row of the transcript shows, derived from the conversation's data.
struct TranscriptRow {
    // An aside is drawn by the conversation itself (a divider, a closing line, a card).
    enum class Kind { Toggle, User, Finished, Streaming, Waiting, Error, Aside, Empty };

    Kind kind = Kind::Empty;
    QString key;
    const Message* message = nullptr;         // valid until the source next changes
    QString agentName;                        // header name of the agent that wrote the reply
    std::optional<SpeakerLook> look;          // none: the assistant's own
    const TranscriptSource* source = nullptr; // what builds an aside
    std::optional<QString> thinkingText;
    std::optional<QString> statusText;
    bool floating = false;
    // Pin state of a finished reply (shown only where replies can be saved as notes).
    bool pinShown = false;
    bool pinning = false;
    bool pinned = false;
    bool pinUsable = false;
    // Toggle row.
    int previousCount = 0;
    bool showPrevious = false;
};

} // namespace ks::inline transcript
