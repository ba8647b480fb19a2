/*
 * Paints one meeting as a clickable card without child widgets: a mark, date, status pill,
 * optional topic, summary and chevron. The texts and colours are taken from the meeting in the
 * constructor, and painting does not go back to it. laidOut() places everything for a given width
 * and caches the result in m_laid, which the size queries, the rectangle getters and paintEvent()
 * share, so what is measured is what is drawn. A font change drops that cache. Clicks and keys end
 * in onActivate, a pull beyond the drag distance in onDrag; either may be unset.
 */
#include "groups/meeting_history_card.h"

#include "groups/meeting_palette.h"
#include "shared/icon_glyphs.h"
#include "theme/app_theme.h"
#include "ui/glyph_label.h"

#include <QApplication>
#include <QHash>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmapCache>
#include <algorithm>

namespace ks::inline groups {

namespace {

constexpr char16_t kHistoryForum = IconGlyph::forum;
constexpr char16_t kHistoryChevron = IconGlyph::chevronRight;
constexpr int kPad = 9;      // around the card's content
constexpr int kGap = 6;      // between the mark, the texts and the chevron, and between rows
constexpr int kPillGap = 6;  // between the date and the pill beside it
constexpr int kPillDrop = 4; // between the date and the pill below it
constexpr int kIconPx = 20;
constexpr int kChevronPx = 18;
constexpr int kPillPadX = 8;
constexpr int kPillPadY = 1;
constexpr double kRadius = 10;
// Used both for the pill's fill and for choosing its ink, so the two cannot drift apart; the same
// holds for the hover veil below.
constexpr double kHistoryPillTint = 0.15;
constexpr double kHistoryHoverVeil = 0.04;

} // namespace

// The first state that applies wins, and a meeting in none of the four reads as running.
QString MeetingHistoryCard::pillText(const BoardMeeting& m) {
    if (m.isComplete())
        return QStringLiteral("✅ Complete");
    if (m.isFailed())
        return QStringLiteral("❌ Failed");
    if (m.isStopped())
        return QStringLiteral("⏹ Stopped");
    if (m.isPaused())
        return QStringLiteral("⏸ Paused");
    return QStringLiteral("● Running");
}

// Stopped, paused and running share orange; the pill's text tells them apart.
QColor MeetingHistoryCard::pillColour(const BoardMeeting& m) {
    if (m.isComplete())
        return project::meetingPalette::green();
    if (m.isFailed())
        return project::meetingPalette::red();
    return project::meetingPalette::orange();
}

// Members are initialised in the order the class declares them, whatever the order here:
// m_pillColour and m_fill have to be declared before m_pillInk, which is computed from them.
// Without a topic m_topic stays empty, and that emptiness is what later leaves out the topic row.
MeetingHistoryCard::MeetingHistoryCard(const BoardMeeting& meeting, bool dark, QWidget* parent)
    : QWidget(parent), m_meetingId(meeting.meetingId),
      m_date(QLocale(QLocale::English).toString(meeting.startedAt, QStringLiteral("MMM d, HH:mm:ss"))),
      m_pill(pillText(meeting)),
      m_topic(meeting.topic ? QStringLiteral("Topic: ") + *meeting.topic : QString()),
      m_summary(meeting.artifactSummary()), m_dark(dark), m_pillColour(pillColour(meeting)),
      m_muted(AppTheme::muted(dark)), m_primary(AppTheme::primary(dark)), m_fill(AppTheme::cardBg(dark)),
      // The pill's text reads on the card as the pointer leaves it and under the veil over it.
      m_pillInk(AppTheme::chipInk(
          m_pillColour, kHistoryPillTint,
          AppTheme::over(AppTheme::withAlpha(AppTheme::onBg(dark), kHistoryHoverVeil), m_fill))),
      m_iconFont(glyphFont(kIconPx)), m_chevronFont(glyphFont(kChevronPx)) {
    setObjectName(QStringLiteral("meetingHistoryCard"));
    setProperty("meetingId", m_meetingId);
    setCursor(Qt::PointingHandCursor);
    // Focus comes by Tab and not by a click, so clicking does not leave the focus frame behind.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    // The card paints its texts itself, so a screen reader learns them from this name.
    QStringList spoken{m_date, m_pill};
    if (!m_topic.isEmpty())
        spoken << m_topic;
    spoken << m_summary;
    setAccessibleName(spoken.join(QStringLiteral(", ")));
    setAccessibleDescription(QStringLiteral("Opens the meeting"));
}

QSize MeetingHistoryCard::pillSize() const {
    // Measured once per text and font for every card.
    static QHash<QString, QSize> sizes;
    // The separator keeps the end of the text and the start of the font key from running together.
    const QString key = m_pill + QChar(0x1F) + font().key();
    auto found = sizes.constFind(key);
    if (found == sizes.constEnd()) {
        const QFontMetrics metrics(font());
        const QRect text = metrics.boundingRect(QRect(), Qt::AlignLeft | Qt::TextSingleLine, m_pill);
        // The symbols in the text may come from a taller fallback font, hence the larger of the
        // two heights. A text of 60 by 16 gives a pill of 76 by 18.
        found = sizes.insert(key, QSize(text.width() + 2 * kPillPadX,
                                        std::max(text.height(), metrics.height()) + 2 * kPillPadY));
    }
    return *found;
}

// Draws the pill once and shares the picture between cards through the pixmap cache. The cache may
// drop it, in which case it is drawn again.
QPixmap MeetingHistoryCard::pillPicture(QSize size, qreal ratio) const {
    // The key holds whatever changes the pixels: text, both colours, font, size and screen ratio.
    // Anything new that affects the drawing has to join it, or cards would get a stale picture.
    const QString key = QStringLiteral("ks-meeting-pill:") + m_pill + QChar(0x1F) +
                        m_pillColour.name(QColor::HexArgb) + m_pillInk.name(QColor::HexArgb) + QChar(0x1F) +
                        font().key() + QChar(0x1F) + QString::number(size.width()) + u'x' +
                        QString::number(size.height()) + u'@' + QString::number(ratio);
    QPixmap drawn;
    if (QPixmapCache::find(key, &drawn))
        return drawn;
    // The size is in logical pixels: 76 by 18 at ratio 2 makes a picture of 152 by 36. With the
    // ratio set on the pixmap, the drawing below still uses logical coordinates.
    drawn = QPixmap((QSizeF(size) * ratio).toSize());
    drawn.setDevicePixelRatio(ratio);
    drawn.fill(Qt::transparent);
    QPainter painter(&drawn);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppTheme::withAlpha(m_pillColour, kHistoryPillTint));
    // Capped at half the height, so a 14 pixel pill gets radius 7 and round ends.
    const double radius = std::min(8.0, size.height() / 2.0);
    painter.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), radius, radius);
    painter.setPen(m_pillInk);
    painter.setFont(font());
    painter.drawText(QRect(QPoint(0, 0), size).adjusted(kPillPadX, kPillPadY, -kPillPadX, -kPillPadY),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_pill);
    // Painting has to end before the pixmap is copied into the cache and returned.
    painter.end();
    QPixmapCache::insert(key, drawn);
    return drawn;
}

// The reference points at the single cached layout, so a call with another width or a font change
// overwrites what an earlier caller still holds. Widths below 1 are treated as 1, so a finished
// layout has a positive width.
const MeetingHistoryCard::Layout& MeetingHistoryCard::laidOut(int width) const {
    width = std::max(1, width);
    if (m_laid.width == width)
        return m_laid;
    // A style sheet may still set the font: lay out with the one the card will draw with.
    ensurePolished();
    ++m_layouts;
    Layout l;
    l.width = width;
    const int left = kPad + kIconPx + kGap;
    // Left is 9 + 20 + 6 = 35, and the column is the width less 68: 172 for a card of 240. The
    // floor of 20 keeps a positive wrapping width on very narrow cards.
    const int column = std::max(20, width - left - kGap - kChevronPx - kPad);
    l.dateText.make(m_date, font(), 0);
    const QSize pill = pillSize();
    if (!m_topic.isEmpty())
        l.topicText.make(m_topic, font(), column);
    l.summaryText.make(m_summary, font(), column);
    // Height of what follows the first row, gaps included. It is needed up front to know how tall
    // the card would be with date and pill side by side.
    int below = l.summaryText.height + kGap;
    if (!m_topic.isEmpty())
        below += l.topicText.height + kGap;
    const int iconBottom = kPad + QFontMetrics(m_iconFont).height();
    const int chevronHeight = QFontMetrics(m_chevronFont).height();
    // The date and the pill stay whole, each on one line: beside each other when both fit. The
    // first row may reach into the chevron's column when it stays above the chevron, which sits
    // in the middle of the card.
    const int row = std::max(l.dateText.height, pill.height());
    const int besideWidth = l.dateText.width + kPillGap + pill.width();
    const int besideHeight = std::max(kPad + row + below, iconBottom) + kPad;
    // Take a width of 240, a first row of 18, other texts and the chevron 18 high each, and an
    // icon no taller than the texts. With a topic the card is 9 + 18 + 48 + 9 = 84 high and the
    // chevron starts at 33, below the row's end at 27, so the row may use 196. Without one the
    // height is 60, the chevron starts at 21 and the row keeps to 172.
    const bool clearsChevron = kPad + row <= (besideHeight - chevronHeight) / 2;
    const int firstRow = clearsChevron ? width - left - kPad : column;
    int y = kPad;
    if (besideWidth <= firstRow) {
        l.date = QRect(left, y + (row - l.dateText.height) / 2, l.dateText.width, l.dateText.height);
        // QRect::right() is the last pixel inside, hence the added 1; bottom() below works the
        // same way.
        l.pill = QRect(QPoint(l.date.right() + 1 + kPillGap, y + (row - pill.height()) / 2), pill);
        y += row;
    } else {
        l.date = QRect(left, y, l.dateText.width, l.dateText.height);
        l.pill = QRect(QPoint(left, l.date.bottom() + 1 + kPillDrop), pill);
        y = l.pill.bottom() + 1;
    }
    if (!m_topic.isEmpty()) {
        y += kGap;
        l.topic = QRect(left, y, std::min(column, l.topicText.width), l.topicText.height);
        y += l.topicText.height;
    }
    y += kGap;
    l.summary = QRect(left, y, std::min(column, l.summaryText.width), l.summaryText.height);
    y += l.summaryText.height;
    l.height = std::max(y, iconBottom) + kPad;
    // Stored only when complete, so a reset of m_laid through ensurePolished() above cannot leave
    // a half-filled layout.
    m_laid = std::move(l);
    return m_laid;
}

QRect MeetingHistoryCard::dateRect() const {
    return laidOut(width()).date;
}

QRect MeetingHistoryCard::pillRect() const {
    return laidOut(width()).pill;
}

QRect MeetingHistoryCard::topicRect() const {
    return laidOut(width()).topic;
}

QRect MeetingHistoryCard::summaryRect() const {
    return laidOut(width()).summary;
}

int MeetingHistoryCard::heightForWidth(int width) const {
    return laidOut(width).height;
}

QSize MeetingHistoryCard::sizeHint() const {
    // At the width last laid out: asking lays nothing out again (the grid asks the height for
    // the width it gives).
    if (m_laid.width > 0)
        return QSize(m_laid.width, m_laid.height);
    return QSize(240, heightForWidth(240));
}

QSize MeetingHistoryCard::minimumSizeHint() const {
    // Room for the date or the pill, whichever is wider, on its own line.
    const int texts = std::max(QFontMetrics(font()).horizontalAdvance(m_date), pillSize().width());
    // The fixed parts add up to 68, so texts of 100 ask for 168.
    return QSize(kPad + kIconPx + kGap + texts + kGap + kChevronPx + kPad, 2 * kPad + kIconPx);
}

void MeetingHistoryCard::paintEvent(QPaintEvent*) {
    const Layout& l = laidOut(width());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_fill);
    const QRectF frame = QRectF(rect());
    painter.drawRoundedRect(frame, kRadius, kRadius);
    // Keyboard focus gets the same veil as the pointer, plus the frame below.
    if (underMouse() || hasFocus()) {
        painter.setBrush(AppTheme::withAlpha(AppTheme::onBg(m_dark), kHistoryHoverVeil));
        painter.drawRoundedRect(frame, kRadius, kRadius);
    }
    if (hasFocus()) {
        painter.setPen(QPen(AppTheme::withAlpha(m_primary, 0.7), 1.5));
        painter.setBrush(Qt::NoBrush);
        // Inset by half the pen's width, so the stroke is not clipped at the card's edge.
        painter.drawRoundedRect(frame.adjusted(0.75, 0.75, -0.75, -0.75), kRadius, kRadius);
    }
    const QFontMetrics iconMetrics(m_iconFont);
    painter.setFont(m_iconFont);
    painter.setPen(m_primary);
    painter.drawText(QRect(kPad, kPad, kIconPx, iconMetrics.height()), Qt::AlignCenter,
                     QString(QChar(kHistoryForum)));
    painter.setFont(m_chevronFont);
    painter.setPen(AppTheme::mutedMark(m_dark));
    // Centred over the card's full inner height, which laidOut() relies on when it lets the first
    // row pass above the chevron.
    painter.drawText(QRect(width() - kPad - kChevronPx, kPad, kChevronPx, height() - 2 * kPad),
                     Qt::AlignCenter, QString(QChar(kHistoryChevron)));
    painter.drawPixmap(l.pill.topLeft(), pillPicture(l.pill.size(), devicePixelRatioF()));
    painter.setPen(m_muted);
    l.dateText.draw(painter, l.date.topLeft());
    if (l.topicText.layout) {
        painter.setPen(palette().color(foregroundRole()));
        l.topicText.draw(painter, l.topic.topLeft());
    }
    painter.setPen(m_muted);
    l.summaryText.draw(painter, l.summary.topLeft());
}

// The base handler is not called: it would ignore the event and let the press go on to the parent.
// Pressing another button clears m_pressed and so cancels a click in progress.
void MeetingHistoryCard::mousePressEvent(QMouseEvent* event) {
    m_pressAt = event->position().toPoint();
    m_pressed = event->button() == Qt::LeftButton;
}

void MeetingHistoryCard::mouseMoveEvent(QMouseEvent* event) {
    if (m_pressed && onDrag &&
        (event->position().toPoint() - m_pressAt).manhattanLength() >= QApplication::startDragDistance()) {
        // Cleared before the callback, so the drag starts once per press and the release after it
        // is not taken for a click.
        m_pressed = false;
        onDrag();
    }
}

void MeetingHistoryCard::mouseReleaseEvent(QMouseEvent* event) {
    // A press that is released outside the card does nothing.
    const bool clicked =
        m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    // Comes last: the handler touches no member once the callback has run.
    if (clicked && onActivate)
        onActivate();
}

void MeetingHistoryCard::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Without a callback the key falls through to the base class, which leaves it to the
        // parent.
        if (onActivate) {
            onActivate();
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void MeetingHistoryCard::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    // paintEvent() reads underMouse() and hasFocus() directly, so this handler and the three below
    // only have to ask for a repaint.
    update();
}

void MeetingHistoryCard::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    update();
}

void MeetingHistoryCard::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void MeetingHistoryCard::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

void MeetingHistoryCard::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // Pill sizes and pictures are keyed by font and need no clearing. The emptied layout makes
        // the next size query measure again, which updateGeometry() prompts the parent's layout to
        // do.
        m_laid = Layout();
        updateGeometry();
    }
}

} // namespace ks::inline groups

#include "moc_meeting_history_card.cpp"
