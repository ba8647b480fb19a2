/*
 * Draws a day's text at the left of its row and a one-pixel line from there to the right edge. The
 * row's height comes from the same font and paddings as the painting, so a change to either
 * padding moves both.
 */
#include "timeline/timeline_day_heading.h"

#include <QPainter>

namespace ks::inline timeline {

namespace {
constexpr int kTop = 10;
constexpr int kBottom = 8;
} // namespace

TimelineDayHeading::TimelineDayHeading(const QString& text, std::shared_ptr<const TimelineLook> look,
                                       QWidget* parent)
    : QWidget(parent), m_text(text), m_look(std::move(look)) {
    setObjectName(QStringLiteral("timelineDay"));
    setAccessibleName(text);
}

int TimelineDayHeading::heightFor(const TimelineLook& look) {
    return kTop + QFontMetrics(look.heading).height() + kBottom;
}

QSize TimelineDayHeading::sizeHint() const {
    return {200, heightFor(*m_look)};
}

void TimelineDayHeading::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QFontMetrics fm(m_look->heading);
    p.setFont(m_look->heading);
    p.setPen(m_look->primaryText);
    const int textW = fm.horizontalAdvance(m_text);
    const QRect textRect(0, kTop, textW + 2, fm.height());
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, m_text);
    QColor rule = m_look->outline;
    rule.setAlphaF(0.35);
    const int y = textRect.center().y();
    // The line starts 10 after the text: in a row 200 wide with text 60 wide it runs 130 from x =
    // 70. When the text leaves no room the width is held at 0.
    p.fillRect(QRect(textW + 10, y, std::max(0, width() - textW - 10), 1), rule);
}

} // namespace ks::inline timeline

#include "moc_timeline_day_heading.cpp"
