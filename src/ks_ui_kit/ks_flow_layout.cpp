/*
 * Places items from left to right and breaks the line when the next one doesn't fit. `arrange`
 * does this both for measuring and for placing, so the height reported for a width matches the
 * real layout.
 */
#include "ks_ui_kit/ks_flow_layout.h"

#include <QWidget>

namespace ks::inline ui_kit {

KsFlowLayout::KsFlowLayout(int spacing, int lineSpacing, QWidget* parent)
    : QLayout(parent), m_spacing(qMax(0, spacing)), m_lineSpacing(qMax(0, lineSpacing)) {
    setContentsMargins(0, 0, 0, 0);
}

KsFlowLayout::~KsFlowLayout() {
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void KsFlowLayout::addItem(QLayoutItem* item) {
    m_items.append(item);
}

QLayoutItem* KsFlowLayout::takeAt(int index) {
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index);
}

void KsFlowLayout::setGeometry(const QRect& rect) {
    // The base class records the rectangle that `geometry()` returns.
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

// The widest and the tallest minimum among the items, enough for any one of them alone on a line.
QSize KsFlowLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem* item : m_items)
        size = size.expandedTo(item->minimumSize());
    return size;
}

int KsFlowLayout::arrange(const QRect& rect, bool apply) const {
    int x = rect.x();
    int y = rect.y();
    int lineHeight = 0;
    for (QLayoutItem* item : m_items) {
        // Hidden items take neither room nor spacing.
        if (item->isEmpty())
            continue;
        // An item wider than the whole line is cut to the line's width.
        const QSize hint = item->sizeHint().boundedTo(QSize(qMax(1, rect.width()), QWIDGETSIZE_MAX));
        // The first item of a line never wraps, which avoids empty lines. `right()` is x + width -
        // 1, hence the + 1: at width 100 and spacing 10, after a 45 wide item the next starts at
        // 55, so 45 more still fits and 46 wraps.
        if (x > rect.x() && x + hint.width() > rect.right() + 1) {
            x = rect.x();
            y += lineHeight + m_lineSpacing;
            lineHeight = 0;
        }
        if (apply)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width() + m_spacing;
        lineHeight = qMax(lineHeight, hint.height());
    }
    return y + lineHeight - rect.y();
}

} // namespace ks::inline ui_kit
