/*
 * Gathers the work that widgets of one window want done into a shared single-shot timer. request()
 * files one callback per receiver and starts the timer if it is idle; runFrame() then calls them
 * in the order the receivers first asked. With no requests the timer stays off.
 */
#include "ui/frame_clock.h"

#include <QWidget>

namespace ks::inline ui {

namespace {
const char* const kClockName = "ks_frame_clock";
}

FrameClock::FrameClock(QObject* parent) : QObject(parent) {
    setObjectName(QString::fromLatin1(kClockName));
    m_timer.setSingleShot(true);
    m_timer.setInterval(kFrameMs);
    connect(&m_timer, &QTimer::timeout, this, &FrameClock::runFrame);
}

FrameClock* FrameClock::of(QWidget* widget) {
    QWidget* top = widget->window();
    if (auto* clock =
            top->findChild<FrameClock*>(QString::fromLatin1(kClockName), Qt::FindDirectChildrenOnly))
        return clock;
    return new FrameClock(top);
}

void FrameClock::schedule(QWidget* widget, std::function<void()> tick) {
    of(widget)->request(widget, std::move(tick));
}

void FrameClock::request(QObject* receiver, std::function<void()> tick) {
    for (Due& due : m_due) {
        if (due.receiver == receiver) {
            // The receiver keeps its place in the order, and the time of the frame does not move.
            due.tick = std::move(tick);
            return;
        }
    }
    m_due.push_back(Due{receiver, std::move(tick)});
    if (!m_timer.isActive())
        m_timer.start();
}

// The timer is left running, so a frame may come with nothing to call; frames() counts it too.
void FrameClock::cancel(QObject* receiver) {
    std::erase_if(m_due, [receiver](const Due& due) { return due.receiver == receiver; });
}

bool FrameClock::isPending(const QObject* receiver) const {
    for (const Due& due : m_due) {
        if (due.receiver == receiver)
            return true;
    }
    return false;
}

void FrameClock::runFrame() {
    ++m_frames;
    // A tick may ask for the next frame again; that goes into a fresh list.
    std::vector<Due> due;
    due.swap(m_due);
    for (Due& d : due) {
        // The receiver may have been destroyed since it asked, perhaps by an earlier tick of this
        // same frame.
        if (d.receiver && d.tick)
            d.tick();
    }
}

} // namespace ks::inline ui

#include "moc_frame_clock.cpp"
