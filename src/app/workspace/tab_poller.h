#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

namespace ks::inline shared {
class KsTimer;
}

namespace ks::inline workspace {

// A tab's poll: runs `tick` every `periodMs` (timers of the clock seam, so tests advance
// virtual time) while the tab's content is on screen and the poll is wanted. A hidden tab,
// or one that has nothing to follow, keeps no timer at all. A poll that was paused by its
// view going off screen reads once at once when the view comes back, so what shows is fresh.
class TabPoller : public QObject {
    Q_OBJECT
public:
    // `watched` is the tab's content or any widget inside it; the poller goes with it.
    TabPoller(QWidget* watched, int periodMs, std::function<void()> tick);

    // Whether the tab wants polling at all (for instance only while work runs); true at first.
    void setWanted(bool wanted);
    // Also tick at once each time the tab comes on screen (a refetch on selection).
    void setTickOnShow(bool tickOnShow) { m_tickOnShow = tickOnShow; }
    // Whether a poll paused by its view going off screen reads at once when it comes back
    // (true at first); off for a view that reads on every show by itself.
    void setReadOnResume(bool read) { m_readOnResume = read; }
    // Another period; a running poll starts its new period now.
    void setPeriod(int periodMs);
    int period() const { return m_period; }
    bool isRunning() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void update();

    QPointer<QWidget> m_watched;
    int m_period;
    std::function<void()> m_tick;
    bool m_wanted = true;
    bool m_tickOnShow = false;
    // Hidden while it ran: the next show reads at once.
    bool m_missed = false;
    bool m_readOnResume = true;
    QPointer<KsTimer> m_timer;
};

// Runs `run` once, `msecs` from now on the clock seam's timers, unless `owner` has gone by then
// (a follow-up reading after a poll stopped).
void runOnceAfter(QObject* owner, int msecs, std::function<void()> run);

} // namespace ks::inline workspace
