/*
 * Shows the notes board and, once the project's log holds notes, a tab bar that switches between
 * the board and lists of those notes. follow takes the loaded project from the cubit, noteLogs
 * filters its log, and render turns the result into tab definitions and fits the bar and the view
 * stack to them. Tab i belongs to view i, so m_tabs, m_views and m_viewNotes must grow and shrink
 * in step; without notes there are no tabs, but the board remains as view 0. Clicks, steps and the
 * add trigger all select through setCurrentIndex.
 */
#include "timeline/project_notes_tab.h"

#include "project_state/project_cubit.h"
#include "shared/cubit.h"
#include "shared/observable.h"
#include "theme/app_theme.h"
#include "timeline/insight_list.h"
#include "timeline/note_insight.h"
#include "ui/scrolling_strip.h"
#include "ui/strip_tab.h"

#include <QFrame>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace ks::inline timeline {

namespace {

// Order counts, and of each log only the id, text and time are compared: a change in another field
// does not rebuild a list.
bool sameNotes(const std::vector<ProgressLog>& a, const std::vector<ProgressLog>& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].logId != b[i].logId || a[i].content != b[i].content || a[i].createdAt != b[i].createdAt)
            return false;
    }
    return true;
}

} // namespace

std::vector<ProgressLog> ProjectNotesTab::noteLogs(const std::vector<ProgressLog>& logs) {
    std::vector<ProgressLog> notes;
    for (const ProgressLog& log : logs) {
        // The source type is optional; a log without one is not a note.
        if (log.sourceType && *log.sourceType == QLatin1String("NOTE"))
            notes.push_back(log);
    }
    return notes;
}

ProjectNotesTab::ProjectNotesTab(ProjectCubit* projects, const QString& projectId, QWidget* board,
                                 ObservableBase* addTrigger, bool dark, QWidget* parent)
    : QWidget(parent), m_projects(projects), m_projectId(projectId), m_dark(dark) {
    setObjectName(QStringLiteral("projectNotesTab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The categories in one row from the left, which scrolls sideways when they do not fit: a
    // label shows whole or not at all.
    m_bar = new ScrollingStrip(QStringLiteral("notesInsights"), QStringLiteral("Earlier tabs"),
                               QStringLiteral("More tabs"), AppTheme::iconMuted(dark), this);
    m_bar->setObjectName(QStringLiteral("notesInsightsBar"));
    m_bar->setAttribute(Qt::WA_StyledBackground, true);
    m_bar->setStyleSheet(QStringLiteral("QWidget#notesInsightsBar{background:%1;}")
                             .arg(AppTheme::css(KsPalette::color(AppTheme::palette(dark).surface))));
    column->addWidget(m_bar);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    line->setStyleSheet(
        QStringLiteral("color:%1;").arg(AppTheme::css(KsPalette::color(AppTheme::palette(dark).divider))));
    m_divider = line;
    column->addWidget(line);
    m_views = new QStackedWidget(this);
    column->addWidget(m_views, 1);
    // An empty widget stands in for a missing board, so view 0 exists and the lists can start at
    // 1.
    m_board = board ? board : new QWidget;
    m_board->setParent(m_views);
    m_views->addWidget(m_board);
    // The board's own entry is a placeholder that keeps the indices of m_viewNotes equal to those
    // of the views.
    m_viewNotes.emplace_back();
    if (m_projects)
        connect(m_projects, &CubitBase::stateChanged, this, &ProjectNotesTab::follow);
    // The new note's form opens on the board: a category's list in front would hide it.
    if (addTrigger)
        connect(addTrigger, &ObservableBase::changed, this, [this] { setCurrentIndex(0); });
    // Hides the bar first, as there may be no loaded project yet; follow then fills it if the
    // cubit already holds this one.
    render({});
    follow();
}

void ProjectNotesTab::follow() {
    if (!m_projects)
        return;
    // Any other state, or the detail of another project, leaves the tabs as they are instead of
    // emptying them.
    if (const auto* detail = std::get_if<ProjectDetailLoaded>(&m_projects->state())) {
        if (detail->project.projectId == m_projectId)
            render(noteLogs(detail->logs));
    }
}

void ProjectNotesTab::render(const std::vector<ProgressLog>& notes) {
    // m_rendered lets the very first call through: with no notes it would otherwise equal the
    // empty m_notes and return before the bar is hidden.
    if (m_rendered && sameNotes(notes, m_notes))
        return;
    m_rendered = true;
    m_notes = notes;
    // With no tabs yet the index is -1, which becomes 0: the first notes to arrive leave the board
    // in front.
    const int selected = std::max(0, currentIndex());
    // The tabs' definitions: Pinned over the board, All Insights, then each category that has
    // notes.
    std::vector<std::pair<QString, std::vector<ProgressLog>>> defs;
    if (!notes.empty()) {
        defs.emplace_back(QStringLiteral("📌 Pinned"), std::vector<ProgressLog>{});
        defs.emplace_back(QStringLiteral("✨ All Insights (%1)").arg(notes.size()), notes);
        struct Category {
            const char* type;
            const char* label;
        };
        // canonicalType returns one of these five, so each note lands in exactly one category and
        // the counts add up to that of All Insights. Empty categories are left out: with only
        // risks and plain notes, the tabs are Pinned 0, All Insights 1, Risks 2 and Notes 3.
        const Category categories[] = {{"RISK", "⚠️ Risks (%1)"},
                                       {"QUESTION", "❓ Questions (%1)"},
                                       {"INSIGHT", "💡 Insights (%1)"},
                                       {"ASSUMPTION", "🔲 Assumptions (%1)"},
                                       {"NOTE", "📝 Notes (%1)"}};
        for (const Category& c : categories) {
            std::vector<ProgressLog> of;
            for (const ProgressLog& n : notes) {
                if (NoteInsight::canonicalType(n.content) == QLatin1String(c.type))
                    of.push_back(n);
            }
            if (!of.empty())
                defs.emplace_back(QString::fromUtf8(c.label).arg(of.size()), std::move(of));
        }
    }

    // The bar and the views change in place: a tab keeps its place, its focus and the bar's
    // scroll, a list whose notes are unchanged its own scroll. The board is the first view.
    const int count = int(defs.size());
    for (int i = 0; i < count; ++i) {
        if (i < int(m_tabs.size())) {
            m_tabs[size_t(i)]->setText(defs[size_t(i)].first);
        } else {
            auto* tab = new StripTab(defs[size_t(i)].first, m_dark, m_bar->row());
            tab->setObjectName(QStringLiteral("notesInsightsTab"));
            m_bar->addEntry(tab);
            // Capturing the position is enough, because tabs are added and removed only at the
            // end. A tab stands for a place, not a category: if the risks go, tab 2 takes the next
            // category's text.
            connect(tab, &StripTab::clicked, this, [this, i] { setCurrentIndex(i); });
            connect(tab, &StripTab::stepRequested, this, &ProjectNotesTab::stepTab);
            m_tabs.push_back(tab);
        }
        if (i > 0)
            placeView(i, defs[size_t(i)].second);
    }
    while (int(m_tabs.size()) > count) {
        StripTab* gone = m_tabs.back();
        m_tabs.pop_back();
        // Deletion waits for the event loop, so the tab is hidden now to leave the bar at once.
        gone->hide();
        gone->deleteLater();
    }
    // The lower bound of 1 keeps the board: going from four tabs to none removes views 3, 2 and 1.
    while (m_views->count() > std::max(1, count)) {
        QWidget* gone = m_views->widget(m_views->count() - 1);
        m_views->removeWidget(gone);
        gone->deleteLater();
        m_viewNotes.pop_back();
    }
    m_bar->setVisible(count > 0);
    m_divider->setVisible(count > 0);
    if (count == 0) {
        // setCurrentIndex refuses every index when there are no tabs, so the selection is reset by
        // hand.
        m_current = -1;
        m_bar->setCurrent(nullptr);
        m_views->setCurrentIndex(0);
        return;
    }
    // The bar keeps its place across refreshes; fewer tabs than before select the last one.
    setCurrentIndex(std::min(selected, count - 1));
}

void ProjectNotesTab::placeView(int index, const std::vector<ProgressLog>& notes) {
    if (index < m_views->count()) {
        if (sameNotes(m_viewNotes[size_t(index)], notes))
            return;
        QWidget* old = m_views->widget(index);
        // The new list pushes the old one to index + 1 and takes its place when that is removed,
        // so the views behind keep their indices. Removing the view in front makes the stack pick
        // another; render's closing setCurrentIndex puts that right.
        m_views->insertWidget(index, new InsightList(notes, m_dark, m_views));
        m_views->removeWidget(old);
        old->deleteLater();
        m_viewNotes[size_t(index)] = notes;
        return;
    }
    // render goes up one index at a time from 1, so a missing view is always the next one and
    // appending gives it the right index.
    m_views->addWidget(new InsightList(notes, m_dark, m_views));
    m_viewNotes.push_back(notes);
}

QStringList ProjectNotesTab::tabLabels() const {
    QStringList labels;
    // isHidden asks for the bar's own flag, so the labels are also there while the whole widget is
    // off screen.
    if (m_bar->isHidden())
        return labels;
    for (const StripTab* tab : m_tabs)
        labels.append(tab->text());
    return labels;
}

void ProjectNotesTab::setCurrentIndex(int index) {
    // With no tabs this also stops the add trigger's call, when the board is in front already.
    if (index < 0 || index >= int(m_tabs.size()))
        return;
    m_current = index;
    for (size_t i = 0; i < m_tabs.size(); ++i) {
        m_tabs[i]->setChecked(int(i) == index);
        m_tabs[i]->setFocusPolicy(int(i) == index ? Qt::TabFocus : Qt::NoFocus);
    }
    if (index < m_views->count())
        m_views->setCurrentIndex(index);
    m_bar->setCurrent(m_tabs[size_t(index)]);
}

void ProjectNotesTab::stepTab(int direction) {
    // Steps stop at the ends and do not wrap: -1 from tab 0 stays on tab 0.
    const int next = std::clamp(currentIndex() + direction, 0, int(m_tabs.size()) - 1);
    if (next == currentIndex())
        return;
    setCurrentIndex(next);
    // The focus goes along, since the tab left behind no longer accepts it.
    m_tabs[size_t(next)]->setFocus(Qt::TabFocusReason);
}

} // namespace ks::inline timeline

#include "moc_project_notes_tab.cpp"
