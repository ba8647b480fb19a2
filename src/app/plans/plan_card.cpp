/*
 * Shows one plan as a card that can be clicked open, dragged as context or deleted. The card
 * paints its frame from a cached picture and stacks a body, an optional execution section and
 * either an approval bar (proposals) or a footer. The body lays its texts out once per width;
 * height requests, badge placement and painting all read that one layout, so they agree. Mouse
 * presses, moves and releases are judged by the card itself, which tells a click from a drag.
 * Deleting runs as a coroutine that may outlive the card.
 */
#include "plans/plan_card.h"

#include "models/project_context_ref.h"
#include "plans/plan_approval_bar.h"
#include "plans/plan_badges.h"
#include "plans/plan_commands.h"
#include "plans/plan_dialogs.h"
#include "plans/plan_look.h"
#include "project_state/project_cubit.h"
#include "shared/icon_glyphs.h"
#include "theme/app_theme.h"
#include "theme/fixed_colours.h"
#include "theme/named_hue.h"
#include "ui/glyph_label.h"
#include "ui/icon_button.h"
#include "ui/laid_text.h"
#include "workspace/context_drag.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QTextLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <qdrawutil.h>

namespace ks::inline plans {

namespace {

constexpr char16_t kCheckFilled = IconGlyph::checkCircle;
constexpr char16_t kPlanCardCheck = IconGlyph::check;
constexpr char16_t kReceipt = IconGlyph::receipt;
constexpr char16_t kExpand = IconGlyph::fullscreen; // open_in_full-like: fullscreen
constexpr char16_t kDelete = IconGlyph::deleteIcon;
constexpr char16_t kMap = IconGlyph::map;
constexpr int kShownObjectives = 5;
constexpr int kCardDescriptionLines = 4;
constexpr int kCardGap = 6;
constexpr int kCardNumberSize = 20;

using CardText = LaidText;

// Wrapped text cut after a number of lines, the last one ending in an ellipsis.
QString cutToCardLines(const QString& full, const QFont& font, int width, int lines,
                       const QTextLayout& laid) {
    // The layout passed in must be that of the full text, as its line starts are used as positions
    // in the string, and lines must be at least 1.
    if (laid.lineCount() <= lines)
        return full;
    // Everything from the start of the last allowed line on is squeezed into one line, with line
    // breaks turned into spaces, and then elided to the width. The ellipsis added beforehand keeps
    // the mark even if that squeezed rest happens to fit.
    const int lastStart = laid.lineAt(lines - 1).textStart();
    const QString tail = full.mid(lastStart).simplified();
    return full.left(lastStart) +
           QFontMetrics(font).elidedText(tail + QStringLiteral("…"), Qt::ElideRight, width);
}

// Room around the card's frame for its shadow, drawn by the card itself (within its padding).
const QMargins kShadowRoom(2, 1, 2, 3);
// The corners of the frame's picture, kept as they are when it is stretched to a card's size.
constexpr int kCardFrameCorner = 24;

// The frame of a card with its soft shadow below: rings of the frame's shape, fainter as they
// spread.
void paintCardFrame(QPainter& painter, const QRectF& area, const QColor& fill, const QColor& border,
                    double borderWidth, bool dark) {
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = area.marginsRemoved(QMarginsF(kShadowRoom));
    // The strength is divided by ring + 1, so in light mode the rings get 7, 9 and 14 from the
    // outermost in. They overlap, which makes the shadow densest next to the frame.
    const int strength = dark ? 90 : 28;
    painter.setPen(Qt::NoPen);
    for (int ring = 3; ring >= 1; --ring) {
        painter.setBrush(shade(strength / (ring + 1)));
        // Ring 3 reaches 2.1 pixels beyond the frame and ring 1 only 0.7; the extra 1.5 downwards
        // puts most of the shadow below the card. The radius grows with the spread to keep the
        // corners parallel.
        const double spread = ring * 0.7;
        painter.drawRoundedRect(frame.adjusted(-spread, -spread + 1.5, spread, spread + 1.5), 10 + spread,
                                10 + spread);
    }
    // Half the pen's width goes inwards on each side, so the border's outer edge lies on the frame
    // instead of past it. It is drawn last and covers the middle of the rings.
    const double half = borderWidth / 2;
    painter.setPen(QPen(border, borderWidth));
    painter.setBrush(fill);
    painter.drawRoundedRect(frame.adjusted(half, half, -half, -half), 10, 10);
}

// The frame drawn once per look at the size of its corners and a pixel between: a card of any
// size shows it with the middle stretched, which is the same all along each edge. Filling
// rounded shapes across the whole card for every card painted cost more than its texts.
QPixmap cardFrame(const QColor& fill, const QColor& border, double borderWidth, bool dark, double ratio) {
    // Every input that changes the picture must be in the key, the pixel ratio included, or a card
    // could be given the frame of another look or screen.
    const QString key = QStringLiteral("ks-plan-card-frame:%1:%2:%3:%4:%5")
                            .arg(fill.rgba())
                            .arg(border.rgba())
                            .arg(borderWidth)
                            .arg(dark)
                            .arg(ratio);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    // Two corners of 24 and one pixel to stretch make 49 logical pixels; at a ratio of 2 the
    // pixmap holds 98 by 98 real ones.
    const int side = 2 * kCardFrameCorner + 1;
    pixmap = QPixmap(QSize(side, side) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap has undefined contents, and the area outside the rounded frame must stay
    // see-through.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintCardFrame(painter, QRectF(0, 0, side, side), fill, border, borderWidth, dark);
    // Painting ends before the pixmap is handed to the cache, which shares its data.
    painter.end();
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

} // namespace

// The card's upper part (number, title, badges, description, objectives) as one widget that
// draws its texts: they are laid out once per width and drawn from that layout, and the height
// the board asks for comes from the same layout. Only the badges are widgets of their own.
class PlanCardBody : public QWidget {
public:
    // Takes all it needs out of the plan, so the plan need not outlive the call. Nothing is laid
    // out here: the first request for a height or a paint does that.
    PlanCardBody(const ProjectPlan& plan, int number, bool dark, QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("planCardBody"));
        setCursor(Qt::PointingHandCursor);
        m_completed = plan.status == QLatin1String("completed");
        m_number = number;
        m_primary = AppTheme::primary(dark);
        // The same colour and the same 0.15 tint fill the number's circle in paintEvent(), so the
        // values belong together.
        m_numberInk = AppTheme::chipInk(m_primary, 0.15, AppTheme::noteCardColor(plan.projectPlanId, dark));
        m_green = hueColor(Hue::green);
        const QColor text = AppTheme::noteText(dark);
        m_muted = AppTheme::noteMutedText(dark);
        m_titleColor = plan.status == QLatin1String("archived") ? m_muted : text;
        m_objectiveColor = m_completed ? m_muted : text;
        const QFont base = font();
        m_titleFont = PlanLook::sized(base, 10, QFont::Bold);
        m_descFont = PlanLook::sized(base, 9);
        m_objectiveFont = PlanLook::sized(base, 8.5);
        m_objectiveFont.setStrikeOut(m_completed);
        m_moreFont = PlanLook::sized(base, 8);
        m_numberFont = PlanLook::sized(base, 8, QFont::Bold);
        m_title = plan.title;
        m_description = plan.description.value_or(QString()).trimmed();
        // With seven objectives, five are kept and the line below them reads "+2 more…"; with five
        // or fewer there is no such line.
        for (int i = 0; i < std::min<int>(kShownObjectives, plan.objectives.size()); ++i)
            m_objectives << plan.objectives.at(i);
        if (plan.objectives.size() > kShownObjectives)
            m_more = QStringLiteral("+%1 more…").arg(plan.objectives.size() - kShownObjectives);
        // Both badges must exist before the accessible name is put together, which reads their
        // texts, and before any size request, which reads their size hints.
        m_priority = new PriorityBadge(plan.priority, this);
        m_status = new PlanStatusBadge(plan.status, this);
        QStringList spoken{plan.title, m_status->text()};
        if (m_priority->isShown())
            spoken << m_priority->text();
        // The title, description and objectives are only painted, so assistive tools learn of them
        // through this name and the description below.
        setAccessibleName(spoken.join(QStringLiteral(", ")));
        QStringList described;
        if (!m_description.isEmpty())
            described << m_description;
        described << m_objectives;
        if (!m_more.isEmpty())
            described << m_more;
        setAccessibleDescription(described.join(QLatin1Char('\n')));
    }

    // Going from one positive number to another moves nothing, as the layout only depends on
    // whether there is a number; a repaint is enough.
    void setNumber(int number) {
        m_number = number;
        update();
    }
    PriorityBadge* priority() const { return m_priority; }
    // Once laid out, gives the lines as shown, elided where they were too long; before that, the
    // objectives in full.
    QStringList objectiveLines() const { return m_laid.width > 0 ? m_laid.objectives : m_objectives; }
    QString moreLine() const { return m_more; }
    int layouts() const { return m_layouts; }

    bool hasHeightForWidth() const override { return true; }
    // Only one layout is kept, so asking for another width replaces it, and the next paint at the
    // old width lays out again.
    int heightForWidth(int width) const override { return laidOut(width).height; }
    // The height at the width last laid out: asking for it lays nothing out again (the board
    // asks the height for the width it gives).
    QSize sizeHint() const override {
        if (m_laid.width > 0)
            return QSize(m_laid.width, m_laid.height);
        // Not laid out yet: a guess, as the board measures by the width it gives.
        return QSize(256, fontMetrics().lineSpacing() * (3 + int(m_objectives.size())));
    }
    // Narrow, the badges go below the title: the card needs room for its widest badge only.
    QSize minimumSizeHint() const override {
        int widest = m_status->sizeHint().width();
        if (m_priority->isShown())
            widest = std::max(widest, m_priority->sizeHint().width());
        return QSize(lead() + widest, kCardNumberSize);
    }
    // The place of the title's laid-out text, in the body's own coordinates.
    QRect titleRect() const {
        const Layout& l = laidOut(width());
        return QRect(l.titleX, 0, l.title.width, l.title.height);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // The badges are child widgets, so they have to be moved by hand to where the layout left
        // room for them. An unknown priority has no place and keeps its zero size.
        const Layout& l = laidOut(width());
        m_status->setGeometry(l.status);
        if (m_priority->isShown())
            m_priority->setGeometry(l.priority);
    }

    void paintEvent(QPaintEvent*) override {
        // Normally the layout already made for this width in resizeEvent() or heightForWidth(), so
        // painting measures no text again.
        const Layout& l = laidOut(width());
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (m_number > 0) {
            const QRectF circle(0, 0, kCardNumberSize, kCardNumberSize);
            painter.setPen(Qt::NoPen);
            painter.setBrush(AppTheme::withAlpha(m_primary, 0.15));
            painter.drawEllipse(circle);
            painter.setPen(m_numberInk);
            painter.setFont(m_numberFont);
            painter.drawText(circle, Qt::AlignCenter, QString::number(m_number));
        }
        if (m_completed) {
            painter.setPen(m_green);
            painter.setFont(glyphFont(16));
            // The 16 pixels are the width that lead() sets aside for the mark, and 20 is the
            // height of the number's circle beside it.
            painter.drawText(QRect(l.checkX, 0, 16, 20), Qt::AlignLeft | Qt::AlignTop,
                             QString(QChar(kCheckFilled)));
        }
        painter.setPen(m_titleColor);
        l.title.draw(painter, QPointF(l.titleX, 0));
        // Only texts made in laidOut() have a layout to draw; an empty description is skipped
        // there and so here.
        if (l.description.layout) {
            painter.setPen(m_muted);
            l.description.draw(painter, QPointF(0, l.descriptionY));
        }
        for (int i = 0; i < l.objectiveRows.size(); ++i) {
            const int y = l.objectiveRows.at(i);
            const CardText& line = l.objectiveText.at(size_t(i));
            if (m_completed) {
                painter.setPen(m_green);
                painter.setFont(glyphFont(12));
                painter.drawText(QRect(0, y, l.markerWidth, l.objectiveRow), Qt::AlignLeft | Qt::AlignVCenter,
                                 QString(QChar(kPlanCardCheck)));
            } else {
                painter.setPen(Qt::NoPen);
                painter.setBrush(m_muted);
                // The dot is 5 pixels high and centred in the row: in a row of 17 it starts 6
                // pixels down.
                painter.drawRoundedRect(QRectF(0, y + (l.objectiveRow - 5) / 2.0, 5, 5), 2, 2);
            }
            painter.setPen(m_objectiveColor);
            line.draw(painter, QPointF(l.markerWidth + kCardGap, y + (l.objectiveRow - line.height) / 2.0));
        }
        if (l.more.layout) {
            painter.setPen(m_muted);
            l.more.draw(painter, QPointF(0, l.moreY));
        }
    }

private:
    // Everything painting and placing need for one width. The -1 marks a body never laid out and
    // cannot match a request, as laidOut() raises widths to at least 1.
    struct Layout {
        int width = -1;
        int height = 0;
        int checkX = 0;
        int titleX = 0;
        CardText title;
        QRect status;
        QRect priority;
        CardText description;
        int descriptionY = 0;
        int markerWidth = 5;
        int objectiveRow = 0;
        // Runs parallel to objectiveText and objectives: entry i of each belongs to the same line,
        // and this one holds its top.
        QList<int> objectiveRows;
        std::vector<CardText> objectiveText;
        QStringList objectives;
        CardText more;
        int moreY = 0;
    };

    // Where the title starts: after a number and a completed mark that is 20 + 6 + 16 + 6 = 48,
    // with neither it is 0. It must follow the same order as the drawing in paintEvent().
    int lead() const {
        int x = m_number > 0 ? kCardNumberSize + kCardGap : 0;
        if (m_completed)
            x += 16 + kCardGap;
        return x;
    }
    // Each badge counts with one gap, which covers the space between the badges and the one
    // between them and the title.
    int badgesWidth() const {
        int w = m_status->sizeHint().width() + kCardGap;
        if (m_priority->isShown())
            w += m_priority->sizeHint().width() + kCardGap;
        return w;
    }

    // The layout at a width: made when the width differs from the last one, else kept.
    const Layout& laidOut(int width) const {
        width = std::max(1, width);
        if (m_laid.width == width)
            return m_laid;
        // Counts real layouts only, not the requests answered from the kept one.
        ++m_layouts;
        Layout l;
        l.width = width;
        l.checkX = m_number > 0 ? kCardNumberSize + kCardGap : 0;
        l.titleX = lead();
        // Badges sit at the top right, the status last, unless they would leave the title too
        // narrow a column: then they go whole on their own row below it, in the same order.
        const QSize status = m_status->sizeHint();
        // A default QSize has a height of -1, so without a shown priority the row takes the status
        // badge's height.
        const QSize priority = m_priority->isShown() ? m_priority->sizeHint() : QSize();
        const int badgesRow = std::max(status.height(), priority.height());
        // With a lead of 26 and badges of 142 in all, a width of 256 leaves 88 for the title,
        // under the 89 asked for, so the badges go below. At 300 the title gets 132 against 105,
        // and they stay beside it.
        const bool below = width - l.titleX - badgesWidth() < width * 35 / 100;
        int headerHeight = m_number > 0 ? kCardNumberSize : 0;
        if (!below) {
            int right = width;
            // Placed from the right edge inwards: the status first, then the priority to its left,
            // and the title takes what is left, though never less than 20.
            l.status = QRect(right - status.width(), 0, status.width(), status.height());
            right = l.status.left() - kCardGap;
            if (m_priority->isShown()) {
                l.priority = QRect(right - priority.width(), 0, priority.width(), priority.height());
                right = l.priority.left() - kCardGap;
            }
            l.title.make(m_title, m_titleFont, std::max(20, right - l.titleX));
            headerHeight = std::max({headerHeight, badgesRow, l.title.height});
        } else {
            l.title.make(m_title, m_titleFont, std::max(20, width - l.titleX));
            int y = std::max(headerHeight, l.title.height) + kCardGap / 2;
            int x = l.titleX;
            if (m_priority->isShown()) {
                l.priority = QRect(QPoint(x, y), priority);
                // QRect::right() is the last pixel inside, hence the 1 before the gap: a badge 70
                // wide at 26 ends at 95 and the next one starts at 102.
                x = l.priority.right() + 1 + kCardGap;
            }
            // The status gets a further row only if a priority already stands before it and both
            // do not fit: at x 102 and 60 wide it would end at 162, too far for a width of 160.
            // Alone, it would gain nothing by moving down.
            if (x > l.titleX && x + status.width() > width) {
                x = l.titleX;
                y += badgesRow + kCardGap / 2;
            }
            l.status = QRect(QPoint(x, y), status);
            headerHeight = y + badgesRow;
        }
        // From here each part adds its gap before itself, so a missing part leaves no empty space
        // and the height ends with the last part.
        int y = headerHeight;
        if (!m_description.isEmpty()) {
            l.description.make(m_description, m_descFont, width);
            if (l.description.lines > kCardDescriptionLines) {
                // The cut reads the lines of the first layout, so it has to be finished before
                // make() replaces that layout with the shortened text's.
                const QString cut = cutToCardLines(m_description, m_descFont, width, kCardDescriptionLines,
                                                   *l.description.layout);
                l.description.make(cut, m_descFont, width);
            }
            y += kCardGap;
            l.descriptionY = y;
            y += l.description.height;
        }
        if (!m_objectives.isEmpty()) {
            const QFontMetrics marker(glyphFont(12));
            l.markerWidth = m_completed ? marker.horizontalAdvance(QChar(kPlanCardCheck)) : 5;
            const QFontMetrics metrics(m_objectiveFont);
            // The row is as high as the taller of text and marker, so neither is clipped and both
            // can be centred in it.
            l.objectiveRow = std::max(metrics.height(), m_completed ? marker.height() : 5);
            const int textWidth = std::max(10, width - l.markerWidth - kCardGap);
            for (const QString& objective : m_objectives) {
                // Cut only the lines that do not fit, and lay out only what is shown.
                const QString first = objective.section(QLatin1Char('\n'), 0, 0);
                CardText line;
                line.make(first, m_objectiveFont, 0);
                QString shown = first;
                // With the dot as marker, a width of 256 leaves 256 - 5 - 6 = 245 for the text.
                // Only a longer line is elided and made a second time.
                if (line.width > textWidth) {
                    shown = metrics.elidedText(first, Qt::ElideRight, textWidth);
                    line.make(shown, m_objectiveFont, 0);
                }
                l.objectives << shown;
                l.objectiveText.push_back(std::move(line));
                y += kCardGap;
                l.objectiveRows << y;
                y += l.objectiveRow;
            }
        }
        if (!m_more.isEmpty()) {
            l.more.make(m_more, m_moreFont, 0);
            y += kCardGap;
            l.moreY = y;
            y += l.more.height;
        }
        l.height = y;
        // The caller's reference is to this kept layout, so it holds good until a different width
        // is asked for.
        m_laid = std::move(l);
        return m_laid;
    }

    bool m_completed = false;
    int m_number = 0;
    QColor m_primary;
    QColor m_numberInk;
    QColor m_green;
    QColor m_muted;
    QColor m_titleColor;
    QColor m_objectiveColor;
    QFont m_titleFont;
    QFont m_descFont;
    QFont m_objectiveFont;
    QFont m_moreFont;
    QFont m_numberFont;
    QString m_title;
    QString m_description;
    QStringList m_objectives;
    QString m_more;
    PriorityBadge* m_priority;
    PlanStatusBadge* m_status;
    // Mutable because the const size functions fill it on demand.
    mutable Layout m_laid;
    mutable int m_layouts = 0;
};

// The foot of a plan that is no proposal: when it was made, its log count, and its buttons.
// The texts and marks are drawn; only the delete button is a widget.
class PlanCardFooter : public QWidget {
public:
    PlanCardFooter(const ProjectPlan& plan, int logCount, bool dark, QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("planFooter"));
        m_muted = AppTheme::noteMutedText(dark);
        m_teal = hueColor(Hue::teal);
        // The tint of 0.12 is the one the chip's box is filled with in paintEvent().
        m_tealInk = AppTheme::chipInk(m_teal, 0.12, AppTheme::noteCardColor(plan.projectPlanId, dark));
        const QFont base = font();
        m_timeFont = PlanLook::sized(base, 8);
        m_chipFont = PlanLook::sized(base, 8, QFont::DemiBold);
        if (plan.createdAt) {
            // The month name is always English whatever the system's language, while the time is
            // converted to the user's zone. A plan without a creation time leaves the text empty
            // and gets no layout.
            m_time = QLocale(QLocale::English, QLocale::UnitedStates)
                         .toString(plan.createdAt->toLocalTime(), QStringLiteral("MMM d, HH:mm:ss"));
            m_timeText.make(m_time, m_timeFont, 0);
        }
        if (logCount > 0) {
            m_chip = PlanLook::logCountText(logCount);
            m_chipText.make(m_chip, m_chipFont, 0);
        }
        m_remove = new IconButton(kDelete, QStringLiteral("Delete plan"), this);
        m_remove->setObjectName(QStringLiteral("deletePlan"));
        m_remove->setColors(m_muted, QColor(), 16);
        // The mark that says a tap opens the plan is drawn below; this bare widget over it only
        // shows the hand and lets the press and release through to the card, which opens the plan.
        m_expand = new QWidget(this);
        m_expand->setObjectName(QStringLiteral("planExpand"));
        m_expand->setCursor(Qt::PointingHandCursor);
        QStringList spoken;
        if (!m_time.isEmpty())
            spoken << m_time;
        if (!m_chip.isEmpty())
            spoken << m_chip;
        setAccessibleName(spoken.join(QStringLiteral(", ")));
        const QFontMetrics icons(glyphFont(14));
        // The tallest of button, time, chip and icon sets the height once; the 2 gives the chip a
        // pixel above and below its text. None of these texts change later.
        m_height = std::max(
            {m_remove->sizeHint().height(), m_timeText.height, m_chipText.height + 2, icons.height()});
        setFixedHeight(m_height);
    }
    IconButton* removeButton() const { return m_remove; }
    QWidget* expandMark() const { return m_expand; }
    QString time() const { return m_time; }
    QString chip() const { return m_chip; }
    QSize sizeHint() const override { return QSize(256, m_height); }
    QSize minimumSizeHint() const override { return QSize(m_remove->sizeHint().width() + 20, m_height); }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        const QSize button = m_remove->sizeHint();
        m_remove->setGeometry(width() - button.width(), (height() - button.height()) / 2, button.width(),
                              button.height());
        const int glyphWidth = QFontMetrics(glyphFont(14)).horizontalAdvance(QChar(kExpand));
        // Placed from the delete button's position, so the button's geometry has to be set first.
        m_expand->setGeometry(m_remove->x() - kCardGap - glyphWidth, 0, glyphWidth, height());
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const int mid = height() / 2;
        int x = 0;
        if (m_timeText.layout) {
            painter.setPen(m_muted);
            m_timeText.draw(painter, QPointF(0, mid - m_timeText.height / 2.0));
            x += m_timeText.width + kCardGap;
        }
        if (m_chipText.layout) {
            const QFont icons = glyphFont(11);
            const int glyphWidth = QFontMetrics(icons).horizontalAdvance(QChar(kReceipt));
            const int textWidth = m_chipText.width;
            // From the left: 4 of padding, the glyph, 3 between, the text, 6 of padding. A glyph
            // 11 wide and a text of 30 give a box of 54. Without a time the box starts at 0.
            const QRectF box(x, mid - (m_chipText.height + 2) / 2.0, 4 + glyphWidth + 3 + textWidth + 6,
                             m_chipText.height + 2);
            painter.setPen(Qt::NoPen);
            painter.setBrush(AppTheme::withAlpha(m_teal, 0.12));
            painter.drawRoundedRect(box, 4, 4);
            painter.setPen(m_tealInk);
            painter.setFont(icons);
            painter.drawText(QRectF(box.left() + 4, box.top(), glyphWidth, box.height()),
                             Qt::AlignLeft | Qt::AlignVCenter, QString(QChar(kReceipt)));
            m_chipText.draw(painter, QPointF(box.left() + 4 + glyphWidth + 3, box.top() + 1));
        }
        // The mark that says a tap opens the plan, left of the delete button.
        painter.setPen(m_muted);
        painter.setFont(glyphFont(14));
        // Drawn into the bare widget's rectangle, so the visible mark and the area that reacts to
        // a click are the same.
        painter.drawText(m_expand->geometry(), Qt::AlignCenter, QString(QChar(kExpand)));
    }

private:
    QColor m_muted;
    QColor m_teal;
    QColor m_tealInk;
    QFont m_timeFont;
    QFont m_chipFont;
    QString m_time;
    QString m_chip;
    CardText m_timeText;
    CardText m_chipText;
    IconButton* m_remove;
    QWidget* m_expand;
    int m_height = 0;
};

QString PlanCard::dragChipText(const QString& title) {
    return ContextDrag::cut(title, 40);
}

PlanCard::~PlanCard() = default;

PlanCard::PlanCard(Inputs inputs, QWidget* parent) : QFrame(parent), m_in(std::move(inputs)) {
    setObjectName(QStringLiteral("planCard"));
    // Read from m_in because the parameter has been moved from; the reference stays good as long
    // as the card does.
    const ProjectPlan& plan = m_in.plan;
    const bool dark = m_in.dark;
    const bool completed = plan.status == QLatin1String("completed");
    const bool proposed = plan.status == QLatin1String(PlanLook::kProposed);
    QColor border = AppTheme::noteBorderColor(plan.projectPlanId, dark);
    double borderWidth = 0.8;
    if (completed) {
        border = hueColor(Hue::green);
        borderWidth = 1.0;
    } else if (proposed) {
        border = PlanLook::proposalColor();
        borderWidth = 1.0;
    }
    m_fill = AppTheme::noteCardColor(plan.projectPlanId, dark);
    m_border = border;
    m_borderWidth = borderWidth;
    setAccessibleName(plan.title);

    auto* column = new QVBoxLayout(this);
    // The frame lies inside the shadow's room: the content keeps its place and width.
    column->setContentsMargins(QMargins(12, 10, 12, 10));
    column->setSpacing(8);
    m_body = new PlanCardBody(plan, m_in.number, dark, this);
    column->addWidget(m_body);

    m_execution = new PlanExecutionSection(plan, m_in.chat, dark, m_in.openTaskMonitor, this);
    // An execution section with nothing to show is left out of the column, so it adds no spacing
    // between body and foot.
    if (m_execution->shows() != PlanExecutionSection::Shows::Nothing)
        column->addWidget(m_execution);

    if (proposed) {
        // A proposal is decided without a dialog here (the false) and gets no footer, thus no
        // delete button, time or log chip. The functions below that read the footer test for it
        // for this reason.
        m_approval =
            new PlanApprovalBar(m_in.projects, m_in.projectId, plan.projectPlanId, plan.title, false, this);
        column->addWidget(m_approval);
        return;
    }
    m_footer = new PlanCardFooter(plan, m_in.logCount, dark, this);
    // The task returned is dropped: a QCoro coroutine starts at once and runs on without its
    // handle.
    connect(m_footer->removeButton(), &IconButton::clicked, this, [this] { confirmDelete(); });
    column->addWidget(m_footer);
}

void PlanCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Below 48 pixels in either direction two corners of 24 would overlap, so the frame is painted
    // directly at its real size.
    if (width() < 2 * kCardFrameCorner || height() < 2 * kCardFrameCorner) {
        paintCardFrame(painter, QRectF(rect()), m_fill, m_border, m_borderWidth, m_in.dark);
        return;
    }
    const QPixmap frame = cardFrame(m_fill, m_border, m_borderWidth, m_in.dark, devicePixelRatioF());
    const QMargins corners(kCardFrameCorner, kCardFrameCorner, kCardFrameCorner, kCardFrameCorner);
    // Keeps the four corners as they are and stretches only the single middle pixel's row and
    // column to fill the card.
    qDrawBorderPixmap(&painter, rect(), corners, frame);
}

QWidget* PlanCard::body() const {
    return m_body;
}

// Passed on in the body's coordinates, not the card's.
QRect PlanCard::titleRect() const {
    return m_body->titleRect();
}

int PlanCard::textLayouts() const {
    return m_body->layouts();
}

QStringList PlanCard::objectiveLines() const {
    return m_body->objectiveLines();
}

QString PlanCard::moreLine() const {
    return m_body->moreLine();
}

QString PlanCard::footerTime() const {
    return m_footer ? m_footer->time() : QString();
}

QWidget* PlanCard::expandMark() const {
    return m_footer ? m_footer->expandMark() : nullptr;
}

QString PlanCard::logChip() const {
    return m_footer ? m_footer->chip() : QString();
}

// The card may be gone by the time the user answers, so all that is needed after the dialog is
// copied to locals first and no member is read after the wait.
QCoro::Task<void> PlanCard::confirmDelete() {
    QPointer<PlanCard> self(this);
    QPointer<ProjectCubit> projects = m_in.projects;
    const QString projectId = m_in.projectId;
    const QString planId = m_in.plan.projectPlanId;
    QPointer<QWidget> anchor = window();
    QString text = PlanDialogs::deleteText(m_in.plan.title);
    const bool yes = co_await PlanDialogs::confirm(this, QStringLiteral("Delete Plan?"), std::move(text),
                                                   QStringLiteral("Delete"), hueColor(Hue::red));
    // Besides a "no", this ends quietly if the cubit or the window went away while the dialog was
    // open. The window is used because it can outlive the card and still report a failure.
    if (!yes || !projects || !anchor)
        co_return;
    // The plan leaves the board with the refresh that follows a deletion; a refusal keeps it.
    QCoro::Task<void> command = projects->deletePlan(projectId, planId);
    co_await runPlanCommand(anchor, QStringLiteral("Delete failed"), std::move(command));
}

void PlanCard::setNumber(int number) {
    m_in.number = number;
    m_body->setNumber(number);
}

void PlanCard::open() {
    if (m_in.onOpen)
        m_in.onOpen(m_in.plan);
}

// Presses on the body and the expand mark arrive here too, as plain widgets ignore them, and their
// positions are then in the card's coordinates. The press point is kept to measure how far the
// pointer moves.
void PlanCard::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        m_pressAt = event->position().toPoint();
    }
    QFrame::mousePressEvent(event);
}

void PlanCard::mouseMoveEvent(QMouseEvent* event) {
    // Sideways and vertical movement are added up: with a drag distance of 10, going 6 right and 4
    // down starts the drag. Smaller movements still count as a click on release.
    if (m_pressed && (event->buttons() & Qt::LeftButton) &&
        (event->position().toPoint() - m_pressAt).manhattanLength() >= QApplication::startDragDistance()) {
        // Cleared before the drag starts, so that further moves do not start a second one and the
        // release is not taken for a click.
        m_pressed = false;
        startDrag();
        // Leaves at once, since the card may have been destroyed during the drag.
        return;
    }
    QFrame::mouseMoveEvent(event);
}

void PlanCard::mouseReleaseEvent(QMouseEvent* event) {
    // Read before the flag is reset on the next line; a release without a press noted on the card,
    // or after a drag, is no click.
    const bool click = m_pressed && event->button() == Qt::LeftButton;
    m_pressed = false;
    const QPoint at = event->position().toPoint();
    const bool onExpand =
        m_footer && m_footer->expandMark()->geometry().translated(m_footer->pos()).contains(at);
    // The mark's geometry is relative to the footer and was shifted by the footer's position to
    // compare it with the card's point. Clicks on the padding or on the time open nothing.
    if (click && (m_body->geometry().contains(at) || onExpand)) {
        open();
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

void PlanCard::startDrag() {
    // The card stays in place, faded, while it is dragged.
    auto* fade = new QGraphicsOpacityEffect(this);
    fade->setOpacity(0.4);
    setGraphicsEffect(fade);
    // Tells after run() whether the card survived the drag; only then may its effect be removed,
    // which also deletes the effect and makes the card opaque again.
    QPointer<PlanCard> self(this);
    ContextDrag::run(this,
                     ProjectContextRef(QStringLiteral("PLAN"), m_in.plan.projectPlanId, m_in.plan.title),
                     kMap, dragChipText(m_in.plan.title), m_in.dark);
    if (self)
        setGraphicsEffect(nullptr);
}

} // namespace ks::inline plans

#include "moc_plan_card.cpp"
