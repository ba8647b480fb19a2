/*
 * Turns each integration operation into one HTTP request and the JSON reply, where one is needed,
 * into typed records. A public method builds its URL with _uri(), hands it to call() with the
 * operation's name for error texts, and then decodes the reply. call() fetches the headers, sends,
 * and checks the status before returning. The session is held by reference, so it must outlive
 * this object and its running requests.
 */
#include "integrations_state/integration_api.h"

#include "api/api_path.h"
#include "api/backend_session.h"
#include "api/project_api.h"

namespace ks::inline integrations {

namespace {

QString integrationPath(const QString& integrationId) {
    // The id is the service's own, yet it is still one encoded segment: an id holding "/" or
    // "?" must not reach another route.
    return QStringLiteral("/integrations") + apiPath::segment(integrationId);
}

} // namespace

// The path is appended as it stands, so it must arrive encoded and with its leading slash:
// "/providers" becomes "/api/v1/integration/providers".
QUrl IntegrationApi::_uri(const QString& encodedPath, const std::optional<QueryParams>& query) const {
    return m_session.uri(QStringLiteral("/api/v1/integration") + encodedPath, query);
}

QUrl IntegrationApi::_uri(const QString& encodedPath) const {
    return _uri(encodedPath, std::nullopt);
}

// The arguments are taken by value so that the coroutine owns them across its suspensions,
// whatever happens to the caller's own variables.
QCoro::Task<HttpReply> IntegrationApi::call(QByteArray method, QUrl url, QString operation,
                                            std::optional<Json> body) {
    HeaderList headers = co_await m_session.headers();
    // Stays empty for requests without a body, such as the POST of startMcp().
    QByteArray payload;
    if (body)
        payload = json::dump(*body);
    HttpReply reply =
        co_await m_session.send(std::move(method), std::move(url), std::move(headers), std::move(payload));
    // Checked here so that a failed status throws before a caller tries to decode the reply as a
    // record.
    ProjectApi::_check(reply, operation);
    co_return reply;
}

QCoro::Task<std::vector<RequirementsSpec>> IntegrationApi::getProviders() {
    const QUrl url = _uri(QStringLiteral("/providers"));
    const HttpReply reply = co_await call("GET", url, QStringLiteral("getProviders"), std::nullopt);
    // The catalogue is a list, so it goes through _decode(); operations that answer with one
    // record use _decodeObject().
    co_return json::readObjectList<RequirementsSpec>(ProjectApi::_decode(reply), &RequirementsSpec::fromJson);
}

QCoro::Task<std::vector<IntegrationSummary>> IntegrationApi::getIntegrations(QString projectId) {
    const QUrl url =
        _uri(QStringLiteral("/integrations"), QueryParams{{QStringLiteral("projectId"), projectId}});
    const HttpReply reply = co_await call("GET", url, QStringLiteral("getIntegrations"), std::nullopt);
    co_return json::readObjectList<IntegrationSummary>(ProjectApi::_decode(reply),
                                                       &IntegrationSummary::fromJson);
}

QCoro::Task<IntegrationSummary> IntegrationApi::createIntegration(SaveIntegrationRequest request) {
    const QUrl url = _uri(QStringLiteral("/integrations"));
    std::optional<Json> body(request.toJson());
    const HttpReply reply = co_await call("POST", url, QStringLiteral("createIntegration"), std::move(body));
    co_return IntegrationSummary::fromJson(ProjectApi::_decodeObject(reply));
}

QCoro::Task<McpStartResponse> IntegrationApi::startMcp(QString integrationId) {
    const QUrl url = _uri(integrationPath(integrationId) + QStringLiteral("/mcp/start"));
    const HttpReply reply = co_await call("POST", url, QStringLiteral("startMcp"), std::nullopt);
    co_return McpStartResponse::fromJson(ProjectApi::_decodeObject(reply));
}

QCoro::Task<IntegrationSummary> IntegrationApi::setIntegrationEnabled(QString integrationId, bool enabled) {
    const QUrl url = _uri(integrationPath(integrationId) + QStringLiteral("/enabled"));
    // Only the flag travels, as {"enabled":true} or {"enabled":false}; the other settings are not
    // sent.
    Json payload = Json::object();
    payload["enabled"] = enabled;
    std::optional<Json> body(std::move(payload));
    const HttpReply reply =
        co_await call("PATCH", url, QStringLiteral("setIntegrationEnabled"), std::move(body));
    co_return IntegrationSummary::fromJson(ProjectApi::_decodeObject(reply));
}

QCoro::Task<void> IntegrationApi::deleteIntegration(QString integrationId) {
    const QUrl url = _uri(integrationPath(integrationId));
    // The reply's content is ignored, but awaiting it is still what brings a failure to the
    // caller.
    co_await call("DELETE", url, QStringLiteral("deleteIntegration"), std::nullopt);
}

} // namespace ks::inline integrations
