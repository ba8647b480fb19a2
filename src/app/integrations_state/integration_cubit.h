#pragma once

#include "integrations_state/integration_models.h"
#include "integrations_state/integration_state.h"
#include "shared/cubit.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

namespace ks::inline api {
class SessionApi;
}

namespace ks::inline integrations {

class IntegrationApi;

// The integrations of one project for its settings views: the catalogue, the connected
// integrations and a saving mark. Connect, start-and-register, switch and remove go through
// the integration client; the views show the errors these hand back.
class IntegrationCubit : public Cubit<IntegrationState> {
    Q_OBJECT
public:
    IntegrationCubit(IntegrationApi& api, SessionApi& sessions, QString projectId, QObject* parent = nullptr);

    const QString& projectId() const { return m_projectId; }

    // Never fails: a failure becomes IntegrationError.
    QCoro::Task<void> loadAll();
    // Creates or updates; the client's error reaches the caller.
    QCoro::Task<IntegrationSummary> connect(SaveIntegrationRequest request);
    // Starts the integration's tool server and, when a chat session is given, registers it
    // with that session. True when the server runs; never fails.
    QCoro::Task<bool> startMcpAndRegister(QString integrationId, QString provider,
                                          std::optional<QString> chatSessionId);
    // Shows the switch at once; only the latest request may refresh or roll back. The
    // client's error reaches the caller.
    QCoro::Task<void> setEnabled(QString integrationId, bool enabled);
    QCoro::Task<void> deleteIntegration(QString integrationId);

private:
    QCoro::Task<void> _refreshConnected();
    void emitSaving(bool saving);

    IntegrationApi& m_api;
    SessionApi& m_sessions;
    QString m_projectId;
    quint64 m_requestCounter = 0;
};

} // namespace ks::inline integrations
