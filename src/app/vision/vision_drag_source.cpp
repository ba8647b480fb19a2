/*
 * Watches the mouse events of a widget and its children and turns a press and a long enough move
 * into a context drag. A left press arms the filter and stores its position, moves are measured
 * against it, and a release disarms it. The object is a child of the source widget, which also
 * points back to it through a dynamic property that `of` reads.
 */
#include "vision/vision_drag_source.h"

#include "workspace/context_drag.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

namespace ks::inline vision {

namespace {
constexpr char kSourceProperty[] = "ksVisionDragSource";
}

VisionDragSource::VisionDragSource(QWidget* source, ProjectContextRef ref, bool dark)
    : QObject(source), m_source(source), m_ref(std::move(ref)), m_dark(dark) {
    source->setProperty(kSourceProperty, QVariant::fromValue(static_cast<QObject*>(this)));
    watch(source);
    // Only children that exist now are watched, so the source must be filled before this object is
    // made.
    for (QWidget* child : source->findChildren<QWidget*>())
        watch(child);
}

const VisionDragSource* VisionDragSource::of(const QWidget* widget) {
    // A widget without the property yields an invalid variant, and so a null result.
    return qobject_cast<const VisionDragSource*>(widget->property(kSourceProperty).value<QObject*>());
}

void VisionDragSource::watch(QWidget* widget) {
    // Buttons and check boxes keep their own clicks.
    if (qobject_cast<QAbstractButton*>(widget))
        return;
    widget->installEventFilter(this);
}

bool VisionDragSource::eventFilter(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() == Qt::LeftButton) {
            m_pressed = true;
            // Press and move are both mapped to the source, so their distance holds whichever
            // watched widget reports them.
            m_pressAt = widget->mapTo(m_source, e->position().toPoint());
        }
        break;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        const QPoint at = widget->mapTo(m_source, e->position().toPoint());
        // With a drag distance of 10, a move by (6, 4) starts the drag, while (5, 4) gives 9 and
        // does not.
        if (m_pressed && (e->buttons() & Qt::LeftButton) &&
            (at - m_pressAt).manhattanLength() >= QApplication::startDragDistance()) {
            m_pressed = false;
            // The item stays in place, faded, while it is dragged.
            auto* fade = new QGraphicsOpacityEffect(m_source);
            fade->setOpacity(0.45);
            m_source->setGraphicsEffect(fade);
            // The source, and this filter as its child, may be destroyed during `run`, so only
            // this local pointer is used afterwards.
            QPointer<QWidget> source(m_source);
            ContextDrag::run(m_source, m_ref, m_ref.icon(), ContextDrag::cut(m_ref.title, 40), m_dark);
            if (source)
                source->setGraphicsEffect(nullptr);
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        m_pressed = false;
        break;
    default:
        break;
    }
    return false;
}

} // namespace ks::inline vision

#include "moc_vision_drag_source.cpp"
