#pragma once

#include "chat_state/chat_repository.h"
#include "transcript/transcript_source.h"

#include <QPointer>
#include <memory>

namespace ks::inline chat {

class ChatCubit;

// The chat's session as its transcript reads it: the shown repository's messages, the reply
// that streams in it, and notes saved from replies.
class ChatTranscriptSource : public TranscriptSource {
    Q_OBJECT
public:
    // `currentUserId` is the signed-in user: messages sent under it are the user's own.
    ChatTranscriptSource(ChatCubit* chat, QString currentUserId, QObject* parent = nullptr);

    const InsertionOrderedMap<QString, Message>& messages() const override;
    Role roleOf(const Message& message) const override;
    QString speakerName(const Message& reply) const override;
    bool isStreaming() const override;
    std::optional<QString> liveThinking() const override;
    std::optional<QString> liveStatus() const override;
    bool canPin() const override { return true; }
    bool pinUsable() const override;
    QCoro::Task<QString> pin(QString messageId) override;

private:
    void follow();

    QPointer<ChatCubit> m_chat;
    QString m_currentUserId;
    // Held until the chat shows another one: the messages handed out stay valid until then.
    std::shared_ptr<ChatRepository> m_repo;
};

} // namespace ks::inline chat
