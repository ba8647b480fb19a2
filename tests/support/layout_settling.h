#pragma once

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QResizeEvent>
#include <QSize>
#include <QWidget>

namespace ks::inline testing {

// Follows how often a widget is laid out at another width after a window is resized. A layout
// that never settles (a scroll bar that comes with the content laid out at one width and goes
// with it laid out at the other) would go on without end: past `bound` width changes the bar is
// pinned in place, which ends it, and the layout counts as endless.
class WidthChanges : public QObject {
public:
    WidthChanges(QWidget* watched, QAbstractScrollArea* barOwner, int bound = 30)
        : m_watched(watched), m_barOwner(barOwner), m_bound(bound) {
        watched->installEventFilter(this);
    }

    // Resizes the window and delivers what that brings, a bounded number of turns of the event
    // loop; the number of times the watched widget took another width.
    int resizeAndSettle(QWidget* window, QSize size, int turns = 100) {
        m_changes = 0;
        window->resize(size);
        for (int turn = 0; turn < turns && !m_endless; ++turn)
            QCoreApplication::processEvents();
        return m_changes;
    }
    bool endless() const { return m_endless; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_watched && event->type() == QEvent::Resize) {
            auto* resize = static_cast<QResizeEvent*>(event);
            if (resize->size().width() != resize->oldSize().width() && ++m_changes > m_bound && !m_endless) {
                m_endless = true;
                if (m_barOwner)
                    m_barOwner->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QWidget> m_watched;
    QPointer<QAbstractScrollArea> m_barOwner;
    int m_bound;
    int m_changes = 0;
    bool m_endless = false;
};

} // namespace ks::inline testing
