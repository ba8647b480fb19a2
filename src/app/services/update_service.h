#pragma once

#include "shared/app_services.h"
#include "shared/machine_service.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

namespace ks::inline shared {
class KsTimer;
}

namespace ks::inline services {

// The self-update schedule: one cycle at start, then one every 6 hours. The cycle's checks
// come with the update subsystem; failures of a cycle never leave it.
class UpdateService : public QObject, public MachineService {
    Q_OBJECT
public:
    // The process-wide face of the one `AppServices` owns.
    static UpdateService& instance() { return AppServices::current().get<UpdateService>(); }
    UpdateService() = default;

    // Cancels a running schedule, starts a cycle without waiting and schedules the next.
    void startAutoUpdates();

    // As a machine service: starting starts the schedule, stopping cancels it.
    QString serviceName() const override { return QStringLiteral("UpdateService"); }
    QCoro::Task<void> start() override;
    QCoro::Task<void> stop() override;
    State serviceState() const override;

    static constexpr int kIntervalMs = 6 * 60 * 60 * 1000;

private:
    QCoro::Task<void> _runCycle();

    QPointer<KsTimer> m_timer;
};

} // namespace ks::inline services
