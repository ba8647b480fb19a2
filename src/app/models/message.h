#pragma once

#include "models/reply_blocks.h"
#include "shared/json.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

namespace ks::inline models {

// One chat message, as stored by the backend or created by the chat while it streams.
struct Message {
    QString id;
    QString senderId; // "agent" for replies the client writes itself
    QString sessionId;
    QString content;
    QDateTime timestamp;
    bool isRead = false;
    QString messageType = QStringLiteral("text"); // "user", "agent", "error" or "text"
    // Labels of the files the user attached; the client shows them and never sends them.
    QStringList attachmentLabels;
    // The agent that wrote a reply, kept with it so that later agent switches do not rename
    // older replies; empty when unknown.
    QString agentName;
    // How the client laid out a reply it composed from typed stream events; none for text
    // alone and for what the backend stores (never sent, never read from the wire).
    std::optional<ReplyLayout> layout;

    static Message fromJson(const Json& json);
    // All seven keys, always, the timestamp as ISO-8601 text.
    Json toJson() const;

    bool operator==(const Message&) const = default;
};

} // namespace ks::inline models
