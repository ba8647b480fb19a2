#include "task_plans/tasks_tab.h"

#include "project_state/project_cubit.h"
#include "shared/cubit.h"
#include "task_plans/board_tasks_tab.h"
#include "task_plans/task_plan_monitor.h"
#include "task_plans/task_plans_part.h"
#include "task_plans_state/task_plan_focus.h"
#include "workspace/project_workspace_panel.h"

#include <QVBoxLayout>

namespace ks::inline task_plans {

namespace {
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
    m_part = m_context.panel ? m_context.panel->part<TaskPlansPart>() : nullptr;
    if (m_part)
        connect(&m_part->focus(), &CubitBase::stateChanged, this, &TasksTab::update);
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
    // The task plans are polled while the workspace is seen; coming on screen reads them once
    // at once, so the monitor shows what is current.
    if (m_part)
        m_part->focus().poll();
}

void TasksTab::update() {
    const std::optional<QString> plan = m_part ? m_part->focus().state().shownPlan() : std::nullopt;
    if (plan && m_context.deps.backend) {
        if (m_shown && !m_showsFallback && m_shownPlan == plan)
            return;
        dropShown();
        QPointer<TaskPlansPart> part = m_part;
        auto* monitor = new TaskPlanMonitor(
            *plan, m_context.dark, *m_context.deps.backend,
            [part] {
                if (part)
                    part->executeApprovedTasksInChat();
            },
            this);
        // The monitor reads on the ticks of the workspace's one task-plan poll.
        if (m_part)
            monitor->followTicksOf(&m_part->focus());
        m_shown = monitor;
        m_shownPlan = plan;
        m_showsFallback = false;
    } else {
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
    if (m_shown)
        m_column->addWidget(m_shown);
}

void TasksTab::dropShown() {
    // Not at once: the monitor's own Proceed may be what changed the plan shown here.
    if (QWidget* old = m_shown.data()) {
        m_column->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    m_shown = nullptr;
}

} // namespace ks::inline task_plans

#include "moc_tasks_tab.cpp"
