#include "services/project_ui_callback_server.h"

#include "shared/debug_log.h"
#include "shared/errors.h"
#include "shared/http/local_http_server.h"
#include "shared/json.h"

namespace {
void answer(HttpResponder* responder, int status, const Json& body) { responder->respondJson(status, json::dump(body)); }
} // namespace

ProjectUiCallbackServer::~ProjectUiCallbackServer() = default;

bool ProjectUiCallbackServer::isListening() const { return m_server && m_server->isListening(); }

QCoro::Task<void> ProjectUiCallbackServer::start() {
    if (isListening())
        co_return;
    if (!m_server) {
        m_server = new LocalHttpServer(this);
        m_server->setHandler([this](const HttpRequest& request, HttpResponder* responder) { handle(request, responder); });
    }
    // Port 0 lets the system choose and bind in one step, so no other program can take the
    // port between choosing and binding.
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        throw SocketException(m_server->errorString());
    m_port = m_server->port();
    DebugLog::line("[ProjectUiServer]", QStringLiteral("Listening on port %1").arg(m_port));
}

void ProjectUiCallbackServer::handle(const HttpRequest& request, HttpResponder* responder) {
    const QString path = request.path();
    if (request.method == "GET" && path == QLatin1String("/bridge-token")) {
        _answerBridgeToken(QPointer<HttpResponder>(responder));
        return;
    }
    if (request.method == "POST" && path == QLatin1String("/bridge-status")) {
        _answerBridgeStatus(request, responder);
        return;
    }
    answer(responder, 404, Json{{"error", "Not found"}});
}

QCoro::Task<void> ProjectUiCallbackServer::_answerBridgeToken(QPointer<HttpResponder> responder) {
    if (!m_tokenProvider) {
        answer(responder, 404, Json{{"error", "No token provider"}});
        co_return;
    }
    // Copy: the provider may be replaced while we wait.
    TokenProvider provider = m_tokenProvider;
    int status = 200;
    Json body;
    try {
        const QString token = co_await provider();
        if (token.isEmpty()) {
            status = 404;
            body = Json{{"error", "Not signed in"}};
        } else {
            body = Json{{"token", token.toStdString()}};
        }
    } catch (const std::exception& e) {
        status = 500;
        body = Json{{"error", errorText(e).toStdString()}};
    }
    // The bridge may have hung up while the token was refreshed.
    if (responder)
        answer(responder, status, body);
}

void ProjectUiCallbackServer::_answerBridgeStatus(const HttpRequest& request, HttpResponder* responder) {
    if (!m_bridgeStatusHandler) {
        answer(responder, 404, Json{{"error", "No bridge status handler"}});
        return;
    }
    bool connected = false;
    try {
        const Json body = json::parseObject(request.body);
        const auto it = body.find("connected");
        connected = it != body.end() && it->is_boolean() && it->get<bool>();
    } catch (const std::exception& e) {
        answer(responder, 400, Json{{"error", ("Bad bridge status: " + errorText(e)).toStdString()}});
        return;
    }
    m_bridgeStatusHandler(connected);
    answer(responder, 200, Json{{"ok", true}});
}
