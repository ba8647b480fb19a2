/*
 * Shows one project's timeline as a stack of two pages, an empty state and a list, and keeps it in
 * step with the project cubit. The constructor builds both pages, connects to the cubit and calls
 * follow once. follow passes loaded states of this project to render, which settles whether the
 * autopilot is offered, updates m_rows and picks the page. The list asks for widgets and heights
 * by index, and both are read from m_rows, so the list has to be given its rows again whenever
 * m_rows changes.
 */
#include "timeline/timeline_tab.h"

#include "project_state/project_cubit.h"
#include "shared/clock.h"
#include "shared/cubit.h"
#include "shared/icon_glyphs.h"
#include "theme/app_theme.h"
#include "timeline/timeline_day_heading.h"
#include "timeline/timeline_entry_view.h"
#include "ui/glyph_label.h"
#include "ui/lazy_column.h"
#include "ui/start_autopilot_button.h"
#include "ui/text_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace ks::inline timeline {

namespace {

// A project with this id is not a real one: the tab makes no start button and no banner for it.
const QString kDefaultId = QStringLiteral("__default__");
constexpr char16_t kTimeline = IconGlyph::timeline;
constexpr char16_t kSparkle = IconGlyph::autoAwesome;

} // namespace

// For the default project m_emptyStart and m_banner stay null, so their uses elsewhere check them
// first. m_look is made once from the font and the dark flag and shared with the row widgets.
TimelineTab::TimelineTab(ProjectCubit* projects, const Project& project, bool dark, QWidget* parent)
    : QWidget(parent), m_projects(projects), m_projectId(project.projectId),
      m_real(project.projectId != kDefaultId), m_dark(dark),
      m_look(std::make_shared<TimelineLook>(TimelineLook::make(dark, font()))) {
    setObjectName(QStringLiteral("timelineTab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    column->addWidget(m_stack);

    m_emptyPage = new QWidget(m_stack);
    m_emptyPage->setObjectName(QStringLiteral("timelineEmpty"));
    auto* empty = new QVBoxLayout(m_emptyPage);
    empty->setContentsMargins(32, 24, 32, 24);
    empty->setSpacing(10);
    empty->addStretch(1);
    empty->addWidget(glyphLabel(kTimeline, m_look->iconMuted, 56, m_emptyPage), 0, Qt::AlignHCenter);
    auto* title = new TextLabel(QStringLiteral("No activity yet"), m_emptyPage);
    title->setAlignment(Qt::AlignCenter);
    QFont tf = title->font();
    tf.setPointSizeF(tf.pointSizeF() * 1.1);
    tf.setWeight(QFont::DemiBold);
    title->setFont(tf);
    empty->addWidget(title);
    auto* hint = new TextLabel(
        QStringLiteral("Create a plan and start executing to see timeline events here"), m_emptyPage);
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    QPalette mp = hint->palette();
    // The same palette serves the banner's line further down.
    mp.setColor(QPalette::WindowText, m_look->muted);
    hint->setPalette(mp);
    empty->addWidget(hint);
    if (m_real) {
        m_emptyStart =
            new StartAutopilotButton(autopilotStart(projects, m_projectId), dark, false, m_emptyPage);
        empty->addSpacing(8);
        empty->addWidget(m_emptyStart, 0, Qt::AlignHCenter);
    }
    empty->addStretch(1);
    m_stack->addWidget(m_emptyPage);

    m_listPage = new QWidget(m_stack);
    auto* listColumn = new QVBoxLayout(m_listPage);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    if (m_real) {
        auto* banner = new QWidget(m_listPage);
        banner->setObjectName(QStringLiteral("autopilotBanner"));
        banner->setAttribute(Qt::WA_StyledBackground, true);
        // The id selector keeps the sheet to the banner itself; without it the label and the
        // button inside would take on the background and the bottom line too.
        banner->setStyleSheet(
            QStringLiteral("#autopilotBanner{background:%1;border-bottom:1px solid %2;}")
                .arg(AppTheme::css(m_look->primary, 0.07), AppTheme::css(m_look->primary, 0.15)));
        auto* row = new QHBoxLayout(banner);
        row->setContentsMargins(14, 8, 12, 8);
        row->setSpacing(10);
        row->addWidget(glyphLabel(kSparkle, m_look->primary, 18, banner));
        auto* line =
            new TextLabel(QStringLiteral("Ready to plan autonomously? The Autopilot researches and proposes "
                                         "plans for your approval."),
                          banner);
        line->setWordWrap(true);
        line->setPalette(mp);
        QFont lf = line->font();
        lf.setPointSizeF(lf.pointSizeF() * 0.92);
        line->setFont(lf);
        row->addWidget(line, 1);
        row->addWidget(new StartAutopilotButton(autopilotStart(projects, m_projectId), dark, true, banner));
        listColumn->addWidget(banner);
        m_banner = banner;
    }
    m_list = new LazyColumn(m_listPage);
    m_list->setObjectName(QStringLiteral("timelineList"));
    m_list->setContentMargins(QMargins(12, 6, 12, 24));
    m_list->viewport()->setAutoFillBackground(false);
    // The stretch gives the list the height the banner leaves, and all of it when the banner is
    // hidden.
    listColumn->addWidget(m_list, 1);
    m_stack->addWidget(m_listPage);

    // With this as the receiver, the connection ends when the tab is destroyed.
    if (m_projects)
        connect(m_projects, &CubitBase::stateChanged, this, &TimelineTab::follow);
    // stateChanged tells only of later changes, so a project loaded before the tab existed has to
    // be picked up here.
    follow();
}

// Goes by what render last decided and not by isVisible, so the answer also holds while the tab
// itself is hidden.
StartAutopilotButton* TimelineTab::startButton() const {
    if (!m_offer)
        return nullptr;
    if (m_body == Body::Empty)
        return m_emptyStart;
    // The banner's button has no member of its own and is found by type, which works as long as
    // the banner holds just one.
    return m_banner ? m_banner->findChild<StartAutopilotButton*>() : nullptr;
}

void TimelineTab::follow() {
    // m_projects is a QPointer: it is null for a tab made without a cubit and turns null when the
    // cubit is destroyed.
    if (!m_projects)
        return;
    // Only the open project's loaded states reach the tab; anything else leaves it as it is.
    if (const auto* detail = std::get_if<ProjectDetailLoaded>(&m_projects->state())) {
        if (detail->project.projectId == m_projectId)
            render(*detail);
    }
}

void TimelineTab::render(const ProjectDetailLoaded& detail) {
    const auto& status = detail.autopilotStatus;
    // A project that has no autopilot status yet counts as idle.
    m_offer = m_real && (!status || status->statusEnum() == AutopilotStatus::idle);
    if (m_emptyStart)
        m_emptyStart->setVisible(m_offer);
    if (m_banner)
        m_banner->setVisible(m_offer);
    // update compares the day as well as the entries, so an unchanged log that arrives after
    // midnight still rebuilds the rows for their new headings. When it returns false, the list is
    // left alone.
    if (m_rows.update(detail.logs, Clock::instance().now()))
        buildRows();
    m_body = m_rows.entryCount() == 0 ? Body::Empty : Body::List;
    m_stack->setCurrentWidget(m_body == Body::Empty ? m_emptyPage : m_listPage);
}

// Runs right after an update that changed the rows: the count and the keys are passed now, but the
// callbacks look rows up later by index, so all of them must describe the same m_rows.
void TimelineTab::buildRows() {
    // The list keeps the rows whose keys it already shows.
    m_list->setRows(
        int(m_rows.rows().size()), [this](int index, QWidget* parent) { return makeRow(index, parent); },
        [this](int index, int width) { return estimateRow(index, width); }, m_rows.keys());
}

// A heading row has null log and split, so the kind is tested before either is dereferenced. The
// new widget belongs to parent.
QWidget* TimelineTab::makeRow(int index, QWidget* parent) const {
    const TimelineRow& row = m_rows.rows()[size_t(index)];
    if (row.heading)
        return new TimelineDayHeading(row.text, m_look, parent);
    return new TimelineEntryView(*row.log, *row.split, row.lastOfDay, m_look, parent);
}

// Has to make the same choice as makeRow for an index, and passes lastOfDay too, so that the
// estimate is for the row that will be made.
int TimelineTab::estimateRow(int index, int width) const {
    const TimelineRow& row = m_rows.rows()[size_t(index)];
    if (row.heading)
        return TimelineDayHeading::heightFor(*m_look);
    return TimelineEntryView::estimateHeight(*row.log, *row.split, row.lastOfDay, width, *m_look);
}

} // namespace ks::inline timeline

#include "moc_timeline_tab.cpp"
