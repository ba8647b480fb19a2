/*
 * Sends a reply's text into the chat as a user message, or returns the sentence that tells why it
 * could not.
 */
#include "chat/chat_reply_actions.h"

#include "chat_state/chat_cubit.h"

namespace ks::inline chat {

ChatReplyActions::ChatReplyActions(ChatCubit* chat, QObject* parent) : ReplyActions(parent), m_chat(chat) {}

QString ChatReplyActions::targetAgentName() const {
    return m_chat ? m_chat->targetAgentName() : QString();
}

std::optional<QString> ChatReplyActions::sendAsUser(const QString& text) {
    if (!m_chat)
        return QStringLiteral("No conversation is open to send this to.");
    // Tested before sending, so a refused text never reaches the chat; nullopt below means it was
    // handed over.
    if (!m_chat->canSendNow())
        return QStringLiteral("A reply is still streaming: send again when it has ended.");
    m_chat->sendMessageToCloud(text);
    return std::nullopt;
}

} // namespace ks::inline chat
