/*
 * Shows the end of a run in a scrolling column: a green card, the road travelled and a restart
 * button. The constructor builds the frame and the button once, while each setInputs empties and
 * refills the two inner columns, without comparing old and new input. The restart button lies
 * outside those columns, so a refresh leaves it and any start under way in it alone.
 */
#include "autopilot/ceo_completed_view.h"

#include "autopilot/autopilot_look.h"
#include "autopilot/ceo_roadmap_card.h"
#include "project_state/project_cubit.h"
#include "shared/icon_glyphs.h"
#include "theme/app_theme.h"
#include "ui/glyph_label.h"
#include "ui/start_autopilot_button.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ks::inline autopilot {

CeoCompletedView::CeoCompletedView(ProjectCubit* projects, QString projectId, bool dark, QWidget* parent)
    : CeoView(parent), m_dark(dark) {
    setObjectName(QStringLiteral("ceoCompletedView"));
    QVBoxLayout* column = scrollingColumn(QMargins(16, 12, 16, 16), 14);
    QWidget* body = column->parentWidget();
    const QColor green = hueColor(Hue::green);
    QFrame* card = tintedCard(AppTheme::withAlpha(green, 0.1), green, body);
    m_cardColumn = new QVBoxLayout(card);
    m_cardColumn->setContentsMargins(16, 14, 16, 14);
    m_cardColumn->setSpacing(6);
    column->addWidget(card);
    m_roadColumn = new QVBoxLayout();
    m_roadColumn->setContentsMargins(0, 0, 0, 0);
    // Has to be attached before setInputs runs: a nested layout finds its parent widget through
    // the layout that holds it, and the roadmap card is parented that way.
    column->addLayout(m_roadColumn);
    m_restart = new StartAutopilotButton(autopilotStart(projects, projectId), dark, false, body);
    m_restart->setInAutopilotPanel(true);
    m_restart->setLook(QStringLiteral("Restart Autopilot"), QStringLiteral("Starting…"),
                       IconGlyph::restartAlt, true);
    m_restart->setObjectName(QStringLiteral("restartAutopilot"));
    column->addWidget(m_restart);
    column->addStretch(1);
}

void CeoCompletedView::setInputs(const AutopilotState& status, const std::vector<ProgressLog>&) {
    clearLayout(m_cardColumn);
    QWidget* card = m_cardColumn->parentWidget();
    auto* head = new QHBoxLayout();
    head->setSpacing(8);
    head->addWidget(glyphLabel(IconGlyph::flag, hueColor(Hue::green), 22, card));
    head->addWidget(textLabel(QStringLiteral("🏁 All milestones complete"), card, 1.05, QFont::Bold,
                              deepHue(Hue::green, m_dark)),
                    1);
    m_cardColumn->addLayout(head);
    // Cleared first, so that completedLine() returns an empty text when the status has no
    // completion time.
    m_completedLine.clear();
    if (status.completedAt) {
        // Local time on a 24-hour clock, with English month names whatever the system language is.
        m_completedLine = QStringLiteral("Completed ") + QLocale(QLocale::English, QLocale::UnitedStates)
                                                             .toString(status.completedAt->toLocalTime(),
                                                                       QStringLiteral("MMM d, yyyy · HH:mm"));
        m_cardColumn->addWidget(
            textLabel(m_completedLine, card, 0.9, QFont::Normal, AppTheme::muted(m_dark)));
    }
    // A missing and an empty summary are treated alike: no label is added, which avoids a blank
    // gap in the card.
    if (status.iterationSummary && !status.iterationSummary->isEmpty()) {
        auto* summary = textLabel(*status.iterationSummary, card, 0.95);
        summary->setWordWrap(true);
        m_cardColumn->addWidget(summary);
    }
    clearLayout(m_roadColumn);
    // Made anew on every refresh, so the pointer handed out by roadmap() holds only until the next
    // one.
    m_roadmap = new CeoRoadmapCard(m_dark, status.topicsCovered, status, m_roadColumn->parentWidget());
    m_roadColumn->addWidget(m_roadmap);
}

} // namespace ks::inline autopilot

#include "moc_ceo_completed_view.cpp"
