#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <memory>
#include <vector>

namespace ks::inline shared {

// A timer from the clock seam. Polls, debounces and time limits use it so that tests can
// advance virtual time instead of sleeping.
class KsTimer : public QObject {
    Q_OBJECT
    friend class Clock;

public:
    using QObject::QObject;
    virtual void start(int msecs) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    void setSingleShot(bool single) { m_singleShot = single; }
    bool isSingleShot() const { return m_singleShot; }
    // A pause (Clock::createPause) or a limit (Clock::createTimer).
    bool isPause() const { return m_pause; }

Q_SIGNALS:
    void timeout();

protected:
    bool m_singleShot = false;

private:
    bool m_pause = false;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    virtual qint64 nowMs() const = 0;
    // A new timer owned by `parent`, for a limit: time that runs out while real work goes on (a
    // request, a program, a peer), which moving time on would cut short.
    virtual KsTimer* createTimer(QObject* parent) = 0;
    // A new timer owned by `parent`, for a pause: time the code does nothing but wait through (a
    // back-off, a debounce, the interval between polls). A test's wait moves virtual time on to
    // the end of a pause, never to a limit.
    KsTimer* createPause(QObject* parent);

    // Completes after a pause of `msecs` of this clock's time.
    QCoro::Task<void> delay(int msecs);

    static Clock& instance();
    static void setInstance(std::unique_ptr<Clock> clock);
};

class SystemClock : public Clock {
public:
    QDateTime now() const override;
    qint64 nowMs() const override;
    KsTimer* createTimer(QObject* parent) override;
    // The machine's own time, whatever clock the application runs on: for servers that stand in
    // for another machine, whose time a test does not move.
    static Clock& machineTime();
};

// Time that moves only when a test advances it; due timers fire in order of their deadlines.
class VirtualTimer;

class VirtualClock : public Clock {
    friend class VirtualTimer;

public:
    explicit VirtualClock(qint64 startMs = 1'700'000'000'000);
    QDateTime now() const override;
    qint64 nowMs() const override;
    KsTimer* createTimer(QObject* parent) override;

    void advance(qint64 msecs);
    // Moves time to the end of the next pause, firing what falls due by then, when the code
    // waits on the clock alone: false, with time left where it is, when no pause is set or a
    // limit falls due first (real work runs under it, and time moved past it would cut that
    // work short).
    bool advanceToNextPause();
    int activeTimerCount() const;

    // Shared with its timers, which may outlive the clock in a test's teardown.
    struct Schedule {
        struct Entry {
            QPointer<VirtualTimer> timer;
            qint64 dueMs;
            quint64 seq;
        };
        qint64 nowMs = 0;
        quint64 seq = 0;
        std::vector<Entry> entries;
        void add(VirtualTimer* t, qint64 dueMs);
        void drop(VirtualTimer* t);
    };

private:
    std::shared_ptr<Schedule> m_schedule;
};

class VirtualTimer : public KsTimer {
    Q_OBJECT
public:
    VirtualTimer(VirtualClock* clock, QObject* parent);
    ~VirtualTimer() override;
    void start(int msecs) override;
    void stop() override;
    bool isActive() const override { return m_active; }

    void fire(); // called by the clock

private:
    std::weak_ptr<VirtualClock::Schedule> m_schedule;
    int m_interval = 0;
    bool m_active = false;
};

} // namespace ks::inline shared
