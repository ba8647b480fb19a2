// Chat, session and account operations of the backend client.

#include "api/api_path.h"
#include "api/ks_ai_apis.h"

#include <QHttpMultiPart>
#include <memory>

namespace ks::inline api {

namespace {
const QString kApi = QStringLiteral("[API]");

QString status(const HttpReply& reply) {
    return QString::number(reply.status);
}

// "/session/<id>": an id is always one path segment, whatever it holds.
QString sessionPath(const QString& sessionId) {
    // The slash before the id comes from apiPath::segment, so callers append a sub-route such as
    // "/messages" directly to the result.
    return QStringLiteral("/session") + apiPath::segment(sessionId);
}

// Adds no order of its own: getChatSessions sorts the result, while searchSessions hands it on as
// the backend sent it.
std::vector<ChatSession> sessionsOf(const Json& page) {
    return json::recordList<ChatSession>(page, "content", &ChatSession::fromJson);
}

// The caller writes the whole disposition, field name and file name included. No content type is
// set here; a part that needs one, like the audio, gets it afterwards.
QHttpPart formField(const QByteArray& disposition, const QByteArray& body) {
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader, disposition);
    part.setBody(body);
    return part;
}
} // namespace

// Runs without _throwing, so a missing token or a transport failure reaches the caller in its own
// exception type instead of as ApiException("Network error", 0, ...).
QCoro::Task<QString> KsAiApis::createNewChatSession(QString agentName, QString modelName, QString provider) {
    Json body = Json::object();
    body["agentName"] = json::toStd(agentName);
    if (!modelName.isEmpty())
        body["modelName"] = json::toStd(modelName);
    if (!provider.isEmpty())
        body["provider"] = json::toStd(provider);
    const HttpReply reply = co_await _sendJson("POST", _buildUri(QStringLiteral("/session/new")), body);
    // Logged before the reply is checked, so a refused request leaves its status and text in the
    // log too.
    DebugLog::line(kApi + QStringLiteral(" createNewChatSession → ") + status(reply) + QLatin1Char(' ') +
                   reply.text());
    const Json answer = _parseResponse(reply, QStringLiteral("Failed to pre-create chat session"));
    const auto sessionId = json::optText(answer, "sessionId");
    // A 200 without an id counts as a failure. An empty id returned here would end up in the
    // session paths built by sessionPath.
    if (!sessionId)
        throw FormatException(QStringLiteral("\"sessionId\": missing"));
    co_return *sessionId;
}

QCoro::Task<PaginatedResponse<ChatSession>> KsAiApis::getChatSessions(int page, QString projectId) {
    // This is a plain function that returns the task of _throwing. The lambda becomes the by-value
    // `body` parameter in that coroutine's frame, so its captured copies stay alive across every
    // co_await inside it. Capturing by reference would leave the request reading parameters that
    // are gone once this function has returned.
    return _throwing<PaginatedResponse<ChatSession>>(
        [page, projectId]() -> QCoro::Task<PaginatedResponse<ChatSession>> {
            QueryParams query{{QStringLiteral("page"), QString::number(page)},
                              {QStringLiteral("size"), QStringLiteral("20")}};
            if (!projectId.isEmpty())
                query.emplace_back(QStringLiteral("projectId"), projectId);
            const HttpReply reply = co_await _sendJson("GET", _buildUri(QStringLiteral("/session"), query));
            // Both values go into one arg() call, which fills the places in a single pass, so a
            // "%1" inside the reply text is left as it is. _fail does not return, so the code
            // below handles only a 200.
            if (reply.status != 200)
                _fail(QStringLiteral("Failed to load chat sessions (HTTP %1) response: %2")
                          .arg(status(reply), reply.text()),
                      reply);
            const Json answer = json::parseObject(reply.body);
            std::vector<ChatSession> sessions = sessionsOf(answer);
            ChatSession::sortNewestFirst(sessions);

            PaginatedResponse<ChatSession> out;
            for (ChatSession& s : sessions) {
                // The key is copied out first because the next line moves the whole session, its
                // id included, into the map.
                const QString id = s.id;
                out.items.insert(id, std::move(s));
            }
            // Only a JSON true marks the last page. A missing key, a null or the text "true" all
            // give false.
            const auto last = answer.find("last");
            out.last = last != answer.end() && last->is_boolean() && last->get<bool>();
            out.totalPages = int(json::integer(answer, "totalPages", 1));
            // The number is the one asked for, not one read from the reply.
            out.page = page;
            co_return out;
        });
}

// Only page 0 is requested: of a session with 250 messages the reply covers 100, and no further
// page is fetched here. Failures are not turned into ApiException, as there is no _throwing around
// it.
QCoro::Task<Json> KsAiApis::getSessionMessages(QString sessionId) {
    const QueryParams query{{QStringLiteral("page"), QStringLiteral("0")},
                            {QStringLiteral("size"), QStringLiteral("100")}};
    const HttpReply reply =
        co_await _sendJson("GET", _buildUri(sessionPath(sessionId) + QStringLiteral("/messages"), query));
    co_return _parseResponse(reply, QStringLiteral("Failed to load session messages"));
}

QCoro::Task<bool> KsAiApis::deleteChatSession(QString sessionId) {
    try {
        const HttpReply reply = co_await _sendJson("DELETE", _buildUri(sessionPath(sessionId)));
        // Only 204 counts as deleted; a 200 gives false, unlike in deleteManyChatSessions. A
        // thrown failure, such as a missing token, also ends as false and is not logged.
        co_return reply.status == 204;
    } catch (const std::exception&) {
        co_return false;
    }
}

QCoro::Task<bool> KsAiApis::deleteManyChatSessions(QStringList sessionIds) {
    try {
        Json body = Json::object();
        // The ids travel in the body, so they need no path encoding. An empty list is not filtered
        // out: the request is then sent with an empty "sessionIds".
        body["sessionIds"] = json::stringList(sessionIds);
        const HttpReply reply = co_await _sendJson("DELETE", _buildUri(QStringLiteral("/sessions")), body);
        co_return reply.status == 204 || reply.status == 200;
    } catch (const std::exception&) {
        co_return false;
    }
}

QCoro::Task<std::vector<ChatSession>> KsAiApis::searchSessions(QString projectId, QString search) {
    return _bestEffort<std::vector<ChatSession>>(
        kApi + QStringLiteral(" searchSessions"), {},
        [projectId, search]() -> QCoro::Task<std::vector<ChatSession>> {
            const QueryParams query{{QStringLiteral("projectId"), projectId},
                                    {QStringLiteral("search"), search},
                                    {QStringLiteral("size"), QStringLiteral("50")}};
            const HttpReply reply = co_await _sendJson("GET", _buildUri(QStringLiteral("/session"), query));
            // A bad status gives an empty list without a log line, whereas an exception is logged
            // by _bestEffort. In neither case can the caller tell a failure from a search with no
            // match.
            if (reply.status != 200)
                co_return std::vector<ChatSession>{};
            co_return sessionsOf(json::parseObject(reply.body));
        });
}

QCoro::Task<void> KsAiApis::setPreferredAgent(QString sessionId, QString agentName) {
    // A refused request fails with the message below, while a transport failure arrives as
    // ApiException with status 0, so a caller can tell the two apart by the status.
    return _throwing<void>([sessionId, agentName]() -> QCoro::Task<void> {
        Json body = Json::object();
        body["agentName"] = json::toStd(agentName);
        const HttpReply reply = co_await _sendJson(
            "POST", _buildUri(sessionPath(sessionId) + QStringLiteral("/preferred-agent")), body);
        DebugLog::line(
            kApi +
            QStringLiteral(" setPreferredAgent(%1, %2) → %3").arg(sessionId, agentName, status(reply)));
        if (reply.status != 200)
            _fail(QStringLiteral("Failed to set preferred agent (HTTP %1)").arg(reply.status), reply);
    });
}

QCoro::Task<McpRoutingResponse> KsAiApis::registerMcpToolsMulti(QString sessionId, Json servers,
                                                                QString projectId) {
    return _throwing<McpRoutingResponse>(
        [sessionId, servers, projectId]() -> QCoro::Task<McpRoutingResponse> {
            Json body = Json::object();
            // The base agent is the same for every registration; only the servers and the project
            // vary from call to call.
            body["baseAgentName"] = "chat-agent";
            body["mcpServers"] = servers;
            if (!projectId.isEmpty())
                body["projectId"] = json::toStd(projectId);
            const HttpReply reply = co_await _sendJson(
                "POST", _buildUri(sessionPath(sessionId) + QStringLiteral("/tools/mcp")), body);
            DebugLog::line(kApi +
                           QStringLiteral(" registerMcpToolsMulti(%1) → %2").arg(sessionId, status(reply)));
            if (reply.status != 200)
                _fail(QStringLiteral("Failed to register MCP tools (HTTP %1)").arg(reply.status), reply);
            co_return McpRoutingResponse::fromJson(json::parseObject(reply.body));
        });
}

QCoro::Task<void> KsAiApis::deregisterMcpTools(QString sessionId) {
    return _throwing<void>([sessionId]() -> QCoro::Task<void> {
        // Same route as registerMcpToolsMulti, told apart by the method. The overload without a
        // body is used, so only the session id says what to remove.
        const HttpReply reply =
            co_await _sendJson("DELETE", _buildUri(sessionPath(sessionId) + QStringLiteral("/tools/mcp")));
        DebugLog::line(kApi + QStringLiteral(" deregisterMcpTools(%1) → %2").arg(sessionId, status(reply)));
        if (reply.status != 200)
            _fail(QStringLiteral("Failed to deregister MCP tools (HTTP %1)").arg(reply.status), reply);
    });
}

QCoro::Task<std::optional<QString>> KsAiApis::transcribeAudio(QByteArray wavAudio, QString sessionId) {
    return _throwing<std::optional<QString>>([wavAudio, sessionId]() -> QCoro::Task<std::optional<QString>> {
        // Awaited before the form is built, so a missing token ends the call before anything is
        // assembled or sent.
        HeaderList headers = co_await _headers();
        auto form = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
        if (!sessionId.isEmpty())
            form->append(formField(R"(form-data; name="sessionId")", sessionId.toUtf8()));
        // The recording is WAV, and its name says so: a name that claims another format
        // makes the upload unreadable for servers that go by the extension.
        QHttpPart audio = formField(R"(form-data; name="audio"; filename="recording.wav")", wavAudio);
        // Must be set before append(), which stores a copy of the part; a header set later would
        // not reach the form.
        audio.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("audio/wav"));
        form->append(audio);

        // Ownership of the form passes to the call here, so `form` must not be used after this
        // line.
        const HttpReply reply = co_await HttpCall::postMultipart(
            client(), _buildUri(QStringLiteral("/transcribe")), headers, std::move(form));
        if (reply.status != 200)
            throw ApiException(QStringLiteral("Failed to transcribe audio"), reply.status, reply.text());
        const Json answer = json::parseObject(reply.body);
        const auto transcribed = answer.find("transcribed");
        // Needs a JSON true. If "text" is then absent, the result is still none, the same as for a
        // recording that was not transcribed.
        if (transcribed != answer.end() && transcribed->is_boolean() && transcribed->get<bool>())
            co_return json::optText(answer, "text");
        const auto reason = answer.find("reason");
        // A recording that could not be transcribed is a normal outcome, not an exception: the
        // reason is logged, with "null" standing for a missing key.
        DebugLog::line(kApi + QStringLiteral(" transcribeAudio: not transcribed (") +
                       (reason == answer.end() ? QStringLiteral("null") : json::textForm(*reason)) +
                       QLatin1Char(')'));
        co_return std::nullopt;
    });
}

QCoro::Task<void> KsAiApis::updatePreferences(bool uiCanvasEnabled) {
    try {
        Json body = Json::object();
        body["uiCanvasEnabled"] = uiCanvasEnabled;
        const HttpReply reply =
            co_await _sendJson("PATCH", _baseUri(QStringLiteral("/api/v1/chat/preferences")), body);
        // The status is logged but not judged, so a 500 completes just like a 200.
        DebugLog::line(kApi + QStringLiteral(" updatePreferences → ") + status(reply));
    } catch (const std::exception& e) {
        DebugLog::line(kApi + QStringLiteral(" updatePreferences failed (non-fatal): ") + errorText(e));
    }
}

QCoro::Task<std::optional<QMap<QString, QString>>> KsAiApis::getGitCredential(QString host, QString protocol,
                                                                              QString projectId) {
    // Asked by git through the loopback server while a clone or push waits: any failure
    // means "no credential" and git asks elsewhere. Nothing about it is logged.
    try {
        Json body = Json::object();
        body["host"] = json::toStd(host);
        body["protocol"] = json::toStd(protocol);
        if (!projectId.isEmpty())
            body["projectId"] = json::toStd(projectId);
        HeaderList headers = co_await _headers();
        // Lives in the coroutine frame and so outlasts the awaited request, then goes away on
        // every way out. The shared client() takes no part in this call.
        QNetworkAccessManager oneOff;
        const HttpReply reply = co_await HttpCall::send(
            &oneOff, "POST", _baseUri(QStringLiteral("/api/v1/integration/git-credential")), headers,
            json::dump(body));
        if (reply.status != 200 || reply.body.isEmpty())
            co_return std::nullopt;
        const Json answer = json::parseObject(reply.body);
        // An absent and an empty password are treated alike: without one there is no credential to
        // hand out.
        const QString password = json::optTextForm(answer, "password").value_or(QString());
        if (password.isEmpty())
            co_return std::nullopt;
        QMap<QString, QString> credential;
        // The fallback name applies only when the reply has no username; the password has no such
        // fallback.
        credential.insert(QStringLiteral("username"),
                          json::optTextForm(answer, "username").value_or(QStringLiteral("x-access-token")));
        credential.insert(QStringLiteral("password"), password);
        co_return credential;
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

} // namespace ks::inline api
