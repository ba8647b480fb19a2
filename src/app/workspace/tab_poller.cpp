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

bool TabPoller::isRunning() const {
    return m_timer && m_timer->isActive();
}

bool TabPoller::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_watched && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        const bool wasRunning = isRunning();
        update();
        if (event->type() == QEvent::Show && m_tickOnShow && m_wanted && !wasRunning && m_tick)
            m_tick();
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
    KsTimer* timer = Clock::instance().createTimer(this);
    connect(timer, &KsTimer::timeout, this, [this] {
        // A tick that finds the tab gone or hidden stops the poll.
        if (!m_watched || !m_watched->isVisible()) {
            update();
            return;
        }
        if (m_tick)
            m_tick();
    });
    m_timer = timer;
    timer->start(m_period);
}

} // namespace ks::inline workspace

#include "moc_tab_poller.cpp"
