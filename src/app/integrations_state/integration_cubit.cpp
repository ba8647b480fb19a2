/*
 * Keeps the integration state of one project in step with the service: a method sends a request,
 * then emits the state the views show. loadAll() leads to IntegrationLoaded, and the saving mark,
 * the switch and the refresh act only on that state. Successful changes normally end in
 * _refreshConnected(), which reads the connected list again and lowers the saving mark. The cubit
 * may be destroyed while a request is awaited, so the coroutines hold a QPointer to it and test
 * that before they touch members again.
 */
#include "integrations_state/integration_cubit.h"

#include "api/session_api.h"
#include "integrations_state/integration_api.h"
#include "shared/debug_log.h"
#include "shared/errors.h"
#include "shared/shown_error.h"

#include <QPointer>
#include <exception>

namespace ks::inline integrations {

namespace {

// An exception_ptr can only be examined by rethrowing it. It must not be null, which loadAll()
// ensures by calling this only after a failure was caught.
QString describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return shownErrorText(e);
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

} // namespace

IntegrationCubit::IntegrationCubit(IntegrationApi& api, SessionApi& sessions, QString projectId,
                                   QObject* parent)
    : Cubit<IntegrationState>(IntegrationInitial{}, parent), m_api(api), m_sessions(sessions),
      m_projectId(std::move(projectId)) {}

// Outside IntegrationLoaded this does nothing: a connect() before loadAll() still sends its
// request but shows no mark. The nullopt leaves the connected list as it is.
void IntegrationCubit::emitSaving(bool saving) {
    if (const auto* loaded = std::get_if<IntegrationLoaded>(&state()))
        emitState(loaded->copyWith(std::nullopt, saving));
}

QCoro::Task<void> IntegrationCubit::loadAll() {
    QPointer<IntegrationCubit> self(this);
    emitState(IntegrationLoading{});
    // Both requests run side by side; each is awaited so that neither is left unobserved.
    auto providersTask = m_api.getProviders();
    auto connectedTask = m_api.getIntegrations(m_projectId);
    std::vector<RequirementsSpec> providers;
    std::vector<IntegrationSummary> connected;
    std::exception_ptr failure;
    // The failure is kept instead of ending the load at once, so that the second task is still
    // awaited. If both fail, the providers' error is the one reported.
    try {
        providers = co_await std::move(providersTask);
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        connected = co_await std::move(connectedTask);
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    if (!self)
        co_return;
    // One failed request is enough for the error state; a list that did arrive is dropped with it.
    if (failure) {
        emitState(IntegrationError{QStringLiteral("Failed to load integrations: ") + describe(failure)});
        co_return;
    }
    emitState(IntegrationLoaded{std::move(providers), std::move(connected), false});
}

QCoro::Task<void> IntegrationCubit::_refreshConnected() {
    QPointer<IntegrationCubit> self(this);
    const auto* loaded = std::get_if<IntegrationLoaded>(&state());
    if (!loaded)
        co_return;
    // The copy is made from the state as it was when the refresh began.
    const IntegrationLoaded started = *loaded;
    // Remains empty when the request fails, and copyWith() then keeps the earlier list. The saving
    // mark is lowered in both cases.
    std::optional<std::vector<IntegrationSummary>> fresh;
    try {
        fresh = co_await m_api.getIntegrations(m_projectId);
    } catch (const std::exception& e) {
        DebugLog::line(QStringLiteral("[IntegrationCubit] refresh failed: ") + errorText(e));
    }
    if (!self || isClosed())
        co_return;
    emitState(started.copyWith(std::move(fresh), false));
}

QCoro::Task<IntegrationSummary> IntegrationCubit::connect(SaveIntegrationRequest request) {
    QPointer<IntegrationCubit> self(this);
    emitSaving(true);
    // Optional because it is filled inside the try block and returned after it. It is set by then,
    // since the failure path rethrows.
    std::optional<IntegrationSummary> stored;
    try {
        stored = co_await m_api.createIntegration(std::move(request));
    } catch (...) {
        if (self)
            emitSaving(false);
        throw;
    }
    // A refresh that fails with a standard exception is only logged, so the caller still receives
    // the stored integration.
    if (self)
        co_await _refreshConnected();
    co_return *stored;
}

QCoro::Task<bool> IntegrationCubit::startMcpAndRegister(QString integrationId, QString provider,
                                                        std::optional<QString> chatSessionId) {
    QPointer<IntegrationCubit> self(this);
    McpStartResponse started;
    try {
        started = co_await m_api.startMcp(integrationId);
    } catch (const std::exception& e) {
        DebugLog::line(QStringLiteral("[IntegrationCubit] startMcp failed: ") + errorText(e));
        co_return false;
    }
    // A reply that is not running or has no address counts as not started, and neither the
    // registration nor the refresh follows.
    if (!self || !started.running || started.mcpServerUrl.isEmpty())
        co_return false;
    if (chatSessionId && !chatSessionId->isEmpty()) {
        Json server = Json::object();
        // Provider and id are joined so that two integrations of one provider get different names:
        // provider news with id 42 registers as news-42.
        server["name"] = json::toStd(provider + QLatin1Char('-') + integrationId);
        server["url"] = json::toStd(started.mcpServerUrl);
        server["mcpType"] = "user_provided";
        Json servers = Json::array();
        servers.push_back(std::move(server));
        const QString sessionId = *chatSessionId;
        const QString noProject;
        try {
            co_await m_sessions.registerMcpToolsMulti(sessionId, std::move(servers), noProject);
        } catch (const std::exception& e) {
            // The server runs either way; the chat picks it up at its next registration.
            DebugLog::line(QStringLiteral("[IntegrationCubit] registering the tool server failed: ") +
                           errorText(e));
        }
    }
    // Tested again because the registration was a further wait during which the cubit may have
    // gone.
    if (self)
        co_await _refreshConnected();
    co_return true;
}

QCoro::Task<void> IntegrationCubit::setEnabled(QString integrationId, bool enabled) {
    QPointer<IntegrationCubit> self(this);
    const auto* loaded = std::get_if<IntegrationLoaded>(&state());
    if (!loaded)
        co_return;
    // A copy for the rollback, since loaded points into the current state, which the emit below
    // replaces.
    const std::vector<IntegrationSummary> previous = loaded->connected;
    // Switching on takes number 1, and switching off before the answer arrives takes 2. When
    // request 1 returns, 1 no longer equals the counter, so the outcome of request 2 decides what
    // is shown.
    const quint64 request = ++m_requestCounter;
    std::vector<IntegrationSummary> shown;
    shown.reserve(previous.size());
    for (const IntegrationSummary& s : previous)
        shown.push_back(s.integrationId == integrationId ? s.withEnabled(enabled) : s);
    emitState(loaded->copyWith(std::move(shown), std::nullopt));
    try {
        co_await m_api.setIntegrationEnabled(integrationId, enabled);
    } catch (...) {
        if (self && !isClosed() && request == m_requestCounter) {
            // The state is read again because it may have changed during the wait. Only the list
            // and the saving mark are put back, and nothing is if the state is no longer loaded.
            if (const auto* now = std::get_if<IntegrationLoaded>(&state()))
                emitState(now->copyWith(previous, false));
        }
        // Rethrown even when a newer request has made the rollback unnecessary.
        throw;
    }
    if (self && !isClosed() && request == m_requestCounter)
        co_await _refreshConnected();
}

QCoro::Task<void> IntegrationCubit::deleteIntegration(QString integrationId) {
    QPointer<IntegrationCubit> self(this);
    // Unlike setEnabled(), this shows nothing in advance: the entry stays listed until the
    // refresh, so a failure has only the mark to undo.
    emitSaving(true);
    try {
        co_await m_api.deleteIntegration(integrationId);
    } catch (...) {
        if (self)
            emitSaving(false);
        throw;
    }
    if (self)
        co_await _refreshConnected();
}

} // namespace ks::inline integrations

#include "moc_integration_cubit.cpp"
