/*
 * Wraps plain text to a width and draws at most m_maxLines lines of it. The height calculation,
 * shownLines() and the painting all go through linesAt(), so the height reserved for a width
 * matches the lines drawn at that width. Nothing is cached: each call lays the text out again from
 * the current text, font and margins.
 */
#include "ui/clamped_label.h"

#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <QTextOption>

namespace ks::inline ui {

// A limit below 1 is raised to 1, so linesAt() has a last line to put the ellipsis on whenever
// text is left over.
ClampedLabel::ClampedLabel(const QString& text, int maxLines, QWidget* parent)
    : TextLabel(text, parent), m_maxLines(std::max(1, maxLines)) {
    setTextFormat(Qt::PlainText);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int ClampedLabel::marginsWidth() const {
    const QMargins m = contentsMargins();
    return m.left() + m.right() + 2 * margin();
}

QStringList ClampedLabel::linesAt(int width) const {
    const int room = std::max(1, width - marginsWidth());
    QString text = this->text();
    // QTextLayout breaks lines at a line separator, not at a newline. The swap is one character
    // for one, so line positions still index this string.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    bool more = false;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // One line past the limit is created just to learn whether anything is left. Remaining
        // blanks and line breaks alone do not count as more text.
        if (lines.size() == m_maxLines) {
            more = !QStringView(text).mid(line.textStart()).trimmed().isEmpty();
            break;
        }
        line.setLineWidth(room);
        QString shown = text.mid(line.textStart(), line.textLength());
        while (!shown.isEmpty() && (shown.back().isSpace() || shown.back() == QChar::LineSeparator))
            shown.chop(1);
        lines << shown;
    }
    layout.endLayout();
    if (more) {
        // The last line shown says that the text goes on, in the room of that line.
        lines.back() = fontMetrics().elidedText(lines.back() + QStringLiteral("…"), Qt::ElideRight, room);
    }
    return lines;
}

// No lines count as one, so an empty label keeps a line's height.
int ClampedLabel::heightOf(int lines) const {
    const QMargins m = contentsMargins();
    return std::max(1, lines) * fontMetrics().lineSpacing() + m.top() + m.bottom() + 2 * margin();
}

QStringList ClampedLabel::shownLines() const {
    return linesAt(width());
}

int ClampedLabel::heightForWidth(int width) const {
    return heightOf(int(linesAt(width).size()));
}

QSize ClampedLabel::sizeHint() const {
    // As wide as the text on one line, up to a common reading width; a layout gives it its own.
    const int natural = fontMetrics().horizontalAdvance(text().section(QLatin1Char('\n'), 0, 0));
    // With an average character of 7 pixels the text is capped at 280: a 500-pixel first line asks
    // for 280 and wraps, a 90-pixel one asks for 90.
    const int w = std::min(natural, fontMetrics().averageCharWidth() * 40) + marginsWidth() + 1;
    return {w, heightForWidth(w)};
}

QSize ClampedLabel::minimumSizeHint() const {
    return {fontMetrics().averageCharWidth() * 3 + marginsWidth(), heightOf(1)};
}

// Draws the wrapped lines itself instead of calling QLabel's painting, which would draw the whole
// of text().
void ClampedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawFrame(&painter);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const int step = fontMetrics().lineSpacing();
    const Qt::Alignment across = alignment() & Qt::AlignHorizontal_Mask;
    int y = area.top();
    for (const QString& line : linesAt(width())) {
        style()->drawItemText(&painter, QRect(area.left(), y, area.width(), step), across | Qt::AlignVCenter,
                              palette(), isEnabled(), line, foregroundRole());
        y += step;
    }
}

} // namespace ks::inline ui

#include "moc_clamped_label.cpp"
