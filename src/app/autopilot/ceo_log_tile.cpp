/*
 * Draws one entry of the autopilot's timeline and picks the entries that belong in it. activity()
 * filters the logs and orders them oldest first; a tile is then made for a single log, with its
 * type deciding glyph and colour. The caller tells each tile whether it is the last, which sets
 * its lower margin and whether paintEvent draws the rail onwards.
 */
#include "autopilot/ceo_log_tile.h"

#include "autopilot/autopilot_look.h"
#include "shared/icon_glyphs.h"
#include "theme/app_theme.h"
#include "ui/glyph_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

namespace ks::inline autopilot {

namespace {
struct TypeLook {
    char16_t glyph;
    Hue hue;
};

TypeLook lookOf(ProgressLogType type) {
    switch (type) {
    case ProgressLogType::autopilotStarted:
        return {IconGlyph::rocketLaunch, Hue::blue};
    case ProgressLogType::ceoReview:
        return {IconGlyph::rateReview, Hue::purple};
    case ProgressLogType::ceoAwaitingApproval:
        return {IconGlyph::pauseCircleOutline, Hue::amber};
    case ProgressLogType::ceoApproved:
        return {IconGlyph::checkCircleOutline, Hue::green};
    case ProgressLogType::ceoRejected:
        return {IconGlyph::cancel, Hue::red};
    case ProgressLogType::autopilotCompleted:
        return {IconGlyph::flag, Hue::green};
    // Reached by tagged logs too, which activity() lets in whatever their type.
    default:
        return {IconGlyph::circle, Hue::grey};
    }
}
} // namespace

std::vector<ProgressLog> CeoLogTile::activity(const std::vector<ProgressLog>& logs, bool iterationTagged) {
    std::vector<ProgressLog> out;
    for (const ProgressLog& log : logs) {
        // The key is looked up before it is read, as reading a missing key of a const object is
        // not allowed. A null value counts as no tag, while 0 counts as one.
        const bool tagged = iterationTagged && log.metadata.is_object() &&
                            log.metadata.contains("ceoIteration") && !log.metadata["ceoIteration"].is_null();
        if (log.isCeoEvent() || tagged)
            out.push_back(log);
    }
    // Entries with equal times keep their incoming order: 10:05 A, 10:01 B, 10:05 C becomes B, A,
    // C.
    std::stable_sort(out.begin(), out.end(),
                     [](const ProgressLog& a, const ProgressLog& b) { return a.createdAt < b.createdAt; });
    return out;
}

CeoLogTile::CeoLogTile(const ProgressLog& log, bool dark, bool last, QWidget* parent)
    : QWidget(parent), m_last(last) {
    setObjectName(QStringLiteral("ceoLogTile"));
    const TypeLook look = lookOf(log.type);
    m_color = hueColor(look.hue);
    auto* row = new QHBoxLayout(this);
    // The wider lower margin of 12 is part of the tile, so the rail can cross the gap to the next
    // entry; the last one needs just 4.
    row->setContentsMargins(16, 0, 16, last ? 4 : 12);
    row->setSpacing(10);
    auto* dot = glyphLabel(look.glyph, AppTheme::build(dark, 1000).scheme.onPrimary, 8, this);
    dot->setFixedSize(12, 12);
    dot->setAlignment(Qt::AlignCenter);
    // Added to the label's own rule: replacing it would drop the icon font and show a letter.
    dot->setStyleSheet(dot->styleSheet() +
                       QStringLiteral("background:%1;border-radius:6px;").arg(AppTheme::css(m_color, 0.9)));
    row->addWidget(dot, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout();
    column->setSpacing(2);
    auto* text = textLabel(log.content, this, 0.95, QFont::Medium, m_color);
    text->setObjectName(QStringLiteral("ceoLogText"));
    text->setWordWrap(true);
    column->addWidget(text);
    // Local time in English whatever the system language is, with the hour first, as in "14:07"
    // followed by month and day.
    const QString when = QLocale(QLocale::English, QLocale::UnitedStates)
                             .toString(log.createdAt.toLocalTime(), QStringLiteral("HH:mm · MMM d"));
    column->addWidget(textLabel(when, this, 0.75, QFont::Normal, AppTheme::muted(dark)));
    row->addLayout(column, 1);
}

void CeoLogTile::paintEvent(QPaintEvent*) {
    if (m_last)
        return;
    // The rail down to the next entry, so consecutive entries read as one timeline.
    QPainter p(this);
    p.setPen(QPen(AppTheme::withAlpha(m_color, 0.2), 1.5));
    // The 22 is the left margin of 16 plus half the 12 pixel dot, so the rail runs through its
    // centre. It starts at 14, 2 pixels below the dot.
    p.drawLine(QPointF(22, 14), QPointF(22, height()));
}

} // namespace ks::inline autopilot

#include "moc_ceo_log_tile.cpp"
