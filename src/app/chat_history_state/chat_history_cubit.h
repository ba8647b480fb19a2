#pragma once

#include "chat_history_state/chat_history_state.h"
#include "shared/cubit.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QStringList>
#include <functional>

namespace ks::inline api {
class BackendSession;
class SessionApi;
}
namespace ks::inline home {
class HomeCubit;
}

namespace ks::inline chat_history {

// The user's stored chat sessions of the active project, newest first, a page at a time.
class ChatHistoryCubit : public Cubit<ChatHistoryState> {
    Q_OBJECT
public:
    // Where the holder gets the user's ID token for its backend calls.
    using IdTokenSource = std::function<QCoro::Task<QString>()>;

    // Asks `tokens` for the ID token of its backend calls (the user session's source).
    ChatHistoryCubit(HomeCubit* home, BackendSession& backend, IdTokenSource tokens,
                     QObject* parent = nullptr);

    std::shared_ptr<ChatHistoryRepository> repository() const {
        return std::get<SimpleChatHistoryState>(state()).repository;
    }

    // Starts over from the first page and waits for it.
    QCoro::Task<void> initChatHistory();
    // Fetches the next page and appends it; nothing once the last page was read.
    QCoro::Task<void> fetchChatHistory();
    QCoro::Task<void> deleteChatSession(QString sessionId);
    QCoro::Task<void> deleteManyChatSessions(QStringList sessionIds);
    void reloadState();

    // Tests hand out fixed tokens through this.
    void setIdTokenSource(IdTokenSource source) { m_idToken = std::move(source); }

private:
    void emitRepository();
    void removeSessions(const QStringList& ids);
    QCoro::Task<void> _deleteSessions(QStringList ids, bool many);

    QPointer<HomeCubit> m_home;
    BackendSession& m_backend;
    SessionApi& m_api;
    IdTokenSource m_idToken;
};

} // namespace ks::inline chat_history
