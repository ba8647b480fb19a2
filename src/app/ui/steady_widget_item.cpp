#include "ui/steady_widget_item.h"

#include <QWidget>

namespace ks::inline ui {

SteadyWidgetItem::SteadyWidgetItem(QWidget* widget) : QWidgetItemV2(widget) {}

void SteadyWidgetItem::setGeometry(const QRect& rect) {
    // A hidden widget is not placed at all: once shown it takes its place whatever was given.
    if (!isEmpty() && m_given.isValid() && rect == m_given && widget()->geometry() == m_placed)
        return;
    QWidgetItemV2::setGeometry(rect);
    m_given = isEmpty() ? QRect() : rect;
    m_placed = widget()->geometry();
}

} // namespace ks::inline ui
