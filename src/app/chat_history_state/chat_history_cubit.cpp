/*
 * Reads stored sessions page by page into a shared, mutable repository and removes deleted ones
 * from it, announcing changes by emitting a new state around that repository. Each backend
 * operation first waits for an ID token, sets it on the backend session and then sends its
 * request. The holder can be destroyed or the list restarted during these waits, so a coroutine
 * remembers the repository it began with and applies the answer only if that one is still current.
 */
#include "chat_history_state/chat_history_cubit.h"

#include "api/backend_session.h"
#include "api/session_api.h"
#include "home_state/home_cubit.h"
#include "shared/debug_log.h"
#include "shared/errors.h"
#include "shared/shown_error.h"

#include <QDebug>

namespace ks::inline chat_history {

namespace {
// The source is taken by value, so replacing the holder's own source during the wait cannot
// destroy the callable being awaited.
QCoro::Task<void> handTokenToApi(ChatHistoryCubit::IdTokenSource source, QPointer<BackendSession> backend) {
    const QString token = co_await source();
    if (backend)
        backend->setToken(token);
}
} // namespace

ChatHistoryCubit::ChatHistoryCubit(HomeCubit* home, BackendSession& backend, IdTokenSource tokens,
                                   QObject* parent)
    : Cubit<ChatHistoryState>(SimpleChatHistoryState{std::make_shared<ChatHistoryRepository>()}, parent),
      m_home(home), m_backend(backend), m_api(backend.client<SessionApi>()), m_idToken(std::move(tokens)) {}

void ChatHistoryCubit::emitRepository() {
    emitState(SimpleChatHistoryState{repository()});
}

void ChatHistoryCubit::reloadState() {
    emitRepository();
}

QCoro::Task<void> ChatHistoryCubit::initChatHistory() {
    // The new object also disowns a fetch still under way, because its repository comparison then
    // fails.
    emitState(SimpleChatHistoryState{std::make_shared<ChatHistoryRepository>()});
    co_await fetchChatHistory();
}

QCoro::Task<void> ChatHistoryCubit::fetchChatHistory() {
    const std::shared_ptr<ChatHistoryRepository> repo = repository();
    // Returns without emitting, so asking again at the end of the list is harmless.
    if (!repo->hasMore)
        co_return;
    QPointer<ChatHistoryCubit> self(this);
    const QString projectId = m_home ? m_home->state().activeProjectId().value_or(QString()) : QString();
    // The client outlives this holder: the session owns it.
    SessionApi& api = m_api;
    const QPointer<BackendSession> backend(&m_backend);
    try {
        co_await handTokenToApi(m_idToken, backend);
        PaginatedResponse<ChatSession> page = co_await api.getChatSessions(repo->page, projectId);
        // A result for a list that was started over meanwhile belongs to nobody.
        if (!self || self->repository() != repo)
            co_return;
        std::vector<ChatSession> sessions = page.items.values();
        // Sorts within this page only; the order between pages is the order in which they were
        // fetched.
        ChatSession::sortNewestFirst(sessions);
        for (ChatSession& s : sessions) {
            // Copied first, because the insert below moves the session that holds the id.
            const QString id = s.id;
            repo->sessions.insert(id, std::move(s));
        }
        repo->hasMore = !page.last;
        // Counts from the page number the server answered with: an answer for page 2 makes the
        // next request ask for page 3.
        repo->page = page.page + 1;
        repo->stateConfig = EditorStateConfig::Home;
        repo->lastError.reset();
    } catch (const std::exception& e) {
        if (!self || self->repository() != repo)
            co_return;
        qWarning().noquote() << QStringLiteral("Error fetching chat history: ") + errorText(e);
        const auto* api = dynamic_cast<const ApiException*>(&e);
        // A 404 counts as the end of the list, not as an error, so no further page is requested.
        if (api && api->statusCode == 404) {
            repo->hasMore = false;
            repo->stateConfig = EditorStateConfig::Home;
        } else {
            repo->stateConfig = EditorStateConfig::Error;
            repo->lastError = shownErrorText(e);
        }
    }
    emitRepository();
}

// Copies the survivors into a new map, which keeps their display order; ids that are not listed
// have no effect.
void ChatHistoryCubit::removeSessions(const QStringList& ids) {
    const std::shared_ptr<ChatHistoryRepository> repo = repository();
    InsertionOrderedMap<QString, ChatSession> kept;
    for (const auto& [id, session] : repo->sessions) {
        if (!ids.contains(id))
            kept.insert(id, session);
    }
    repo->sessions = std::move(kept);
}

QCoro::Task<void> ChatHistoryCubit::deleteChatSession(QString sessionId) {
    QStringList ids;
    ids << sessionId;
    co_await _deleteSessions(std::move(ids), false);
}

QCoro::Task<void> ChatHistoryCubit::deleteManyChatSessions(QStringList sessionIds) {
    co_await _deleteSessions(std::move(sessionIds), true);
}

QCoro::Task<void> ChatHistoryCubit::_deleteSessions(QStringList ids, bool many) {
    QPointer<ChatHistoryCubit> self(this);
    const std::shared_ptr<ChatHistoryRepository> repo = repository();
    SessionApi& api = m_api;
    const QPointer<BackendSession> backend(&m_backend);
    try {
        co_await handTokenToApi(m_idToken, backend);
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        repo->stateConfig = EditorStateConfig::Error;
        repo->lastError = shownErrorText(e);
        emitRepository();
        co_return;
    }
    // Both answer false for a refused or failed delete; the list then stays as it was.
    bool deleted = false;
    // The single form needs a non-empty list for front(); deleteChatSession is its only caller and
    // passes exactly one id.
    if (many)
        deleted = co_await api.deleteManyChatSessions(ids);
    else
        deleted = co_await api.deleteChatSession(ids.front());
    if (!self || !deleted || self->repository() != repo)
        co_return;
    removeSessions(ids);
    emitRepository();
}

} // namespace ks::inline chat_history

#include "moc_chat_history_cubit.cpp"
