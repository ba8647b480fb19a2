#pragma once

#include "models/client_context.h"
#include "shared/app_services.h"
#include "shared/machine_service.h"

#include <QCoro/QCoroTask>
#include <optional>

namespace ks::inline services {

// Holds the client context built once at start-up; the chat copies it for every request.
class ClientContextService : public MachineService {
public:
    // The process-wide face of the one `AppServices` owns.
    static ClientContextService& instance() { return AppServices::current().get<ClientContextService>(); }
    ClientContextService() = default;

    // Gathers platform, time zone, locale, version and location in parallel, at most 10 s
    // in all (clock seam), caches the result and returns it. Never fails.
    QCoro::Task<ClientContext> buildAndCacheContext();
    const std::optional<ClientContext>& cachedContext() const { return m_cached; }

    // As a machine service: starting builds the context, stopping forgets it.
    QString serviceName() const override { return QStringLiteral("ClientContextService"); }
    QCoro::Task<void> start() override;
    QCoro::Task<void> stop() override;
    State serviceState() const override { return m_cached ? State::Running : State::Stopped; }

    // "UTC+05:30" for an offset of five and a half hours east of UTC.
    static QString _timezoneText(int offsetSeconds);

    static constexpr int kBuildLimitMs = 10'000;
    static constexpr int kGeoRequestLimitMs = 5'000;

private:
    std::optional<ClientContext> m_cached;
};

} // namespace ks::inline services
