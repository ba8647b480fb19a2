/*
 * Shows a log entry as a self-painted row whose height follows its width, and turns mouse input
 * into a click on the preview or a drag of the entry. The constructor derives the time text, the
 * chips and, given an address, a preview child. Sizing, placing and painting then each work out
 * the same stack of text, preview and chips, so they must agree on gaps and wrapping. The text
 * layout is cached for one content width, and the time, glyphs and labels are shaped at the first
 * paint. A size change of the preview arrives in event() and is passed outwards.
 */
#include "timeline/timeline_entry_view.h"

#include "models/project_context_ref.h"
#include "shared/icon_glyphs.h"
#include "theme/app_theme.h"
#include "theme/material_icons.h"
#include "theme/named_hue.h"
#include "timeline/log_type_style.h"
#include "timeline/timeline_media_block.h"
#include "timeline/timeline_paint.h"
#include "timeline_state/timeline_days.h"
#include "workspace/context_drag.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextOption>
#include <cmath>

namespace ks::inline timeline {

namespace {

// Wide enough for a 24-hour "HH:mm:ss" at 10 points in the interface font, with a little room for
// its wider digits (at 54 a leading zero lost its left edge).
constexpr int kTimeW = 60;
constexpr int kGapAfterTime = 8;
constexpr int kDisc = 24;
constexpr int kGapAfterDisc = 10;
// Left edge of the text, the preview and the chips: 60 + 8 + 24 + 10 = 102.
constexpr int kContentX = kTimeW + kGapAfterTime + kDisc + kGapAfterDisc;
constexpr int kRightPad = 8;
constexpr int kMediaGap = 6;
constexpr int kChipsGap = 6;
constexpr int kChipPadX = 6;
constexpr int kChipPadY = 2;
constexpr int kChipSpacing = 4;
constexpr int kEntryGap = 14;
constexpr int kDayGap = 8;
constexpr char16_t kMap = IconGlyph::map;
constexpr char16_t kTimelineEntryCheckCircle = IconGlyph::checkCircle;
constexpr char16_t kReceipt = IconGlyph::receiptLong;

} // namespace

TimelineEntryView::TimelineEntryView(ProgressLog log, TimelineText text, bool lastOfDay,
                                     std::shared_ptr<const TimelineLook> look, QWidget* parent)
    : QWidget(parent), m_log(std::move(log)), m_text(std::move(text)), m_lastOfDay(lastOfDay),
      m_look(std::move(look)) {
    setObjectName(QStringLiteral("timelineEntry"));
    // Moves are then delivered with no button held, which mouseMoveEvent needs to switch the
    // cursor over the preview.
    setMouseTracking(true);
    m_time = TimelineDays::timeText(m_log.createdAt);
    m_tags = visibleTags(m_log.tags);
    const auto addChip = [this](char16_t glyph, const QString& label, const QColor& color) {
        Chip chip;
        chip.glyph = glyph;
        chip.label = label;
        chip.color = color;
        // The 0.12 is the same alpha that paintEvent gives the chip's fill; change them together
        // so that the label's colour still fits its background.
        chip.ink = AppTheme::chipInk(color, 0.12, AppTheme::hardestSurface(m_look->dark));
        // A chip with a glyph reserves 12 for it and 3 after it, so a label 25 wide gives 15 + 25
        // + 12 = 52, while a tag with the same label gives 37. Painting relies on these numbers.
        chip.width = (glyph ? 12 + 3 : 0) +
                     QFontMetrics(glyph ? m_look->chip : m_look->tag).horizontalAdvance(label) +
                     2 * kChipPadX;
        m_chips.push_back(std::move(chip));
    };
    if (m_log.planId)
        addChip(kMap, QStringLiteral("Plan"), hueColor(Hue::blue));
    if (m_log.taskId)
        addChip(kTimelineEntryCheckCircle, QStringLiteral("Task"), hueColor(Hue::teal));
    // Tags go in after the source chips: the row break in chipsHeight and paintEvent happens at
    // the first chip without a glyph and expects no source chip after it.
    for (const QString& tag : m_tags)
        addChip(0, tag, m_look->muted);
    if (m_text.url)
        m_media = new TimelineMediaBlock(*m_text.url, TimelineLinks::mediaKindFor(*m_text.url), m_look, this);
    setAccessibleName(m_log.content);
    setToolTip(QString());
}

TimelineMediaBlock* TimelineEntryView::media() const {
    return m_media;
}

// Used by the constructor and by estimateHeight, so the guess and the real row agree on whether
// there are tags to show.
QStringList TimelineEntryView::visibleTags(const QStringList& tags) {
    QStringList shown;
    for (const QString& tag : tags) {
        if (tag.startsWith(QLatin1String("type:")))
            continue;
        shown.append(tag);
        if (shown.size() == 3)
            break;
    }
    return shown;
}

QString TimelineEntryView::dragTitle() const {
    return ContextDrag::cut(m_log.content, 60);
}

QString TimelineEntryView::dragChipText() const {
    return ContextDrag::cut(m_log.content, 40);
}

// Takes the width of the whole row: 400 gives 400 - 102 - 8 = 290. The floor of 40 keeps the
// wrapping width positive in a very narrow row, where the content may then run past the edge.
int TimelineEntryView::contentWidth(int width) const {
    return std::max(40, width - kContentX - kRightPad);
}

// Expects the content width, not the row's. The cache is keyed on that width alone, which is
// enough because the text and the look stay the same after construction; code that changes either
// must also reset m_layoutWidth.
void TimelineEntryView::layoutText(int width) const {
    if (width == m_layoutWidth)
        return;
    m_layoutWidth = width;
    m_layoutHeight = 0;
    if (m_text.rest.isEmpty())
        return;
    m_layout.setText(m_text.rest);
    m_layout.setFont(m_look->body);
    // Kept shaped, so that painting the row again only draws the glyphs.
    m_layout.setCacheEnabled(true);
    QTextOption option;
    // A word longer than the line is broken inside rather than left running over the right edge.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_layout.setTextOption(option);
    m_layout.beginLayout();
    qreal y = 0;
    // A QTextLine's height leaves out the font's leading by default, so it is added by hand
    // between lines.
    const qreal leading = QFontMetricsF(m_look->body).leading();
    while (true) {
        QTextLine line = m_layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height() + leading;
    }
    m_layout.endLayout();
    m_layoutHeight = y;
}

int TimelineEntryView::textHeight(int width) const {
    layoutText(contentWidth(width));
    // Rounded up, so that a height of 40.2 reserves 41 and the last line keeps its lower edge.
    return int(std::ceil(m_layoutHeight));
}

// Repeats the wrapping of paintEvent without drawing. With 290 available, source chips of 52 and
// 60 share a row and a tag then opens a second one; at a chip height of 18 that makes 2 * 18 + 4 =
// 40.
int TimelineEntryView::chipsHeight(int width) const {
    if (m_chips.empty())
        return 0;
    const QFontMetrics chipFm(m_look->chip);
    const QFontMetrics tagFm(m_look->tag);
    const int chipH = std::max(chipFm.height(), tagFm.height()) + 2 * kChipPadY;
    const int avail = contentWidth(width);
    int x = 0;
    int rows = 1;
    bool tagsStarted = false;
    for (const Chip& c : m_chips) {
        // The tags start a row of their own under the source chips.
        if (c.glyph == 0 && !tagsStarted) {
            tagsStarted = true;
            if (x > 0) {
                ++rows;
                x = 0;
            }
        }
        const int w = c.width;
        // A chip wider than the whole row stays where it is when it comes first; without the x > 0
        // test it would leave an empty row above it.
        if (x > 0 && x + w > avail) {
            ++rows;
            x = 0;
        }
        x += w + kChipSpacing;
    }
    return rows * chipH + (rows - 1) * kChipSpacing;
}

// Adds up the parts from top to bottom, with a gap only between parts that are there. Text of 40
// and a link card of 36 without chips give 40 + 6 + 36 = 82, then 96 with the entry gap, or 104
// for the last entry of a day.
int TimelineEntryView::heightForWidth(int width) const {
    int h = textHeight(width);
    if (m_media) {
        if (h > 0)
            h += kMediaGap;
        h += m_media->sizeFor(contentWidth(width)).height();
    }
    if (const int chips = chipsHeight(width); chips > 0)
        h += (h > 0 ? kChipsGap : 0) + chips;
    // An entry with little or no content must still be tall enough for its disc and its time.
    h = std::max(h, std::max(kDisc, QFontMetrics(m_look->time).height()));
    return h + kEntryGap + (m_lastOfDay ? kDayGap : 0);
}

int TimelineEntryView::estimateHeight(const ProgressLog& log, const TimelineText& text, bool lastOfDay,
                                      int width, const TimelineLook& look) {
    const QFontMetrics fm(look.body);
    const int avail = std::max(40, width - kContentX - kRightPad);
    int h = 0;
    if (!text.rest.isEmpty()) {
        // Guesses the lines from the average character width: 290 available at 7 per character
        // gives 41 per line, so 100 characters take 3 lines, and each line break in the text adds
        // one more.
        const int perLine = std::max(1, avail / std::max(1, fm.averageCharWidth()));
        const int lines =
            int((text.rest.size() + perLine - 1) / perLine) + int(text.rest.count(QLatin1Char('\n')));
        h = lines * fm.lineSpacing();
    }
    if (text.url)
        h += (h > 0 ? kMediaGap : 0) +
             TimelineMediaBlock::estimateHeight(TimelineLinks::mediaKindFor(*text.url));
    // Chips count as a single row here, however many rows the real layout needs.
    const bool chips = log.planId || log.taskId || !visibleTags(log.tags).isEmpty();
    if (chips)
        h += (h > 0 ? kChipsGap : 0) + QFontMetrics(look.chip).height() + 2 * kChipPadY;
    h = std::max(h, kDisc);
    return h + kEntryGap + (lastOfDay ? kDayGap : 0);
}

QSize TimelineEntryView::sizeHint() const {
    const int w = width() > 0 ? width() : 400;
    return {w, heightForWidth(w)};
}

void TimelineEntryView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeMedia();
}

// Uses the same offsets as heightForWidth: below text 40 high the preview starts at y = 46, and
// without text at 0. Runs on each resize, since both the text height and the preview's size depend
// on the width.
void TimelineEntryView::placeMedia() {
    if (!m_media)
        return;
    const int y = textHeight(width());
    const QSize size = m_media->sizeFor(contentWidth(width()));
    m_media->setGeometry(kContentX, y + (y > 0 ? kMediaGap : 0), size.width(), size.height());
}

bool TimelineEntryView::event(QEvent* event) {
    // The preview asked for another size (its picture arrived): the entry asks its list.
    if (event->type() == QEvent::LayoutRequest) {
        // The preview's updateGeometry() in loaded() is what leads here. It gets its new rectangle
        // first, as painting reads the chips' position from that geometry; updateGeometry() then
        // passes the changed height on to whatever lays out this row.
        placeMedia();
        updateGeometry();
        update();
    }
    return QWidget::event(event);
}

void TimelineEntryView::paintEvent(QPaintEvent*) {
    const TimelineLook& look = *m_look;
    const LogTypeStyle style = LogTypeStyle::of(m_log.type);
    // The time's layout stands for the whole set: once it exists, the type glyph and all chip
    // lines count as shaped too. Changing a chip's label later would need this reset.
    if (!m_timeLine.layout) {
        m_timeLine = TimelineLine::laid(m_time, look.time);
        m_glyphLine = TimelineLine::laid(MaterialIcons::glyph(style.glyph), look.glyph);
        for (Chip& c : m_chips) {
            if (c.glyph)
                c.glyphLine = TimelineLine::laid(MaterialIcons::glyph(c.glyph), look.chipGlyph);
            c.labelLine = TimelineLine::laid(c.label, c.glyph ? look.chip : look.tag);
        }
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal ratio = devicePixelRatioF();

    // The time, right-aligned in its column, and the connector lines of the day.
    const int timeH = QFontMetrics(look.time).height();
    p.setPen(look.muted);
    m_timeLine.draw(p, QRect(0, 4, kTimeW, timeH), Qt::AlignRight | Qt::AlignVCenter);
    // The last entry of a day has no connectors, so the lines end with the day.
    if (!m_lastOfDay) {
        QColor line = look.outline;
        line.setAlphaF(0.3);
        const int timeBottom = 4 + timeH + 4;
        // Both lines run to the widget's bottom, through the entry gap that heightForWidth adds.
        // One sits at the right edge of the time column (x = 59), the other under the middle of
        // the disc (x = 80).
        p.fillRect(QRect(kTimeW - 1, timeBottom, 1, height() - timeBottom), line);
        p.fillRect(QRect(kTimeW + kGapAfterTime + kDisc / 2, kDisc + 2, 1, height() - kDisc - 2), line);
    }
    // The type's glyph in its disc.
    QColor disc = style.color;
    disc.setAlphaF(0.13);
    const QRectF discRect(kTimeW + kGapAfterTime, 0, kDisc, kDisc);
    p.drawImage(discRect.topLeft(), timelineShape(QSize(kDisc, kDisc), kDisc / 2.0, disc, QColor(), ratio));
    p.setPen(style.color);
    m_glyphLine.draw(p, discRect, Qt::AlignCenter);

    // The text.
    int y = 0;
    if (!m_text.rest.isEmpty()) {
        // Normally returns at once, but heightForWidth may have been asked about another width
        // since the last paint, which leaves the shared layout wrapped for that one.
        layoutText(contentWidth(width()));
        p.setPen(look.onBg);
        m_layout.draw(&p, QPointF(kContentX, 2));
        y = int(std::ceil(m_layoutHeight));
    }
    // QRect::bottom() is the last row inside the rectangle, hence the + 1: a preview at y = 46 and
    // 36 high has its bottom at 81, and the chips count from 82.
    if (m_media)
        y = m_media->geometry().bottom() + 1;

    // Source chips, then the tags in a row of their own.
    if (!m_chips.empty()) {
        const int chipH =
            std::max(QFontMetrics(look.chip).height(), QFontMetrics(look.tag).height()) + 2 * kChipPadY;
        const int avail = contentWidth(width());
        int x = 0;
        y += y > 0 ? kChipsGap : 0;
        bool tagsStarted = false;
        // Breaks rows by the same tests as chipsHeight; a change to one without the other makes
        // the drawn chips miss the reserved height.
        for (const Chip& c : m_chips) {
            if (c.glyph == 0 && !tagsStarted) {
                tagsStarted = true;
                if (x > 0) {
                    x = 0;
                    y += chipH + kChipSpacing;
                }
            }
            const int w = c.width;
            if (x > 0 && x + w > avail) {
                x = 0;
                y += chipH + kChipSpacing;
            }
            if (c.glyph) {
                QColor fill = c.color;
                fill.setAlphaF(0.12);
                QColor border = c.color;
                border.setAlphaF(0.3);
                p.drawImage(QPoint(kContentX + x, y), timelineShape(QSize(w, chipH), 6, fill, border, ratio));
                p.setPen(c.color);
                c.glyphLine.draw(p, QRect(kContentX + x + kChipPadX, y, 12, chipH), Qt::AlignCenter);
                p.setPen(c.ink);
                // The 15 is the glyph's 12 and the gap of 3 counted in the chip's width.
                c.labelLine.draw(p, QRect(kContentX + x + kChipPadX + 15, y, w, chipH),
                                 Qt::AlignVCenter | Qt::AlignLeft);
            } else {
                p.drawImage(QPoint(kContentX + x, y),
                            timelineShape(QSize(w, chipH), 6, look.surfaceHighest, QColor(), ratio));
                p.setPen(look.muted);
                c.labelLine.draw(p, QRect(kContentX + x + kChipPadX, y, w, chipH),
                                 Qt::AlignVCenter | Qt::AlignLeft);
            }
            x += w + kChipSpacing;
        }
    }
}

void TimelineEntryView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        m_pressAt = event->position().toPoint();
    }
    QWidget::mousePressEvent(event);
    // QWidget's handler ignores the event, which would pass the press to the parent and leave this
    // row without the moves and the release that follow.
    event->accept();
}

void TimelineEntryView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    // The preview lets mouse events through to the row, so the hand cursor over it has to be set
    // here.
    setCursor(m_media && m_media->geometry().contains(at) ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (m_pressed && (event->buttons() & Qt::LeftButton) &&
        (at - m_pressAt).manhattanLength() >= QApplication::startDragDistance()) {
        // Cleared before the drag starts, so that a later move cannot start a second drag and a
        // release is not taken for a click.
        m_pressed = false;
        startDrag();
    }
}

void TimelineEntryView::mouseReleaseEvent(QMouseEvent* event) {
    // Read before m_pressed is cleared. After a drag has started it is already false, so the
    // address is not opened.
    const bool click = m_pressed && event->button() == Qt::LeftButton;
    m_pressed = false;
    if (click && m_media && m_media->geometry().contains(event->position().toPoint()))
        TimelineMediaBlock::open(m_media->url());
}

void TimelineEntryView::startDrag() {
    // The row stays in place, faded, while it is dragged.
    auto* fade = new QGraphicsOpacityEffect(this);
    fade->setOpacity(0.4);
    setGraphicsEffect(fade);
    m_dragging = true;
    // The row may be deleted before run() returns; the guard is then null and no member may be
    // touched.
    QPointer<TimelineEntryView> self(this);
    ContextDrag::run(this, ProjectContextRef(QStringLiteral("LOG"), m_log.logId, dragTitle()), kReceipt,
                     dragChipText(), m_look->dark);
    if (!self)
        return;
    m_dragging = false;
    // The widget owns its effect, so setting null deletes the fade and brings back full opacity.
    setGraphicsEffect(nullptr);
}

} // namespace ks::inline timeline

#include "moc_timeline_entry_view.cpp"
