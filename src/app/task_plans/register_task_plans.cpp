#include "task_plans/register_task_plans.h"

#include "workspace/coming_tab.h"
#include "workspace/workspace_glyphs.h"
#include "workspace/workspace_tab_registry.h"

namespace ks::inline task_plans {

void registerTaskPlans(WorkspaceTabRegistry& tabs) {
    tabs.setTaskPlanMonitor([](const QString& taskPlanId, const WorkspaceTabContext& context,
                               std::function<void()> onProceeded, QWidget* parent) -> QWidget* {
        Q_UNUSED(onProceeded)
        auto* monitor = new ComingTab(wsGlyph::checkCircle, QStringLiteral("Task plan"),
                                      QStringLiteral("The task plan monitor is coming: the tasks of plan ") +
                                          taskPlanId + QStringLiteral(", their approval and their progress."),
                                      context.dark, parent);
        monitor->setObjectName(QStringLiteral("taskPlanMonitor"));
        monitor->setProperty("ksTaskPlanId", taskPlanId);
        return monitor;
    });
}

} // namespace ks::inline task_plans
