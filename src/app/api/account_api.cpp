/*
 * Sends the chat preference to the backend and fetches git credentials from it, turning exceptions
 * into a log line or an empty result.
 */
#include "api/account_api.h"

#include "api/api_call.h"
#include "api/backend_session.h"

namespace ks::inline api {

using namespace ApiCall;

// The reply's status is logged and not checked, so awaiting this tells the caller nothing about
// whether the preference was stored.
QCoro::Task<void> AccountApi::updatePreferences(bool uiCanvasEnabled) {
    try {
        Json body = Json::object();
        body["uiCanvasEnabled"] = uiCanvasEnabled;
        const HttpReply reply = co_await m_session.sendJson(
            "PATCH", m_session.uri(QStringLiteral("/api/v1/chat/preferences")), body);
        DebugLog::line(kApi + QStringLiteral(" updatePreferences → ") + status(reply));
    } catch (const std::exception& e) {
        DebugLog::line(kApi + QStringLiteral(" updatePreferences failed (non-fatal): ") + errorText(e));
    }
}

QCoro::Task<std::optional<QMap<QString, QString>>>
AccountApi::getGitCredential(QString host, QString protocol, QString projectId) {
    // Asked by git through the loopback server while a clone or push waits: any failure
    // means "no credential" and git asks elsewhere. Nothing about it is logged.
    try {
        Json body = Json::object();
        body["host"] = json::toStd(host);
        body["protocol"] = json::toStd(protocol);
        if (!projectId.isEmpty())
            body["projectId"] = json::toStd(projectId);
        HeaderList headers = co_await m_session.headers();
        const HttpReply reply = co_await m_session.sendOneOff(
            "POST", m_session.uri(QStringLiteral("/api/v1/integration/git-credential")), headers,
            json::dump(body));
        // An empty body is ruled out before parsing; an exception from the parsing itself ends in
        // the catch below with the same empty result.
        if (reply.status != 200 || reply.body.isEmpty())
            co_return std::nullopt;
        const Json answer = json::parseObject(reply.body);
        const QString password = json::optTextForm(answer, "password").value_or(QString());
        // A credential without a password is no use to git, so a missing or empty one counts as
        // none.
        if (password.isEmpty())
            co_return std::nullopt;
        // A reply with only the password p gives username x-access-token and password p, so a
        // returned map has both keys.
        QMap<QString, QString> credential;
        credential.insert(QStringLiteral("username"),
                          json::optTextForm(answer, "username").value_or(QStringLiteral("x-access-token")));
        credential.insert(QStringLiteral("password"), password);
        co_return credential;
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

} // namespace ks::inline api
