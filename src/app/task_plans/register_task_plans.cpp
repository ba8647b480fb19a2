#include "task_plans/register_task_plans.h"

#include "task_plans/task_plan_monitor.h"
#include "ui/text_label.h"
#include "workspace/workspace_tab_registry.h"

#include <QLabel>

namespace ks::inline task_plans {

void registerTaskPlans(WorkspaceTabRegistry& tabs) {
    tabs.setTaskPlanMonitor([](const QString& taskPlanId, const WorkspaceTabContext& context,
                               std::function<void()> onProceeded, QWidget* parent) -> QWidget* {
        if (!context.deps.backend) {
            // Without the user's backend access there is nothing to follow.
            auto* none = new TextLabel(QStringLiteral("Sign in to follow this task plan."), parent);
            none->setAlignment(Qt::AlignCenter);
            return none;
        }
        auto* monitor = new TaskPlanMonitor(taskPlanId, context.dark, *context.deps.backend,
                                            std::move(onProceeded), parent);
        monitor->followTicksOf(context.panel);
        return monitor;
    });
}

} // namespace ks::inline task_plans
