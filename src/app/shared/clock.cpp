/*
 * Supplies time and timers through one replaceable clock, so that waiting code runs the same on
 * real or virtual time. The current clock is held by AppServices and is a SystemClock until
 * another is installed. Virtual timers enter their deadlines in a schedule shared with their
 * clock; advance takes due entries out, earliest first, and fires them, and a repeating timer
 * enters itself again.
 */
#include "shared/clock.h"

#include "shared/app_services.h"

#include <QCoro/QCoroSignal>
#include <QTimer>
#include <algorithm>
#include <optional>

namespace ks::inline shared {

namespace {
class RealTimer : public KsTimer {
public:
    explicit RealTimer(QObject* parent) : KsTimer(parent) {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // Stopped before the signal, so that a slot sees the timer inactive and can start it
            // again without that start being undone.
            if (m_singleShot)
                m_timer.stop();
            Q_EMIT timeout();
        });
    }
    void start(int msecs) override { m_timer.start(msecs); }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};
} // namespace

Clock& Clock::instance() {
    AppServices& services = AppServices::current();
    if (Clock* clock = services.find<Clock>())
        return *clock;
    return services.put<Clock>(std::make_unique<SystemClock>());
}

Clock& SystemClock::machineTime() {
    // Holds no state of its own: one for the whole process.
    static SystemClock clock;
    return clock;
}

void Clock::setInstance(std::unique_ptr<Clock> clock) {
    // Null drops the installed clock; the next instance() then makes a SystemClock.
    if (!clock) {
        AppServices::current().remove<Clock>();
        return;
    }
    AppServices::current().put<Clock>(std::move(clock));
}

KsTimer* Clock::createPause(QObject* parent) {
    KsTimer* timer = createTimer(parent);
    timer->m_pause = true;
    return timer;
}

QCoro::Task<void> Clock::delay(int msecs) {
    // Lives in the coroutine's frame and owns the timer, so the timer goes when the wait ends or
    // the task is destroyed.
    QObject owner;
    KsTimer* timer = createPause(&owner);
    timer->setSingleShot(true);
    timer->start(msecs);
    co_await qCoro(timer, &KsTimer::timeout);
}

QDateTime SystemClock::now() const {
    return QDateTime::currentDateTime();
}
qint64 SystemClock::nowMs() const {
    return QDateTime::currentMSecsSinceEpoch();
}
KsTimer* SystemClock::createTimer(QObject* parent) {
    return new RealTimer(parent);
}

VirtualClock::VirtualClock(qint64 startMs) : m_schedule(std::make_shared<Schedule>()) {
    m_schedule->nowMs = startMs;
}
QDateTime VirtualClock::now() const {
    return QDateTime::fromMSecsSinceEpoch(m_schedule->nowMs);
}
qint64 VirtualClock::nowMs() const {
    return m_schedule->nowMs;
}
KsTimer* VirtualClock::createTimer(QObject* parent) {
    return new VirtualTimer(this, parent);
}

void VirtualClock::Schedule::add(VirtualTimer* t, qint64 dueMs) {
    // A timer has at most one entry: starting it again moves its deadline. The rising seq makes
    // timers due at the same millisecond fire in the order they were started.
    drop(t);
    entries.push_back({t, dueMs, seq++});
}

void VirtualClock::Schedule::drop(VirtualTimer* t) {
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [t](const Entry& e) { return e.timer.isNull() || e.timer == t; }),
                  entries.end());
}

int VirtualClock::activeTimerCount() const {
    const auto& e = m_schedule->entries;
    return int(std::count_if(e.begin(), e.end(), [](const Schedule::Entry& x) { return !x.timer.isNull(); }));
}

void VirtualClock::advance(qint64 msecs) {
    auto schedule = m_schedule; // a timer's slot may replace the clock
    const qint64 target = schedule->nowMs + msecs;
    for (;;) {
        auto& entries = schedule->entries;
        auto next = std::min_element(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
            return a.dueMs != b.dueMs ? a.dueMs < b.dueMs : a.seq < b.seq;
        });
        if (next == entries.end() || next->dueMs > target)
            break;
        // The entry is copied out and erased before firing, because the slot may start or stop
        // timers and so change the list. Time stands at the deadline while the slot runs: from 0,
        // advance(100) fires a repeating 30 ms timer at 30, 60 and 90, then ends at 100.
        QPointer<VirtualTimer> timer = next->timer;
        schedule->nowMs = std::max(schedule->nowMs, next->dueMs);
        entries.erase(next);
        if (timer)
            timer->fire();
    }
    schedule->nowMs = target;
}

bool VirtualClock::advanceToNextPause() {
    std::optional<qint64> pauseDue;
    std::optional<qint64> limitDue;
    for (const Schedule::Entry& e : m_schedule->entries) {
        if (!e.timer)
            continue;
        std::optional<qint64>& due = e.timer->isPause() ? pauseDue : limitDue;
        due = std::min(due.value_or(e.dueMs), e.dueMs);
    }
    // A tie goes to the limit: with a pause and a limit both due at 50 nothing moves, while a
    // limit at 51 lets time go to 50.
    if (!pauseDue || (limitDue && *limitDue <= *pauseDue))
        return false;
    advance(std::max<qint64>(0, *pauseDue - m_schedule->nowMs));
    return true;
}

VirtualTimer::VirtualTimer(VirtualClock* clock, QObject* parent) : KsTimer(parent) {
    m_schedule = clock->m_schedule;
}

VirtualTimer::~VirtualTimer() {
    // The lock fails once the clock and its schedule are gone, and then there is no entry to take
    // out.
    if (auto s = m_schedule.lock())
        s->drop(this);
}

void VirtualTimer::start(int msecs) {
    m_interval = std::max(0, msecs);
    m_active = true;
    if (auto s = m_schedule.lock())
        s->add(this, s->nowMs + m_interval);
}

void VirtualTimer::stop() {
    m_active = false;
    if (auto s = m_schedule.lock())
        s->drop(this);
}

void VirtualTimer::fire() {
    if (!m_active)
        return;
    // Settled before the signal, so that a start or stop in the slot has the last word. A
    // repeating interval of 0 counts as 1 ms; due again at the same instant, it would keep advance
    // looping forever.
    if (m_singleShot)
        m_active = false;
    else if (auto s = m_schedule.lock())
        s->add(this, s->nowMs + std::max(1, m_interval));
    Q_EMIT timeout();
}

} // namespace ks::inline shared

#include "moc_clock.cpp"
