/*
 * Builds the page shown before a run: an intro card with the start button, and below it the
 * roadmap. Everything is made in the constructor and stays as it is, because this view's setInputs
 * does nothing. The start itself is handed to the button as the action made from the project and
 * its id.
 */
#include "autopilot/ceo_idle_view.h"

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
#include <QScrollArea>
#include <QVBoxLayout>

namespace ks::inline autopilot {

CeoIdleView::CeoIdleView(ProjectCubit* projects, const QString& projectId, bool dark, QWidget* parent)
    : CeoView(parent) {
    setObjectName(QStringLiteral("ceoIdleView"));
    QVBoxLayout* column = scrollingColumn(QMargins(16, 12, 16, 16), 14);
    // The parent for the cards is the widget that carries the scrolling column, not the view, so
    // that they scroll with it.
    QWidget* body = column->parentWidget();
    const QColor primary = AppTheme::primary(dark);
    QFrame* intro =
        tintedCard(AppTheme::cardBg(dark), dark ? AppTheme::darkDivider() : AppTheme::lightDivider(), body);
    auto* introColumn = new QVBoxLayout(intro);
    introColumn->setContentsMargins(18, 16, 18, 16);
    introColumn->setSpacing(10);
    auto* head = new QHBoxLayout();
    head->setSpacing(12);
    auto* badge = glyphLabel(IconGlyph::autoAwesome, primary, 20, intro);
    // A 40 pixel square with the corner radius of 20 set below comes out as a circle.
    badge->setFixedSize(40, 40);
    badge->setAlignment(Qt::AlignCenter);
    // Appended to the style the glyph label already has; setting the new rule alone would discard
    // that one.
    badge->setStyleSheet(
        badge->styleSheet() +
        QStringLiteral("background:%1;border-radius:20px;").arg(AppTheme::css(primary, 0.14)));
    head->addWidget(badge);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(0);
    titles->addWidget(textLabel(QStringLiteral("Autopilot"), intro, 1.15, QFont::Bold));
    titles->addWidget(textLabel(QStringLiteral("Autonomous planning loop"), intro, 0.9, QFont::Normal,
                                AppTheme::muted(dark)));
    // The stretch gives the titles the spare width, which keeps the badge at the left edge.
    head->addLayout(titles, 1);
    introColumn->addLayout(head);
    auto* text =
        textLabel(QStringLiteral("The Autopilot runs autonomous group chats, reviews AI-proposed plans, and "
                                 "presents them for your approval before executing. Each iteration covers "
                                 "one strategic topic — you stay in control at every gate."),
                  intro, 0.95);
    text->setWordWrap(true);
    introColumn->addWidget(text);
    m_start = new StartAutopilotButton(autopilotStart(projects, projectId), dark, false, intro);
    m_start->setInAutopilotPanel(true);
    m_start->setLook(QStringLiteral("Start Autopilot"), QStringLiteral("Starting…"), IconGlyph::playArrow,
                     false);
    introColumn->addWidget(m_start);
    column->addWidget(intro);
    // No topics and no status: with no run to report on, the card gets nothing to mark as covered.
    column->addWidget(new CeoRoadmapCard(dark, {}, std::nullopt, body));
    column->addStretch(1);
}

} // namespace ks::inline autopilot

#include "moc_ceo_idle_view.cpp"
