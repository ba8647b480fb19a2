#include "workspace/tab_poller.h"

#include "shared/clock.h"

#include <QEvent>
#include <QWidget>

namespace ks::inline workspace {

TabPoller::TabPoller(QWidget* watched, int periodMs, std::function<void()> tick)
    : QObject(watched), m_watched(watched), m_period(periodMs), m_tick(std::move(tick)) {
    // Showing or hiding any widget above the watched one reaches it as well.
    if (watched)
        watched->installEventFilter(this);
    update();
}

void TabPoller::setWanted(bool wanted) {
    if (m_wanted == wanted)
        return;
    m_wanted = wanted;
    update();
}

void TabPoller::setPeriod(int periodMs) {
    if (m_period == periodMs)
        return;
    m_period = periodMs;
    if (isRunning())
        m_timer->start(m_period);
}

bool TabPoller::isRunning() const {
    return m_timer && m_timer->isActive();
}

bool TabPoller::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_watched && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        const bool wasRunning = isRunning();
        if (event->type() == QEvent::Hide && wasRunning && m_wanted)
            m_missed = true;
        update();
        if (event->type() == QEvent::Show && m_wanted && !wasRunning && isRunning() &&
            (m_tickOnShow || (m_missed && m_readOnResume))) {
            m_missed = false;
            if (m_tick)
                m_tick();
        }
    }
    return QObject::eventFilter(watched, event);
}

void TabPoller::update() {
    const bool run = m_wanted && m_watched && m_watched->isVisible();
    if (run == isRunning())
        return;
    if (!run) {
        delete m_timer.data();
        return;
    }
    // Made at each start from the clock in use then, so a test's clock takes over at once.
    KsTimer* timer = Clock::instance().createPause(this);
    connect(timer, &KsTimer::timeout, this, [this] {
        // A tick that finds the tab gone or hidden stops the poll.
        if (!m_watched || !m_watched->isVisible()) {
            m_missed = m_wanted;
            update();
            return;
        }
        if (m_tick)
            m_tick();
    });
    m_timer = timer;
    timer->start(m_period);
}

void runOnceAfter(QObject* owner, int msecs, std::function<void()> run) {
    KsTimer* timer = Clock::instance().createPause(owner);
    timer->setSingleShot(true);
    QObject::connect(timer, &KsTimer::timeout, owner, [timer, run = std::move(run)] {
        timer->deleteLater();
        run();
    });
    timer->start(msecs);
}

} // namespace ks::inline workspace

#include "moc_tab_poller.cpp"
