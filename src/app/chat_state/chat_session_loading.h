#pragma once

#include "chat_state/chat_repository.h"
#include "shared/json.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <memory>
#include <optional>

namespace ks::inline chat {

class ChatCubit;

// The chat's stored sessions: opening one from the history and reading a session again after
// its reply has ended, so that the transcript holds the backend's formatted copy.
class ChatSessionLoading {
public:
    explicit ChatSessionLoading(ChatCubit& chat) : m_chat(chat) {}

    // Shows the stored session (a session whose reply still streams is shown as it stands).
    QCoro::Task<void> load(QString sessionId, std::optional<QString> agentName, std::optional<QString> title);
    // Replaces the messages of `repo` by the stored ones after `delayMs`, when it is still
    // shown and no send started after this was decided.
    QCoro::Task<void> reload(std::shared_ptr<ChatRepository> repo, QString sessionId, int delayMs);

    // The stored messages of a session's message page, oldest first, by id.
    static InsertionOrderedMap<QString, Message> storedMessages(const Json& reply);
    // What a reload does with the stored copy once it may: the messages of `repo` become the
    // stored ones, each reply keeping the agent it was written under.
    void takeStored(const std::shared_ptr<ChatRepository>& repo, const QString& sessionId,
                    const InsertionOrderedMap<QString, Message>& stored);

private:
    ChatCubit& m_chat;
};

} // namespace ks::inline chat
