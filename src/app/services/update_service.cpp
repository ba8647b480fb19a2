#include "services/update_service.h"

#include "shared/clock.h"

namespace ks::inline services {

void UpdateService::startAutoUpdates() {
    delete m_timer.data();
    m_timer = Clock::instance().createTimer(this);
    connect(m_timer, &KsTimer::timeout, this, [this] { _runCycle(); });
    m_timer->start(kIntervalMs);
    _runCycle();
}

QCoro::Task<void> UpdateService::start() {
    startAutoUpdates();
    co_return;
}

QCoro::Task<void> UpdateService::stop() {
    delete m_timer.data();
    co_return;
}

QCoro::Task<void> UpdateService::_runCycle() {
    // The release check and its download are added with the update subsystem.
    co_return;
}

MachineService::State UpdateService::serviceState() const {
    return m_timer ? State::Running : State::Stopped;
}

} // namespace ks::inline services
