/*
 * Shows one of two contents in a column: the monitor of a task plan or, without a plan or a
 * monitor factory, a board of the project's open tasks and key decisions. update chooses between
 * them; it runs at construction, when the panel's plan changes and, while the board shows, when
 * the project state changes. If the source is unchanged the widget stays, otherwise dropShown
 * takes it away before its successor is made. m_shownPlan and m_showsFallback describe the widget
 * in m_shown and must change with it.
 */
#include "timeline/tasks_tab.h"

#include "project_state/project_cubit.h"
#include "shared/cubit.h"
#include "timeline/board_tasks_tab.h"
#include "workspace/project_workspace_panel.h"
#include "workspace/workspace_tab_registry.h"

#include <QVBoxLayout>

namespace ks::inline timeline {

namespace {
// Compares, in order, the fields whose change should rebuild the board; other changes to the
// project leave it standing.
bool sameBoard(const Project& a, const Project& b) {
    if (a.openTasks.size() != b.openTasks.size() || a.keyDecisions.size() != b.keyDecisions.size())
        return false;
    for (size_t i = 0; i < a.openTasks.size(); ++i) {
        if (a.openTasks[i].text != b.openTasks[i].text || a.openTasks[i].priority != b.openTasks[i].priority)
            return false;
    }
    for (size_t i = 0; i < a.keyDecisions.size(); ++i) {
        if (a.keyDecisions[i].decision != b.keyDecisions[i].decision ||
            a.keyDecisions[i].date != b.keyDecisions[i].date)
            return false;
    }
    return true;
}
} // namespace

TasksTab::TasksTab(const WorkspaceTabContext& context, QWidget* parent)
    : QWidget(parent), m_context(context) {
    setObjectName(QStringLiteral("tasksTab"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    if (m_context.panel) {
        // This is the class's own update, which hides QWidget::update: it chooses the content and
        // is not a repaint.
        connect(m_context.panel, &ProjectWorkspacePanel::taskPlanChanged, this, &TasksTab::update);
    }
    if (m_context.deps.projects)
        connect(m_context.deps.projects, &CubitBase::stateChanged, this, [this] {
            // The open tasks follow the project; a monitor follows its own plan.
            if (m_showsFallback)
                update();
        });
    update();
}

void TasksTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The panel polls the task plans while the workspace is seen; coming on screen reads them
    // once at once, so the monitor shows what is current.
    if (m_context.panel)
        m_context.panel->pollTaskPlans();
}

void TasksTab::update() {
    std::optional<QString> plan;
    if (ProjectWorkspacePanel* panel = m_context.panel) {
        // A chosen plan goes before the latest one; with neither, plan stays empty and the board
        // is shown.
        if (panel->chosenTaskPlan())
            plan = panel->chosenTaskPlan();
        else if (panel->latestTaskPlan())
            plan = panel->latestTaskPlan()->taskPlanId;
    }
    // Null both without a registry and with an empty factory, so one test below covers the two.
    const TaskPlanMonitorFactory* monitor = m_context.deps.tabs && m_context.deps.tabs->taskPlanMonitor()
                                                ? &m_context.deps.tabs->taskPlanMonitor()
                                                : nullptr;
    if (plan && monitor) {
        // A monitor already showing this plan is kept, as a new one would start afresh on every
        // signal.
        if (m_shown && !m_showsFallback && m_shownPlan == plan)
            return;
        dropShown();
        // The callback may run after the panel is gone; the QPointer is null by then and the call
        // does nothing.
        QPointer<ProjectWorkspacePanel> panel = m_context.panel;
        m_shown = (*monitor)(
            *plan, m_context,
            [panel] {
                if (panel)
                    panel->executeApprovedTasksInChat();
            },
            this);
        m_shownPlan = plan;
        m_showsFallback = false;
    } else {
        // Starts from the project given at construction, which the cubit's loaded detail replaces
        // when the ids match.
        Project project = m_context.project;
        if (m_context.deps.projects) {
            if (const auto* detail = std::get_if<ProjectDetailLoaded>(&m_context.deps.projects->state())) {
                if (detail->project.projectId == project.projectId)
                    project = detail->project;
                else if (m_showsFallback && m_shown)
                    return; // another project's state: this content goes with the workspace
            }
        }
        if (m_showsFallback && m_shown && sameBoard(project, m_boardOf))
            return;
        m_boardOf = project;
        dropShown();
        m_shown = new BoardTasksTab(project.openTasks, project.keyDecisions, m_context.dark, this);
        m_shownPlan.reset();
        m_showsFallback = true;
    }
    // The kept contents returned earlier, so this adds a new widget. If the factory gave null, the
    // column stays empty and the next update tries again.
    if (m_shown)
        m_column->addWidget(m_shown);
}

void TasksTab::dropShown() {
    // Not at once: the monitor's own Proceed may be what changed the plan shown here.
    if (QWidget* old = m_shown.data()) {
        // Taken out and hidden right away, because the widget lives on until the event loop
        // deletes it and would otherwise share the column with its successor.
        m_column->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    m_shown = nullptr;
}

} // namespace ks::inline timeline

#include "moc_tasks_tab.cpp"
