#pragma once

#include "models/client_context.h"
#include "shared/app_services.h"
#include "shared/machine_service.h"
#include "shared/wake_signal.h"

#include <QCoro/QCoroTask>
#include <memory>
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
    // Returns once no build is under way. Start-up does not wait for the build (its location
    // lookup may take the whole 10 s): the first chat request does, so that it still carries
    // the context.
    QCoro::Task<void> ready();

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
    QCoro::Task<ClientContext> buildContext();

    std::optional<ClientContext> m_cached;
    int m_building = 0;
    std::unique_ptr<WakeSignal> m_built = std::make_unique<WakeSignal>();
};

} // namespace ks::inline services
