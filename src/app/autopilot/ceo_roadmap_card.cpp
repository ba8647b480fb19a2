/*
 * Draws a roadmap as a column of marked rows, built once in the constructor. A frozen spine
 * selects four phases and a percentage; otherwise five topics are listed, checked off by the ids
 * in `covered`. Both lists go through trackRow() for the widgets, while markText() and the label
 * put the same content into m_rows as plain text. The card has no way to update, so a changed
 * status needs a new card.
 */
#include "autopilot/ceo_roadmap_card.h"

#include "autopilot/autopilot_look.h"
#include "shared/icon_glyphs.h"
#include "theme/app_theme.h"
#include "ui/glyph_label.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace ks::inline autopilot {

namespace {
// Done shows a green check, Current a dot in the primary colour and Pending the row's number. The
// topic list uses Done and Pending only.
enum class Mark { Done, Current, Pending };

// One row of the track: its marker, its label and, below the marker, the connector on to the
// next row.
QWidget* trackRow(int position, const QString& label, Mark mark, bool connector, bool dark, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* rail = new QVBoxLayout();
    rail->setSpacing(0);
    const QColor green = hueColor(Hue::green);
    const QColor primary = AppTheme::primary(dark);
    QLabel* marker = nullptr;
    if (mark == Mark::Done) {
        marker = glyphLabel(IconGlyph::check, green, 13, row);
        // Added to the glyph label's rule, which carries the icon font.
        marker->setStyleSheet(marker->styleSheet() +
                              QStringLiteral("border:1.5px solid %1;border-radius:10px;background:%2;")
                                  .arg(AppTheme::css(green), AppTheme::css(green, 0.12)));
    } else if (mark == Mark::Current) {
        marker = glyphLabel(IconGlyph::circle, primary, 9, row);
        marker->setStyleSheet(
            marker->styleSheet() +
            QStringLiteral("border:1.5px solid %1;border-radius:10px;").arg(AppTheme::css(primary)));
    } else {
        marker = textLabel(QString::number(position), row, 0.75, QFont::Normal, AppTheme::muted(dark));
        marker->setStyleSheet(QStringLiteral("border:1px solid %1;border-radius:10px;")
                                  .arg(AppTheme::css(AppTheme::mutedMark(dark), 0.5)));
    }
    // Twenty pixels square with a corner radius of 10, half the side, makes the border a circle.
    // Change the size and the radius in the three rules together.
    marker->setFixedSize(20, 20);
    marker->setAlignment(Qt::AlignCenter);
    rail->addWidget(marker, 0, Qt::AlignHCenter);
    if (connector) {
        // The rail has no spacing of its own, so the line starts right at the marker's lower edge.
        auto* line = new QFrame(row);
        line->setFixedSize(2, 14);
        line->setStyleSheet(
            QStringLiteral("background:%1;border:none;").arg(AppTheme::css(AppTheme::mutedMark(dark), 0.3)));
        rail->addWidget(line, 0, Qt::AlignHCenter);
    }
    layout->addLayout(rail);
    // Pending keeps these defaults; the other two marks replace both colour and weight.
    QColor color = AppTheme::muted(dark);
    QFont::Weight weight = QFont::Normal;
    if (mark == Mark::Done) {
        color = deepHue(Hue::green, dark);
        weight = QFont::DemiBold;
    } else if (mark == Mark::Current) {
        color = AppTheme::primaryText(dark);
        weight = QFont::DemiBold;
    }
    auto* text = textLabel(label, row, 0.95, weight, color);
    // The rows share this name, so a lookup by it finds several labels and not one particular row.
    text->setObjectName(QStringLiteral("roadmapRow"));
    layout->addWidget(text, 1, Qt::AlignTop);
    return row;
}

QString markText(Mark mark) {
    return mark == Mark::Done      ? QStringLiteral("done:")
           : mark == Mark::Current ? QStringLiteral("current:")
                                   : QStringLiteral("pending:");
}
} // namespace

CeoRoadmapCard::CeoRoadmapCard(bool dark, const QStringList& covered,
                               const std::optional<AutopilotState>& status, QWidget* parent)
    : QWidget(parent), m_spine(status && status->spineFrozen) {
    setObjectName(QStringLiteral("ceoRoadmapCard"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QFrame* card =
        tintedCard(AppTheme::cardBg(dark), dark ? AppTheme::darkDivider() : AppTheme::lightDivider(), this);
    outer->addWidget(card);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(2);
    auto* head = new QHBoxLayout();
    m_heading = m_spine ? QStringLiteral("Autopilot Roadmap") : QStringLiteral("5 canonical topics");
    head->addWidget(textLabel(m_heading, card, 1.0, QFont::Bold));
    head->addStretch(1);
    if (m_spine) {
        // Set for the spine card alone, so progressText() is empty for the topic list.
        m_progress = QString::number(status->progressPercent) + QStringLiteral("% MVP");
        auto* progress = textLabel(
            m_progress, card, 0.95, QFont::Bold,
            AppTheme::readableInk(
                status->progressPercent == 100 ? hueColor(Hue::green) : AppTheme::primary(dark), dark));
        progress->setObjectName(QStringLiteral("roadmapProgress"));
        head->addWidget(progress);
    }
    column->addLayout(head);
    column->addSpacing(10);
    if (m_spine) {
        const bool architecture = status->architectureDone;
        const struct {
            const char* phase;
            const char* title;
        } phases[] = {{"Phase A", "🎯 Vision freeze"},
                      {"Phase B", "🏗️ Spine draft"},
                      {"Phase C", "📐 Architecture"},
                      {"Phase D", "🔄 Milestone loop"}};
        for (int i = 0; i < 4; ++i) {
            // A frozen spine means the first two phases are over, and architectureDone decides the
            // rest. While it is false the marks are done, done, current, pending; once true they
            // are done, done, done, current. The last phase has no done state, even at 100
            // percent.
            Mark mark = Mark::Pending;
            if (i < 2 || (i == 2 && architecture))
                mark = Mark::Done;
            else if ((i == 2 && !architecture) || (i == 3 && architecture))
                mark = Mark::Current;
            const QString label =
                QLatin1String(phases[i].phase) + QStringLiteral(": ") + QString::fromUtf8(phases[i].title);
            // Gives entries such as "done:Phase A: 🎯 Vision freeze".
            m_rows << markText(mark) + label;
            column->addWidget(trackRow(i + 1, label, mark, i < 3, dark, card));
        }
        // The two lists exclude each other: what follows is for a spine that is not frozen.
        return;
    }
    // Paired by index with canonicalTopics(), which must hold at least five ids in this same
    // order; reordering one list alone puts titles beside the wrong topics.
    const QStringList titles = {QStringLiteral("Architecture"), QStringLiteral("Scope"),
                                QStringLiteral("Dependencies & Risk"), QStringLiteral("Sequencing"),
                                QStringLiteral("Definition of Done")};
    for (int i = 0; i < 5; ++i) {
        const QString id = canonicalTopics().at(i);
        // Matched by id, not by title. Topics are independent of each other, so a later one can be
        // done while an earlier one is pending, and no row is marked current. An id in `covered`
        // outside the canonical five has no effect here.
        const Mark mark = covered.contains(id) ? Mark::Done : Mark::Pending;
        const QString label = topicEmoji(id) + QLatin1Char(' ') + titles.at(i);
        m_rows << markText(mark) + label;
        column->addWidget(trackRow(i + 1, label, mark, i < 4, dark, card));
    }
}

} // namespace ks::inline autopilot

#include "moc_ceo_roadmap_card.cpp"
