#pragma once

#include "models/chat_session.h"
#include "models/mcp_routing_response.h"
#include "models/paginated_response.h"
#include "shared/json.h"
#include "shared/uri.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <vector>

namespace ks::inline api {

class BackendSession;

// The backend's stored chat sessions: creating, listing, searching, reading and deleting them,
// a session's preferred agent, and the tool servers registered with a session. Every id placed
// in a path is encoded as exactly one path segment.
class SessionApi {
public:
    explicit SessionApi(BackendSession& session) : m_session(session) {}
    BackendSession& session() const { return m_session; }

    // A new session for the agent; the model and the provider are sent only when not empty.
    // Plain failure "Failed to pre-create chat session" on any status but 200.
    // Overloads rather than default arguments: GCC 12 destroys twice a defaulted temporary built inside the
    // caller's co_await.
    QCoro::Task<QString> createNewChatSession(QString agentName, QString modelName, QString provider);
    QCoro::Task<QString> createNewChatSession(QString agentName) {
        return createNewChatSession(std::move(agentName), QString(), QString());
    }
    QCoro::Task<QString> createNewChatSession(QString agentName, QString modelName) {
        return createNewChatSession(std::move(agentName), std::move(modelName), QString());
    }
    // One page of 20 sessions, newest first, keyed by session id.
    QCoro::Task<PaginatedResponse<ChatSession>> getChatSessions(int page, QString projectId);
    QCoro::Task<PaginatedResponse<ChatSession>> getChatSessions(int page) {
        return getChatSessions(page, QString());
    }
    // The reply object whose "content" holds the first 100 stored messages.
    QCoro::Task<Json> getSessionMessages(QString sessionId);
    QCoro::Task<bool> deleteChatSession(QString sessionId);
    QCoro::Task<bool> deleteManyChatSessions(QStringList sessionIds);
    // Up to 50 sessions of the project matching the text, in the backend's order.
    QCoro::Task<std::vector<ChatSession>> searchSessions(QString projectId, QString search);
    QCoro::Task<void> setPreferredAgent(QString sessionId, QString agentName);
    // `servers` is the JSON list of the enabled tool servers.
    QCoro::Task<McpRoutingResponse> registerMcpToolsMulti(QString sessionId, Json servers, QString projectId);
    QCoro::Task<McpRoutingResponse> registerMcpToolsMulti(QString sessionId, Json servers) {
        return registerMcpToolsMulti(std::move(sessionId), std::move(servers), QString());
    }
    QCoro::Task<void> deregisterMcpTools(QString sessionId);

private:
    // base + "/api/v1/chat" + path.
    QUrl _chatUri(const QString& path, const std::optional<QueryParams>& query) const;
    QUrl _chatUri(const QString& path) const;

    BackendSession& m_session;
};

} // namespace ks::inline api
