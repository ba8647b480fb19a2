/*
 * Turns chat session operations into HTTP requests under one base path, and the replies into
 * models. Each operation builds its URL through _chatUri, awaits m_session.sendJson and judges the
 * status itself or through parseResponse. Failures take three routes: the two deletes report
 * false, the search gives an empty list, and the rest throw. The object keeps only a reference to
 * the session, which must therefore outlive it and its requests under way.
 */
#include "api/session_api.h"

#include "api/api_call.h"
#include "api/api_path.h"
#include "api/backend_session.h"

namespace ks::inline api {

using namespace ApiCall;

namespace {

// "/session/<id>": an id is always one path segment, whatever it holds.
QString sessionPath(const QString& sessionId) {
    // The slash before the id comes from segment(), so an id such as "a/b" cannot add a path
    // segment of its own and reach another route.
    return QStringLiteral("/session") + apiPath::segment(sessionId);
}

std::vector<ChatSession> sessionsOf(const Json& page) {
    return json::recordList<ChatSession>(page, "content", &ChatSession::fromJson);
}
} // namespace

// The path is appended as it stands, so it must start with a slash and already be encoded:
// "/session/new" gives "/api/v1/chat/session/new".
QUrl SessionApi::_chatUri(const QString& path, const std::optional<QueryParams>& query) const {
    return m_session.uri(QStringLiteral("/api/v1/chat") + path, query);
}

QUrl SessionApi::_chatUri(const QString& path) const {
    return _chatUri(path, std::nullopt);
}

QCoro::Task<QString> SessionApi::createNewChatSession(QString agentName, QString modelName,
                                                      QString provider) {
    Json body = Json::object();
    body["agentName"] = json::toStd(agentName);
    if (!modelName.isEmpty())
        body["modelName"] = json::toStd(modelName);
    if (!provider.isEmpty())
        body["provider"] = json::toStd(provider);
    const HttpReply reply =
        co_await m_session.sendJson("POST", _chatUri(QStringLiteral("/session/new")), body);
    // Logged before the reply is judged, so a refused request leaves its status and body in the
    // log too.
    DebugLog::line(kApi + QStringLiteral(" createNewChatSession → ") + status(reply) + QLatin1Char(' ') +
                   reply.text());
    const Json answer = parseResponse(reply, QStringLiteral("Failed to pre-create chat session"));
    // A good status alone is not enough: without an id no later call could address the session, so
    // a missing one throws instead of passing on an empty string.
    const auto sessionId = json::optText(answer, "sessionId");
    if (!sessionId)
        throw FormatException(QStringLiteral("\"sessionId\": missing"));
    co_return *sessionId;
}

// Not a coroutine itself: it returns the inner task, possibly while the request is still waiting.
// The lambda therefore captures copies, as references to the parameters would dangle by then.
QCoro::Task<PaginatedResponse<ChatSession>> SessionApi::getChatSessions(int page, QString projectId) {
    return throwing<PaginatedResponse<ChatSession>>(
        [this, page, projectId]() -> QCoro::Task<PaginatedResponse<ChatSession>> {
            QueryParams query{{QStringLiteral("page"), QString::number(page)},
                              {QStringLiteral("size"), QStringLiteral("20")}};
            if (!projectId.isEmpty())
                query.emplace_back(QStringLiteral("projectId"), projectId);
            const HttpReply reply =
                co_await m_session.sendJson("GET", _chatUri(QStringLiteral("/session"), query));
            // The code below reads the body as a good answer, so fail() has to leave by an
            // exception.
            if (reply.status != 200)
                fail(QStringLiteral("Failed to load chat sessions (HTTP %1) response: %2")
                         .arg(status(reply), reply.text()),
                     reply);
            const Json answer = json::parseObject(reply.body);
            std::vector<ChatSession> sessions = sessionsOf(answer);
            // Sorting comes before the inserts, so the items go into the result newest first.
            ChatSession::sortNewestFirst(sessions);

            PaginatedResponse<ChatSession> out;
            for (ChatSession& s : sessions) {
                // The key is copied out first because the same call moves the session away, and
                // its id with it.
                const QString id = s.id;
                out.items.insert(id, std::move(s));
            }
            // A missing or non-boolean "last" counts as false. The type is tested first because
            // get<bool>() throws on other types.
            const auto last = answer.find("last");
            out.last = last != answer.end() && last->is_boolean() && last->get<bool>();
            out.totalPages = int(json::integer(answer, "totalPages", 1));
            // The page number is the one asked for, not one read from the reply.
            out.page = page;
            co_return out;
        });
}

QCoro::Task<Json> SessionApi::getSessionMessages(QString sessionId) {
    const QueryParams query{{QStringLiteral("page"), QStringLiteral("0")},
                            {QStringLiteral("size"), QStringLiteral("100")}};
    const HttpReply reply = co_await m_session.sendJson(
        "GET", _chatUri(sessionPath(sessionId) + QStringLiteral("/messages"), query));
    co_return parseResponse(reply, QStringLiteral("Failed to load session messages"));
}

QCoro::Task<bool> SessionApi::deleteChatSession(QString sessionId) {
    try {
        const HttpReply reply = co_await m_session.sendJson("DELETE", _chatUri(sessionPath(sessionId)));
        // Only 204 counts as deleted here, while the bulk delete also takes 200. The caller gets
        // the same false for a refusal and for a failed request.
        co_return reply.status == 204;
    } catch (const std::exception&) {
        co_return false;
    }
}

QCoro::Task<bool> SessionApi::deleteManyChatSessions(QStringList sessionIds) {
    try {
        Json body = Json::object();
        // The ids travel in the body of the DELETE, so they need no path encoding. An empty list
        // is still sent.
        body["sessionIds"] = json::stringList(sessionIds);
        const HttpReply reply =
            co_await m_session.sendJson("DELETE", _chatUri(QStringLiteral("/sessions")), body);
        co_return reply.status == 204 || reply.status == 200;
    } catch (const std::exception&) {
        co_return false;
    }
}

// Uses the same route as getChatSessions, but sends the project id even when it is empty and does
// not sort the result.
QCoro::Task<std::vector<ChatSession>> SessionApi::searchSessions(QString projectId, QString search) {
    return bestEffort<std::vector<ChatSession>>(
        kApi + QStringLiteral(" searchSessions"), {},
        [this, projectId, search]() -> QCoro::Task<std::vector<ChatSession>> {
            const QueryParams query{{QStringLiteral("projectId"), projectId},
                                    {QStringLiteral("search"), search},
                                    {QStringLiteral("size"), QStringLiteral("50")}};
            const HttpReply reply =
                co_await m_session.sendJson("GET", _chatUri(QStringLiteral("/session"), query));
            // An empty list can thus mean a refused search as well as no match.
            if (reply.status != 200)
                co_return std::vector<ChatSession>{};
            co_return sessionsOf(json::parseObject(reply.body));
        });
}

QCoro::Task<void> SessionApi::setPreferredAgent(QString sessionId, QString agentName) {
    return throwing<void>([this, sessionId, agentName]() -> QCoro::Task<void> {
        Json body = Json::object();
        body["agentName"] = json::toStd(agentName);
        const HttpReply reply = co_await m_session.sendJson(
            "POST", _chatUri(sessionPath(sessionId) + QStringLiteral("/preferred-agent")), body);
        // The arg() overload with several strings fills the places in one pass, so a session id
        // that contains "%2" is logged unchanged. Chained arg() calls would replace that text with
        // the agent name.
        DebugLog::line(
            kApi +
            QStringLiteral(" setPreferredAgent(%1, %2) → %3").arg(sessionId, agentName, status(reply)));
        if (reply.status != 200)
            fail(QStringLiteral("Failed to set preferred agent (HTTP %1)").arg(reply.status), reply);
    });
}

QCoro::Task<McpRoutingResponse> SessionApi::registerMcpToolsMulti(QString sessionId, Json servers,
                                                                  QString projectId) {
    return throwing<McpRoutingResponse>(
        [this, sessionId, servers, projectId]() -> QCoro::Task<McpRoutingResponse> {
            Json body = Json::object();
            body["baseAgentName"] = "chat-agent";
            // The list goes out as the caller built it; nothing here checks its shape.
            body["mcpServers"] = servers;
            if (!projectId.isEmpty())
                body["projectId"] = json::toStd(projectId);
            const HttpReply reply = co_await m_session.sendJson(
                "POST", _chatUri(sessionPath(sessionId) + QStringLiteral("/tools/mcp")), body);
            DebugLog::line(kApi +
                           QStringLiteral(" registerMcpToolsMulti(%1) → %2").arg(sessionId, status(reply)));
            if (reply.status != 200)
                fail(QStringLiteral("Failed to register MCP tools (HTTP %1)").arg(reply.status), reply);
            co_return McpRoutingResponse::fromJson(json::parseObject(reply.body));
        });
}

// Takes no server name: the DELETE addresses the same "/tools/mcp" route that
// registerMcpToolsMulti posts to, for the session as a whole.
QCoro::Task<void> SessionApi::deregisterMcpTools(QString sessionId) {
    return throwing<void>([this, sessionId]() -> QCoro::Task<void> {
        const HttpReply reply = co_await m_session.sendJson(
            "DELETE", _chatUri(sessionPath(sessionId) + QStringLiteral("/tools/mcp")));
        DebugLog::line(kApi + QStringLiteral(" deregisterMcpTools(%1) → %2").arg(sessionId, status(reply)));
        if (reply.status != 200)
            fail(QStringLiteral("Failed to deregister MCP tools (HTTP %1)").arg(reply.status), reply);
    });
}

} // namespace ks::inline api
