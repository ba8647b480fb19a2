#pragma once

#include "models/message.h"
#include "shared/insertion_ordered_map.h"
#include "transcript/transcript_row.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <optional>

class QWidget;

namespace ks::inline transcript {

// One conversation as a transcript shows it: the chat, a board meeting, a lesson. The
// transcript reads it when it lays its rows out (at most once per frame) and keeps nothing of
// it between frames, so a source may hand out its current data as it stands.
class TranscriptSource : public QObject {
    Q_OBJECT
public:
    // How a message is shown: the user's own on the right, a reply on a card, a failure in
    // an error bubble, an aside as the source draws it (see buildAside).
    enum class Role { Own, Reply, Error, Aside };

    using QObject::QObject;

    // The messages in order, by id. Valid until the source next announces a change.
    virtual const InsertionOrderedMap<QString, Message>& messages() const = 0;
    virtual Role roleOf(const Message& message) const = 0;
    // The name over a reply: the agent, the speaker of a meeting.
    virtual QString speakerName(const Message& reply) const = 0;

    // The look of a reply's speaker; none: the assistant's (its sparkle, no time).
    virtual std::optional<SpeakerLook> speakerLook(const Message&) const { return std::nullopt; }
    // The widget of an aside, given its parent; built again only when the aside's content
    // changes, so the content is what the widget shows (a label, a key of what it lists).
    virtual QWidget* buildAside(const Message&, QWidget* /*parent*/) const { return nullptr; }

    // Whether the last message is a reply still being written.
    virtual bool isStreaming() const { return false; }
    // The reasoning and the status line of the reply being written.
    virtual std::optional<QString> liveThinking() const { return std::nullopt; }
    virtual std::optional<QString> liveStatus() const { return std::nullopt; }

    // Whether a finished reply can be saved as a note; a conversation without notes shows no
    // pin on its replies.
    virtual bool canPin() const { return false; }
    // Whether a pin would be saved now; the pin says when it would not.
    virtual bool pinUsable() const { return false; }
    // Saves the reply as a note and yields the note's file name; throws when that failed.
    virtual QCoro::Task<QString> pin(QString messageId);

Q_SIGNALS:
    // The message with this id changed where it stands; changed() follows.
    void messageChanged(const QString& id);
    // Messages may have come, gone or moved, or another conversation is shown: every row is
    // listed again. changed() follows.
    void reset();
    // Something the transcript shows changed.
    void changed();
};

} // namespace ks::inline transcript
