#include "ui/steady_scroll_bar.h"

#include <QScopedValueRollback>
#include <QStyle>
#include <QStyleOptionSlider>

namespace ks::inline ui {

namespace {
constexpr int kSlack = 3;
} // namespace

SteadyScrollBar::SteadyScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent) {}

void SteadyScrollBar::setRangeAndValue(int minimum, int maximum, int value) {
    {
        const QScopedValueRollback<bool> batching(m_batching, true);
        setRange(minimum, maximum);
        setValue(value);
    }
    showLook();
}

SteadyScrollBar::Look SteadyScrollBar::look() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    Look out;
    out.handle = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    out.empty = minimum() == maximum();
    // Some styles draw an arrow that cannot move the bar any further as disabled.
    out.atStart = value() == minimum();
    out.atEnd = value() == maximum();
    return out;
}

void SteadyScrollBar::showLook() {
    if (!m_known || !isVisible()) {
        update();
        return;
    }
    const Look now = look();
    if (now.empty != m_shown.empty || now.atStart != m_shown.atStart || now.atEnd != m_shown.atEnd) {
        update();
        m_known = false;
        return;
    }
    if (now.handle != m_shown.handle) {
        // Across the whole bar, and a little past the handle's ends: styles draw its outline
        // and shade just outside the rectangle they give for it.
        const QRect handles = now.handle.united(m_shown.handle);
        update(orientation() == Qt::Vertical
                   ? QRect(0, handles.top() - kSlack, width(), handles.height() + 2 * kSlack)
                   : QRect(handles.left() - kSlack, 0, handles.width() + 2 * kSlack, height()));
    }
    m_shown = now;
}

void SteadyScrollBar::sliderChange(SliderChange change) {
    const bool moves =
        change == SliderRangeChange || change == SliderValueChange || change == SliderStepsChange;
    if (!moves) {
        m_known = false;
        QScrollBar::sliderChange(change);
    } else if (!m_batching) {
        showLook();
    }
}

void SteadyScrollBar::paintEvent(QPaintEvent* event) {
    QScrollBar::paintEvent(event);
    m_shown = look();
    m_known = true;
}

} // namespace ks::inline ui

#include "moc_steady_scroll_bar.cpp"
