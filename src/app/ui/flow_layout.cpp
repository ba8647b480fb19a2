/*
 * Arranges items in wrapping rows, so the height depends on the width given. place() does the
 * arithmetic for both questions: heightForWidth() uses it as a dry run and setGeometry() uses it
 * to move the items, which keeps the measured and the actual height in agreement. The layout owns
 * its items and deletes those still in it.
 */
#include "ui/flow_layout.h"

#include <QWidget>

namespace ks::inline ui {

FlowLayout::FlowLayout(QWidget* parent, int hSpacing, int vSpacing)
    : QLayout(parent), m_h(hSpacing), m_v(vSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::FlowLayout(int hSpacing, int vSpacing) : m_h(hSpacing), m_v(vSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

// takeAt() answers null once the list is empty, which ends the loop.
FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item) {
    m_items.append(item);
}

int FlowLayout::count() const {
    return int(m_items.size());
}

QLayoutItem* FlowLayout::itemAt(int i) const {
    return m_items.value(i);
}

QLayoutItem* FlowLayout::takeAt(int i) {
    return i >= 0 && i < m_items.size() ? m_items.takeAt(i) : nullptr;
}

Qt::Orientations FlowLayout::expandingDirections() const {
    return {};
}

bool FlowLayout::hasHeightForWidth() const {
    return true;
}

int FlowLayout::heightForWidth(int width) const {
    return place(QRect(0, 0, width, 0), false);
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    place(rect, true);
}

QSize FlowLayout::sizeHint() const {
    return minimumSize();
}

QSize FlowLayout::minimumSize() const {
    QSize s;
    for (QLayoutItem* item : m_items)
        s = s.expandedTo(item->minimumSize());
    return s;
}

int FlowLayout::oneLineWidth() const {
    int width = 0;
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        width += (width > 0 ? m_h : 0) + item->sizeHint().width();
    }
    return width;
}

int FlowLayout::place(const QRect& r, bool apply) const {
    int x = r.x(), y = r.y(), line = 0;
    for (QLayoutItem* item : m_items) {
        const QSize hint = item->sizeHint();
        // right() is x + width - 1, hence the + 1. The first item of a line never wraps, or an
        // overwide one would leave an empty line above it. With width 100, spacing 6 and items 40,
        // 50 and 30 wide, the second ends at 96 and the third would end at 132, so it wraps.
        if (x > r.x() && x + hint.width() > r.right() + 1) {
            x = r.x();
            y += line + m_v;
            line = 0;
        }
        if (apply)
            item->setGeometry(QRect(QPoint(x, y), QSize(qMin(hint.width(), r.width()), hint.height())));
        x += hint.width() + m_h;
        line = qMax(line, hint.height());
    }
    return y + line - r.y();
}

} // namespace ks::inline ui
