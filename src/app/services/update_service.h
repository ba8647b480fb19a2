#pragma once

#include "shared/singleton.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

namespace ks::inline shared {
class KsTimer;
}

namespace ks::inline services {

// The self-update schedule: one cycle at start, then one every 6 hours. The cycle's checks
// come with the update subsystem; failures of a cycle never leave it.
class UpdateService : public QObject {
    Q_OBJECT
public:
    static UpdateService& instance() { return Singleton<UpdateService>::instance(); }

    // Cancels a running schedule, starts a cycle without waiting and schedules the next.
    void startAutoUpdates();

    static constexpr int kIntervalMs = 6 * 60 * 60 * 1000;

private:
    friend class Singleton<UpdateService>;
    UpdateService() = default;
    QCoro::Task<void> _runCycle();

    QPointer<KsTimer> m_timer;
};

} // namespace ks::inline services
