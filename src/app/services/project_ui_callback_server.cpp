/*
 * Serves a small HTTP API on a loopback port, through which the bridge reads projects, the user's
 * token and git credentials, reports its status and has diagrams drawn. start() binds the port; a
 * request then passes the connection filter and the header checks before handle() picks a route by
 * method and path. Quick routes answer at once, while those that wait on the backend, the token
 * provider or the renderer run as coroutines and hold the responder in a QPointer, because the
 * connection may close first. Answers are JSON, and a failure inside a route usually becomes an
 * error object.
 */
#include "services/project_ui_callback_server.h"

#include "api/account_api.h"
#include "api/backend_session.h"
#include "api/project_api.h"
#include "shared/debug_log.h"
#include "shared/errors.h"
#include "shared/http/local_http_server.h"
#include "shared/http/peer_owner.h"
#include "shared/json.h"

#include <QStringDecoder>

namespace ks::inline services {

namespace {

constexpr const char* kUiServerLog = "[ProjectUiServer]";

// Gives only the reason phrase. The status number is sent unchanged, so 403 and 500 both go out
// with the phrase "Error".
QByteArray statusText(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    default:
        return "Error";
    }
}

void answerBytes(HttpResponder* responder, int status, const QByteArray& body) {
    // A QPointer whose connection has closed converts to null, so routes that have waited can call
    // this without a check of their own.
    if (!responder)
        return;
    responder->setReasonPhrase(statusText(status));
    responder->respond(status, body,
                       {{"Content-Type", "application/json"}, {"Access-Control-Allow-Origin", "*"}});
}

void answer(HttpResponder* responder, int status, const Json& body) {
    answerBytes(responder, status, json::dump(body));
}

Json errorBody(const QString& text) {
    return Json{{"error", json::toStd(text)}};
}

// A failure outside any route: logged, and the connection ends without an answer.
void dropConnection(HttpResponder* responder, const QString& error) {
    DebugLog::line(kUiServerLog, QStringLiteral("connection error: ") + error);
    if (responder)
        responder->abortConnection();
}

// "127.0.0.1" or "localhost", with or without a port.
bool namesLoopback(const QByteArray& value) {
    QByteArray host = value.trimmed().toLower();
    // "LOCALHOST:8080" is lowered, split at the last colon into "localhost" and "8080", and
    // accepted. "localhost:" is refused for its empty port and "localhost:123456" for having more
    // than five digits. The IPv6 form "[::1]:80" leaves "[::1]", which matches neither name.
    const qsizetype colon = host.lastIndexOf(':');
    if (colon >= 0) {
        const QByteArray port = host.mid(colon + 1);
        if (port.isEmpty() || port.size() > 5)
            return false;
        for (char c : port)
            if (c < '0' || c > '9')
                return false;
        host.truncate(colon);
    }
    return host == "127.0.0.1" || host == "localhost";
}

// The bridge calls without an Origin and under the loopback name. A page in a browser always
// sends an Origin or its fetch metadata; a page whose own name was rebound to 127.0.0.1
// still sends that name as the host.
bool isFromBridge(const HttpRequest& request) {
    int hosts = 0;
    for (const auto& [name, value] : request.headers) {
        if (name.compare("Origin", Qt::CaseInsensitive) == 0)
            return false;
        // The value "none" marks a navigation the user started directly, not one made by a page,
        // so it does not refuse the request by itself.
        if (name.compare("Sec-Fetch-Site", Qt::CaseInsensitive) == 0 && value.trimmed().toLower() != "none")
            return false;
        if (name.compare("Host", Qt::CaseInsensitive) == 0) {
            ++hosts;
            if (!namesLoopback(value))
                return false;
        }
    }
    // Two Host headers are refused even if both name the loopback, since it would be unclear which
    // one counts. A request without a Host header passes this test.
    return hosts <= 1;
}

// The last value of a query key, form-decoded; empty when absent.
QString lastQueryValue(const HttpRequest& request, const QString& key) {
    QString value;
    for (const auto& [k, v] : request.queryItems())
        if (k == key)
            value = v;
    return value;
}

Json summaryJson(const Project& p) {
    Json out = Json::object();
    out["projectId"] = json::toStd(p.projectId);
    out["name"] = json::toStd(p.name);
    // The key is present even without a description, as null, so a reader can rely on the same set
    // of fields for each project.
    out["description"] = p.description ? Json(json::toStd(*p.description)) : Json(nullptr);
    out["status"] = json::toStd(p.status);
    out["openTaskCount"] = qint64(p.openTasks.size());
    out["goals"] = json::stringList(p.goals);
    return out;
}

// A JSON object, with an empty body counting as {}.
Json objectOrEmpty(const QByteArray& body) {
    if (body.isEmpty())
        return Json::object();
    const Json value = json::parse(body);
    if (!value.is_object())
        throw FormatException(QStringLiteral("expected a JSON object, got ") +
                              QString::fromLatin1(json::typeName(value)));
    return value;
}

// A value as text: texts as they are, anything else in its printed form; absent or null
// gives the fallback.
QString textOf(const Json& obj, const char* key, const QString& fallback) {
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null())
        return fallback;
    if (it->is_string())
        return json::toQString(it->get<std::string>());
    // A projectId sent as the number 42 therefore becomes the text "42" and is not refused.
    return json::textForm(*it);
}

} // namespace

ProjectUiCallbackServer::~ProjectUiCallbackServer() = default;

bool ProjectUiCallbackServer::isListening() const {
    return m_server && m_server->isListening();
}

QCoro::Task<void> ProjectUiCallbackServer::start() {
    if (isListening())
        co_return;
    // The server object is configured once and kept. stop() only closes it, so a later start()
    // skips this block and listens again with the same handler, limits and filter.
    if (!m_server) {
        m_server = new LocalHttpServer(this);
        m_server->setMaxHeadBytes(kMaxHeadBytes);
        m_server->setMaxBodyBytes(kMaxBodyBytes);
        m_server->setHandler(
            [this](const HttpRequest& request, HttpResponder* responder) { handle(request, responder); });
        // The Origin and Host checks stop browsers; this stops other users of the machine, who
        // could otherwise find the port and take the user's token and git credential.
        m_server->setPeerFilter([this](const QTcpSocket& connection) {
            // When m_peerOwner is set, it decides in place of the PeerOwner lookup. Either way an
            // owner that cannot be determined for a connection counts as a refusal, because the
            // optional must hold a value equal to this user's.
            if (m_peerOwner) {
                const std::optional<QString> owner = m_peerOwner(connection);
                return owner && *owner == PeerOwner::self();
            }
            // Where ownership cannot be told on this system at all, the connection is let through
            // and the header checks in isFromBridge() still apply.
            if (!PeerOwner::canTell())
                return true;
            const std::optional<QString> owner = PeerOwner::ownerOf(connection);
            return owner && *owner == PeerOwner::self();
        });
    }
    // Port 0 lets the system choose and bind in one step, so no other program can take the
    // port between choosing and binding.
    if (!m_server->listen(QHostAddress::LocalHost, 0)) {
        // A failed listen leaves m_server in place, so the caller can try start() again after the
        // exception.
        DebugLog::line(kUiServerLog, QStringLiteral("error: ") + m_server->errorString());
        throw SocketException(m_server->errorString());
    }
    // The system may pick a different port at each start, so whoever passes the port on must read
    // it again after a restart.
    m_port = m_server->port();
    DebugLog::line(kUiServerLog, QStringLiteral("Listening on port %1").arg(m_port));
}

QCoro::Task<void> ProjectUiCallbackServer::stop() {
    if (m_server)
        m_server->close();
    co_return;
}

void ProjectUiCallbackServer::handle(const HttpRequest& request, HttpResponder* responder) {
    // Comes before the method and path are looked at, so a refused caller gets the same 403 for a
    // known path as for an unknown one.
    if (!isFromBridge(request)) {
        answer(responder, 403, errorBody(QStringLiteral("Forbidden")));
        return;
    }
    if (request.method == "GET") {
        routeGet(request, responder);
        return;
    }
    // Answered for any path with an empty body and without reaching a route.
    if (request.method == "OPTIONS") {
        answerBytes(responder, 200, QByteArray());
        return;
    }
    // Stateless makes a sequence cut off at the end of the body an error; otherwise the decoder
    // would hold it back for a next chunk that never comes. The conversion runs when the result is
    // assigned to the QString, so hasError() must be asked after that line.
    QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = strict.decode(request.body);
    if (strict.hasError()) {
        dropConnection(responder, QStringLiteral("request body is not valid UTF-8"));
        return;
    }
    routeBody(request, text.toUtf8(), responder);
}

// The coroutine routes are started and their tasks dropped. A QCoro task runs at once up to its
// first wait and finishes by itself later, so nobody is left to receive an exception: these routes
// have to catch their own failures and send the answer themselves.
void ProjectUiCallbackServer::routeGet(const HttpRequest& request, HttpResponder* responder) {
    const QString path = request.path();
    if (path == QLatin1String("/projects"))
        answerProjects(lastQueryValue(request, QStringLiteral("q")), QPointer<HttpResponder>(responder));
    else if (path == QLatin1String("/active-project"))
        answerActiveProject(responder);
    else if (path == QLatin1String("/bridge-token"))
        answerBridgeToken(QPointer<HttpResponder>(responder));
    else
        answer(responder, 404, errorBody(QStringLiteral("Not found")));
}

// Reached by every method other than GET and OPTIONS; the path alone decides, so the method is not
// checked again here.
void ProjectUiCallbackServer::routeBody(const HttpRequest& request, const QByteArray& body,
                                        HttpResponder* responder) {
    const QString path = request.path();
    if (path == QLatin1String("/open-project")) {
        answerOpenProject(body, responder);
    } else if (path == QLatin1String("/open-planner")) {
        // The body is ignored. The answer is given before the signal, so slots that run inside the
        // emit have no say in it.
        answer(responder, 200, Json{{"status", "ok"}});
        Q_EMIT onOpenPlannerRequest();
    } else if (path == QLatin1String("/git-credential")) {
        answerGitCredential(body, QPointer<HttpResponder>(responder));
    } else if (path == QLatin1String("/bridge-status")) {
        answerBridgeStatus(body, responder);
    } else if (path == QLatin1String("/render-mermaid")) {
        answerRenderMermaid(body, QPointer<HttpResponder>(responder));
    } else {
        answer(responder, 404, errorBody(QStringLiteral("Not found")));
    }
}

// Asked anew for each request and not stored, so a session that has changed or ended between two
// requests is noticed. Callers must expect null.
BackendSession* ProjectUiCallbackServer::backend() const {
    return m_backendSource ? m_backendSource() : nullptr;
}

QCoro::Task<void> ProjectUiCallbackServer::answerProjects(QString search, QPointer<HttpResponder> responder) {
    std::vector<Project> projects;
    try {
        BackendSession* session = backend();
        // Thrown inside the try so that an ended session takes the same way out as a failed
        // listing: logged and answered with 500.
        if (!session)
            throw PlainException(BackendSession::endedText());
        ProjectApi& api = session->client<ProjectApi>();
        projects = co_await api.listProjects();
    } catch (const std::exception& e) {
        const QString error = errorText(e);
        DebugLog::line(kUiServerLog, QStringLiteral("searchProjects error: ") + error);
        answer(responder, 500, errorBody(error));
        co_return;
    }
    // The whole list is fetched and filtered here, ignoring case: "gar" finds a project named
    // "Garden" or one with that text in its description. An empty search keeps every project. Only
    // locals are used from here on, so it does not matter whether the server object still exists.
    const QString needle = search.toLower();
    Json out = Json::array();
    for (const Project& p : projects) {
        const bool matches = needle.isEmpty() || p.name.toLower().contains(needle) ||
                             (p.description && p.description->toLower().contains(needle));
        if (matches)
            out.push_back(summaryJson(p));
    }
    answer(responder, 200, out);
}

void ProjectUiCallbackServer::answerActiveProject(HttpResponder* responder) {
    std::optional<Project> project;
    try {
        if (m_activeProjectProvider)
            project = m_activeProjectProvider();
    } catch (const std::exception& e) {
        // Unlike the other routes, a provider that throws gets no 500: the connection is cut and
        // the error is only logged.
        dropConnection(responder, errorText(e));
        return;
    }
    // No provider and no active project look the same to the bridge: an empty object with status
    // 200.
    answer(responder, 200, project ? summaryJson(*project) : Json::object());
}

QCoro::Task<void> ProjectUiCallbackServer::answerBridgeToken(QPointer<HttpResponder> responder) {
    if (!m_tokenProvider) {
        answer(responder, 404, errorBody(QStringLiteral("No token provider")));
        co_return;
    }
    // Copy: the provider may be replaced while we wait.
    TokenProvider provider = m_tokenProvider;
    // Status and body are collected first and sent in one place, so success, an empty token and a
    // failure share the same late answer.
    int status = 200;
    Json body;
    try {
        // The local copy also keeps alive whatever the provider has captured for as long as its
        // coroutine is suspended.
        const QString token = co_await provider();
        // An empty token means nobody is signed in. It is answered with 404, which the bridge can
        // tell apart from the 500 of a failed refresh.
        if (token.isEmpty()) {
            status = 404;
            body = errorBody(QStringLiteral("Not signed in"));
        } else {
            body = Json{{"token", json::toStd(token)}};
        }
    } catch (const std::exception& e) {
        status = 500;
        body = errorBody(errorText(e));
    }
    // The bridge may have hung up while the token was refreshed.
    answer(responder, status, body);
}

void ProjectUiCallbackServer::answerOpenProject(const QByteArray& body, HttpResponder* responder) {
    QString projectId;
    try {
        const Json value = json::parse(body);
        if (!value.is_object())
            throw FormatException(QStringLiteral("expected a JSON object, got ") +
                                  QString::fromLatin1(json::typeName(value)));
        const auto it = value.find("projectId");
        // A missing or null projectId leaves the text empty and ends in "projectId required"
        // below. A number is refused here, whereas textOf() would have turned it into text.
        if (it != value.end() && !it->is_null()) {
            if (!it->is_string())
                throw FormatException(QStringLiteral("projectId is not a text"));
            projectId = json::toQString(it->get<std::string>());
        }
    } catch (const std::exception& e) {
        answer(responder, 400, errorBody(errorText(e)));
        return;
    }
    if (projectId.isEmpty()) {
        answer(responder, 400, errorBody(QStringLiteral("projectId required")));
        return;
    }
    // Answered before the signal is emitted, so the bridge is told that the request was accepted,
    // not that the project has been opened.
    answer(responder, 200, Json{{"status", "ok"}});
    Q_EMIT onOpenProjectRequest(OpenProjectRequest{projectId});
}

QCoro::Task<void> ProjectUiCallbackServer::answerGitCredential(QByteArray body,
                                                               QPointer<HttpResponder> responder) {
    int status = 200;
    Json out;
    try {
        const Json request = objectOrEmpty(body);
        const QString host = textOf(request, "host", QString());
        // Only the host is required. Without a protocol https is assumed, and a missing projectId
        // is passed on as empty text.
        const QString protocol = textOf(request, "protocol", QStringLiteral("https"));
        const QString projectId = textOf(request, "projectId", QString());
        if (host.isEmpty()) {
            answer(responder, 400, errorBody(QStringLiteral("host required")));
            co_return;
        }
        // Nobody signed in has no credential: git asks elsewhere.
        BackendSession* session = backend();
        std::optional<QMap<QString, QString>> credential;
        if (session) {
            AccountApi& account = session->client<AccountApi>();
            credential = co_await account.getGitCredential(host, protocol, projectId);
        }
        // Reached both when nobody is signed in and when the backend has no credential for this
        // host; the bridge gets the same 404 for either.
        if (!credential) {
            status = 404;
            out = errorBody(QStringLiteral("no credential"));
        } else {
            // A key missing from the map gives an empty text, so both fields are always present in
            // the answer.
            out = Json{{"username", json::toStd(credential->value(QStringLiteral("username")))},
                       {"password", json::toStd(credential->value(QStringLiteral("password")))}};
        }
    } catch (const std::exception& e) {
        status = 500;
        out = errorBody(errorText(e));
    }
    // The credential itself is never logged.
    answer(responder, status, out);
}

void ProjectUiCallbackServer::answerBridgeStatus(const QByteArray& body, HttpResponder* responder) {
    // Checked before the body is read, so without a handler even a malformed report gets 404 and
    // not 400.
    if (!m_bridgeStatusHandler) {
        answer(responder, 404, errorBody(QStringLiteral("No bridge status handler")));
        return;
    }
    bool connected = false;
    try {
        const Json value = json::parseObject(body);
        const auto it = value.find("connected");
        // Only a JSON true counts as connected. A missing key, the number 1 or the text "true" all
        // report a lost connection.
        connected = it != value.end() && it->is_boolean() && it->get<bool>();
    } catch (const std::exception& e) {
        answer(responder, 400, errorBody(QStringLiteral("Bad bridge status: ") + errorText(e)));
        return;
    }
    m_bridgeStatusHandler(connected);
    answer(responder, 200, Json{{"ok", true}});
}

QCoro::Task<void> ProjectUiCallbackServer::answerRenderMermaid(QByteArray body,
                                                               QPointer<HttpResponder> responder) {
    // Holds its own share of the renderer, which therefore outlives the wait below even if the
    // server is given another one or is destroyed.
    std::shared_ptr<DiagramRenderer> renderer = m_diagrams;
    Json out;
    try {
        const Json request = objectOrEmpty(body);
        const QString diagram = textOf(request, "diagram", QString());
        if (diagram.trimmed().isEmpty()) {
            answer(responder, 400, Json{{"ok", false}, {"error", "diagram is required"}});
            co_return;
        }
        // Any format other than "png", in whatever case, falls back to SVG.
        const bool png = textOf(request, "format", QStringLiteral("svg")).toLower() == QLatin1String("png");
        if (!renderer)
            throw PlainException(QStringLiteral("diagram rendering is not available"));
        // The count covers renders accepted but not yet finished, the one being drawn included. No
        // wait lies between this test and the increment, so two requests cannot both take the last
        // place.
        if (*m_renders >= kMaxQueuedRenders)
            throw PlainException(QStringLiteral("too many diagrams are being drawn; try again shortly"));
        ++*m_renders;
        // Counted down however the render ends.
        const std::shared_ptr<void> countDown(nullptr, [renders = m_renders](void*) { --*renders; });
        if (png) {
            const QString base64 = co_await renderer->renderPngBase64(diagram);
            out = Json{{"ok", true}, {"format", "png"}, {"base64", json::toStd(base64)}};
        } else {
            const QString svg = co_await renderer->renderSvg(diagram);
            out = Json{{"ok", true}, {"format", "svg"}, {"svg", json::toStd(svg)}};
        }
    } catch (const std::exception& e) {
        out = Json{{"ok", false}, {"error", json::toStd(errorText(e))}};
    }
    // A failed or refused render is also sent with status 200, so the caller must read "ok" to
    // tell. Only a missing diagram is answered with 400.
    answer(responder, 200, out);
}

} // namespace ks::inline services

#include "moc_project_ui_callback_server.cpp"
