/*
 * Paints small status and priority labels directly with a painter, sharing the measured and
 * laid-out text between labels that read the same. A badge's constructor turns its status or
 * priority into text, font, margins and colours. Later size requests and paints go through
 * measured(), which looks the text up in one table for the whole process and fills it on a miss.
 * Labels with word wrap bypass that table and behave as the base label does. Colours stay out of
 * the shared entries and are applied at paint time.
 */
#include "plans/plan_badges.h"

#include "plans/plan_look.h"
#include "theme/app_theme.h"
#include "theme/named_hue.h"
#include "ui/text_label.h"

#include <QHash>
#include <QPainter>
#include <QStaticText>
#include <QStyle>

namespace ks::inline plans {

namespace {

QColor statusColor(const QString& status) {
    if (status == QLatin1String("active"))
        return hueColor(Hue::blue);
    if (status == QLatin1String("completed"))
        return hueColor(Hue::green);
    if (status == QLatin1String(PlanLook::kProposed))
        return PlanLook::proposalColor();
    // Drafts, archived plans and any spelling not matched above end up grey.
    return hueColor(Hue::grey);
}

} // namespace

QString PlanStatusBadge::textFor(const QString& status) {
    if (status == QLatin1String("draft"))
        return QStringLiteral("Draft");
    if (status == QLatin1String("active"))
        return QStringLiteral("Active");
    if (status == QLatin1String("completed"))
        return QStringLiteral("Done");
    if (status == QLatin1String("archived"))
        return QStringLiteral("Archived");
    if (status == QLatin1String(PlanLook::kProposed))
        return QStringLiteral("✨ Proposed");
    // The comparisons are case-sensitive, so "ACTIVE" matches nothing above: it is shown as it
    // came, and statusColor() makes it grey.
    return status;
}

FilledLabel::FilledLabel(QWidget* parent) : TextLabel(parent) {}

void FilledLabel::setLook(const QColor& text, const QColor& fill, const QColor& border, double radius) {
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, text);
    setPalette(palette);
    m_fill = fill;
    m_border = border;
    m_radius = radius;
    update();
}

// What a badge's text measures and how it is laid out, shared by every badge of the same text
// and face: a board shows hundreds of badges that read one of a few texts.
struct FilledLabelText {
    QSize hint;
    QSize minimum;
    QStaticText laid;
};

namespace {

// Built on first use and shared without a lock, so it belongs to the GUI thread like the labels
// that read it.
QHash<QString, FilledLabelText>& filledLabelTexts() {
    static QHash<QString, FilledLabelText> texts;
    return texts;
}

} // namespace

// The reference points into the shared table. A later miss may clear or rehash it, so callers copy
// a size out of it or finish drawing before anything else is measured.
const FilledLabelText& FilledLabel::measured() const {
    const QMargins m = contentsMargins();
    // Holds all that the sizes and the layout are made from; the 0x1f separators keep text and
    // font from running together. Two labels reading "Draft" in one font with margins 6,1,6,1 and
    // the same alignment share an entry, whatever their colours.
    const QString key = text() + QChar(0x1f) + font().key() + QChar(0x1f) +
                        QStringLiteral("%1,%2,%3,%4,%5")
                            .arg(m.left())
                            .arg(m.top())
                            .arg(m.right())
                            .arg(m.bottom())
                            .arg(int(alignment()));
    QHash<QString, FilledLabelText>& texts = filledLabelTexts();
    auto it = texts.constFind(key);
    if (it != texts.constEnd())
        return *it;
    // Texts come from the backend too (statuses of any spelling): the table stays small.
    if (texts.size() > 256)
        texts.clear();
    // The base class versions are named outright: the overrides would call measured() again and
    // never return.
    FilledLabelText measured{TextLabel::sizeHint(), TextLabel::minimumSizeHint(), QStaticText(text())};
    measured.laid.setTextFormat(Qt::PlainText);
    measured.laid.setPerformanceHint(QStaticText::AggressiveCaching);
    measured.laid.prepare(QTransform(), font());
    return *texts.insert(key, std::move(measured));
}

QSize FilledLabel::sizeHint() const {
    // Wrapped text changes its height with the width, which is not part of the key, so wrapping
    // labels never use the shared entry.
    return wordWrap() ? TextLabel::sizeHint() : measured().hint;
}

QSize FilledLabel::minimumSizeHint() const {
    return wordWrap() ? TextLabel::minimumSizeHint() : measured().minimum;
}

void FilledLabel::paintEvent(QPaintEvent* event) {
    if (wordWrap()) {
        TextLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    if (m_fill.isValid() || m_border.isValid()) {
        painter.setRenderHint(QPainter::Antialiasing);
        QRectF box = QRectF(rect());
        if (m_border.isValid()) {
            painter.setPen(QPen(m_border, 1));
            // A one pixel pen straddles its path, so the path moves in by half a pixel to keep the
            // stroke inside the widget: a 60 by 16 label gets a box from 0.5,0.5 to 59.5,15.5.
            box.adjust(0.5, 0.5, -0.5, -0.5);
        } else {
            painter.setPen(Qt::NoPen);
        }
        painter.setBrush(m_fill.isValid() ? QBrush(m_fill) : QBrush(Qt::NoBrush));
        painter.drawRoundedRect(box, m_radius, m_radius);
    }
    // The text as laid out once for every badge that reads it, placed as the label would.
    const QStaticText& laid = measured().laid;
    const QRectF area = QRectF(contentsRect());
    const QSizeF size = laid.size();
    // Swaps left and right for right-to-left layouts; the tests below then work on the side really
    // meant. With no match, x stays at the left and y centred.
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    double x = area.left();
    if (align & Qt::AlignHCenter)
        x = area.left() + (area.width() - size.width()) / 2;
    else if (align & Qt::AlignRight)
        x = area.right() - size.width();
    double y = area.top() + (area.height() - size.height()) / 2;
    if (align & Qt::AlignTop)
        y = area.top();
    else if (align & Qt::AlignBottom)
        y = area.bottom() - size.height();
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    painter.setFont(font());
    painter.drawStaticText(QPointF(x, y), laid);
}

PlanStatusBadge::PlanStatusBadge(const QString& status, QWidget* parent)
    : FilledLabel(parent), m_color(statusColor(status)) {
    setObjectName(QStringLiteral("planStatusBadge"));
    setText(textFor(status));
    setFont(PlanLook::sized(font(), 8, QFont::DemiBold));
    setContentsMargins(6, 1, 6, 1);
    // The invalid border colour means no outline: paintEvent() then fills the whole rectangle
    // without a pen.
    setLook(m_color, AppTheme::withAlpha(m_color, 0.15), QColor(), 4);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

PriorityBadge::PriorityBadge(const std::optional<QString>& priority, QWidget* parent) : FilledLabel(parent) {
    setObjectName(QStringLiteral("priorityBadge"));
    const QString upper = priority.value_or(QString()).toUpper();
    QColor color;
    QString emoji;
    if (upper == QLatin1String("HIGH")) {
        color = hueColor(Hue::red);
        emoji = QStringLiteral("🔴");
    } else if (upper == QLatin1String("MEDIUM")) {
        color = hueColor(Hue::amber);
        emoji = QStringLiteral("🟡");
    } else if (upper == QLatin1String("LOW")) {
        color = hueColor(Hue::grey);
        emoji = QStringLiteral("⚪");
    }
    // A colour is set only for the three known levels, in any letter case, so a missing priority
    // and an unknown word both leave it invalid.
    m_known = color.isValid();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (!m_known) {
        // Hidden explicitly, so showing the parent later does not bring the empty badge up. Its
        // text stays empty, and users of the badge ask isShown() before reserving room.
        hide();
        setFixedSize(0, 0);
        return;
    }
    setText(emoji + QLatin1Char(' ') + upper);
    setFont(PlanLook::sized(font(), 7.5, QFont::Bold));
    setContentsMargins(6, 1, 6, 1);
    setLook(color, AppTheme::withAlpha(color, 0.13), AppTheme::withAlpha(color, 0.35), 4);
}

} // namespace ks::inline plans

#include "moc_plan_badges.cpp"
