#pragma once

#include "integrations_state/integration_models.h"
#include "shared/http/http_call.h"
#include "shared/json.h"
#include "shared/uri.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <optional>
#include <vector>

namespace ks::inline api {
class BackendSession;
}

namespace ks::inline integrations {

// The client of the backend's integration service: the provider catalogue, a project's
// integrations, creating or updating one, starting its tool server, switching it on or off
// and deleting it. It keeps no state; every operation is one request whose status outside
// 2xx fails as ApiException("<operation> failed (HTTP <status>)"), and whose reply of the
// wrong shape fails the read.
class IntegrationApi {
public:
    explicit IntegrationApi(BackendSession& session) : m_session(session) {}

    QCoro::Task<std::vector<RequirementsSpec>> getProviders();
    QCoro::Task<std::vector<IntegrationSummary>> getIntegrations(QString projectId);
    // Creates the integration, or updates the one of the same provider on the project.
    QCoro::Task<IntegrationSummary> createIntegration(SaveIntegrationRequest request);
    QCoro::Task<McpStartResponse> startMcp(QString integrationId);
    QCoro::Task<IntegrationSummary> setIntegrationEnabled(QString integrationId, bool enabled);
    QCoro::Task<void> deleteIntegration(QString integrationId);

    // base + "/api/v1/integration" + an encoded path.
    QUrl _uri(const QString& encodedPath, const std::optional<QueryParams>& query) const;
    QUrl _uri(const QString& encodedPath) const;

private:
    QCoro::Task<HttpReply> call(QByteArray method, QUrl url, QString operation, std::optional<Json> body);

    BackendSession& m_session;
};

} // namespace ks::inline integrations
