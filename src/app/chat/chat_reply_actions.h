#pragma once

#include "transcript/reply_actions.h"

#include <QPointer>

namespace ks::inline chat {

class ChatCubit;

// The actions of replies go to the chat: their texts are sent as the user's next message.
class ChatReplyActions : public ReplyActions {
public:
    explicit ChatReplyActions(ChatCubit* chat, QObject* parent = nullptr);

    QString targetAgentName() const override;
    std::optional<QString> sendAsUser(const QString& text) override;

private:
    QPointer<ChatCubit> m_chat;
};

} // namespace ks::inline chat
