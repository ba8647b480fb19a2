#pragma once

#include "models/message.h"

#include <QString>
#include <optional>

namespace ks::inline transcript {

// What one row of the transcript shows, derived from the conversation's data.
struct TranscriptRow {
    enum class Kind { Toggle, User, Finished, Streaming, Waiting, Error, Empty };

    Kind kind = Kind::Empty;
    QString key;
    const Message* message = nullptr; // valid until the source next changes
    QString agentName;                // header name of the agent that wrote the reply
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
