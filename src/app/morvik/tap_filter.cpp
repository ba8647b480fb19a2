/*
 * Turns a plain widget into something clickable: the filter is a child of the widget it watches,
 * so it lives as long as that widget does, and it swallows the releases and key presses it acts on
 * while other events go on to the widget.
 */
#include "morvik/tap_filter.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

namespace ks::inline morvik {

TapFilter::TapFilter(QWidget* widget, std::function<void()> onTap)
    : QObject(widget), m_onTap(std::move(onTap)) {}

void TapFilter::install(QWidget* widget, std::function<void()> onTap) {
    widget->setFocusPolicy(Qt::StrongFocus);
    widget->setCursor(Qt::PointingHandCursor);
    widget->installEventFilter(new TapFilter(widget, std::move(onTap)));
}

bool TapFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        auto* widget = static_cast<QWidget*>(watched);
        // A press that is dragged off the widget and let go outside it does not count, as with a
        // button.
        if (mouse->button() == Qt::LeftButton && widget->rect().contains(mouse->position().toPoint())) {
            // The callback may rebuild the screen and delete this filter with its widget.
            const std::function<void()> tap = m_onTap;
            tap();
            return true;
        }
    } else if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
            const std::function<void()> tap = m_onTap;
            tap();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace ks::inline morvik
