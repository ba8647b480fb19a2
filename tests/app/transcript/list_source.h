#pragma once

#include "transcript/transcript_source.h"

using namespace ks;

// A conversation a test holds in a list: it puts messages in and announces them.
class ListSource : public TranscriptSource {
public:
    // Messages sent under `ownId` are the user's own.
    explicit ListSource(QString ownId = QStringLiteral("user"), QObject* parent = nullptr)
        : TranscriptSource(parent), m_ownId(std::move(ownId)) {}

    const InsertionOrderedMap<QString, Message>& messages() const override { return list; }
    Role roleOf(const Message& m) const override {
        if (m.senderId == m_ownId)
            return Role::Own;
        return m.messageType == QLatin1String("error") ? Role::Error : Role::Reply;
    }
    QString speakerName(const Message& reply) const override {
        return reply.agentName.isEmpty() ? QStringLiteral("Agent") : reply.agentName;
    }
    bool isStreaming() const override { return streaming; }
    std::optional<QString> liveThinking() const override { return thinking; }
    std::optional<QString> liveStatus() const override { return status; }

    // Rows came or went.
    void announceReset() {
        Q_EMIT reset();
        Q_EMIT changed();
    }
    // Messages changed, came or went in the same conversation (a reload).
    void announceChange() { Q_EMIT changed(); }
    // One message changed where it stands.
    void announce(const QString& id) {
        Q_EMIT messageChanged(id);
        Q_EMIT changed();
    }

    InsertionOrderedMap<QString, Message> list;
    bool streaming = false;
    std::optional<QString> thinking;
    std::optional<QString> status;

private:
    QString m_ownId;
};
