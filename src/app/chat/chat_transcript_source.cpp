/*
 * Lets the transcript read whichever repository the chat shows now. Reads go straight to the
 * repository held in m_repo, so no second copy of the messages is kept. The cubit's signals for a
 * changed message and for a reset are passed on as they come, while a general state change runs
 * through follow(), which swaps the held repository first when the chat shows another.
 */
#include "chat/chat_transcript_source.h"

#include "chat/chat_labels.h"
#include "chat_state/chat_cubit.h"
#include "chat_state/chat_machine.h"

#include <stdexcept>

namespace ks::inline chat {

ChatTranscriptSource::ChatTranscriptSource(ChatCubit* chat, QString currentUserId, QObject* parent)
    : TranscriptSource(parent), m_chat(chat), m_currentUserId(std::move(currentUserId)) {
    // Without a chat an empty repository stands in, so the readers below can dereference m_repo
    // unchecked.
    m_repo = m_chat ? m_chat->getStateRepo() : std::make_shared<ChatRepository>();
    if (!m_chat)
        return;
    connect(m_chat, &ChatCubit::messageChanged, this, &TranscriptSource::messageChanged);
    connect(m_chat, &ChatCubit::transcriptReset, this, &TranscriptSource::reset);
    connect(m_chat, &CubitBase::stateChanged, this, &ChatTranscriptSource::follow);
}

void ChatTranscriptSource::follow() {
    if (!m_chat)
        return;
    std::shared_ptr<ChatRepository> shown = m_chat->getStateRepo();
    if (shown != m_repo) {
        // Another session (or a new chat): its rows are all new.
        m_repo = std::move(shown);
        // m_repo is already the new repository here, so a listener that calls messages() during
        // the reset reads the new rows.
        Q_EMIT reset();
    }
    Q_EMIT changed();
}

const InsertionOrderedMap<QString, Message>& ChatTranscriptSource::messages() const {
    return m_repo->messages;
}

// The sender is tested first: an "error" message under the user's own id still counts as Own.
TranscriptSource::Role ChatTranscriptSource::roleOf(const Message& message) const {
    if (message.senderId == m_currentUserId)
        return Role::Own;
    if (message.messageType == QLatin1String("error"))
        return Role::Error;
    return Role::Reply;
}

QString ChatTranscriptSource::speakerName(const Message& reply) const {
    // The agent that wrote the reply; replies from before that was recorded fall back to the
    // agent selected now.
    const QString& writer = reply.agentName;
    return agentHeaderName(writer.isEmpty() ? m_repo->selectedAgentName : std::optional<QString>(writer));
}

bool ChatTranscriptSource::isStreaming() const {
    return m_repo->isSending;
}

std::optional<QString> ChatTranscriptSource::liveThinking() const {
    return m_repo->thinkingText;
}

std::optional<QString> ChatTranscriptSource::liveStatus() const {
    return m_repo->statusText;
}

bool ChatTranscriptSource::pinUsable() const {
    // Notes are written through the desktop bridge.
    return m_chat && m_chat->machine().bridgeRuns();
}

QCoro::Task<QString> ChatTranscriptSource::pin(QString messageId) {
    if (!m_chat)
        throw std::runtime_error("The chat is closed");
    const QString content = m_chat->messageContent(messageId);
    co_return co_await m_chat->pinMessage(content);
}

} // namespace ks::inline chat

#include "moc_chat_transcript_source.cpp"
