#include "task_plans/register_task_plans.h"

#include "task_plans/task_plans_part.h"
#include "task_plans/tasks_tab.h"
#include "task_plans_state/task_plan_focus.h"
#include "workspace/project_workspace_panel.h"
#include "workspace/workspace_glyphs.h"
#include "workspace/workspace_tab_ids.h"
#include "workspace/workspace_tab_registry.h"

namespace ks::inline task_plans {

void registerTaskPlans(WorkspaceTabRegistry& tabs) {
    tabs.addPanelPart([](ProjectWorkspacePanel& panel) -> QObject* { return new TaskPlansPart(panel); });

    WorkspaceTabSpec tasks;
    tasks.id = WorkspaceTabId::tasks;
    tasks.order = tasks.id;
    tasks.label = QStringLiteral("Tasks");
    tasks.icon = wsGlyph::checkCircle;
    // A reply that drafts a task plan sends the user to Tasks: the entry is there while there is
    // a plan to look at (TaskPlansPart asks for it).
    tasks.entry = WorkspaceTabSpec::Entry::OnDemand;
    tasks.subHeader = WorkspaceTabSpec::SubHeader{wsGlyph::checkCircle, QStringLiteral("Tasks"), QString()};
    // A task hit leaves the chosen task plan as it was.
    tasks.searchHits = {QStringLiteral("TASK")};
    // Plans opens Tasks about the task plan it chose (none: the latest plan, else the
    // project's open tasks).
    tasks.onOpened = [](ProjectWorkspacePanel& panel, const QVariant& about) {
        if (TaskPlansPart* part = panel.part<TaskPlansPart>())
            part->focus().choose(about.isNull() ? std::nullopt : std::optional<QString>(about.toString()));
    };
    tasks.create = [](const WorkspaceTabContext& context, QWidget* parent) -> QWidget* {
        return new TasksTab(context, parent);
    };
    tabs.add(std::move(tasks));
}

} // namespace ks::inline task_plans
