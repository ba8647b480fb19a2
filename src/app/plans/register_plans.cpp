/*
 * Hands the tab registry two things: a rule for when the open project is polled, and the
 * specification of the Plans tab. The create function in that specification runs later and turns
 * the workspace context it is given into the tab's inputs. The callbacks it builds hold their own
 * copies of pointers, id and theme flag, because they can be called after the context reference
 * has ended.
 */
#include "plans/register_plans.h"

#include "plans/plans_tab.h"
#include "project_state/project_cubit.h"
#include "ui/start_autopilot_button.h"
#include "workspace/project_workspace_panel.h"
#include "workspace/workspace_glyphs.h"
#include "workspace/workspace_tab_ids.h"
#include "workspace/workspace_tab_registry.h"

#include <QPointer>
#include <algorithm>

namespace ks::inline plans {

void registerPlans(WorkspaceTabRegistry& tabs) {
    // An active plan is being carried out on the server: the open project is read again while
    // it runs.
    ProjectPollSpec poll;
    poll.runs = [](const ProjectDetailLoaded& detail) {
        // One active plan is enough; a project with no plans gives false and so asks for no
        // polling.
        return std::any_of(detail.plans.begin(), detail.plans.end(),
                           [](const ProjectPlan& plan) { return plan.status == QLatin1String("active"); });
    };
    tabs.addProjectPoll(std::move(poll));

    WorkspaceTabSpec plans;
    plans.id = WorkspaceTabId::plans;
    plans.order = plans.id;
    plans.label = QStringLiteral("Plans");
    plans.icon = wsGlyph::map;
    plans.entry = WorkspaceTabSpec::Entry::RealProjects;
    plans.subHeader =
        WorkspaceTabSpec::SubHeader{wsGlyph::map, QStringLiteral("Plans"), QStringLiteral("Plan")};
    plans.searchHits = {QStringLiteral("PLAN")};
    plans.create = [](const WorkspaceTabContext& context, QWidget* parent) -> QWidget* {
        PlansTab::Inputs in;
        in.project = context.project;
        in.projects = context.deps.projects;
        in.chat = context.deps.chat;
        in.dark = context.dark;
        in.addTrigger = context.addTrigger;
        ProjectCubit* projects = context.deps.projects;
        const QString projectId = context.project.projectId;
        const bool dark = context.dark;
        // Runs when a banner is built, so it captures values and not the context.
        in.startAutopilot = [projects, projectId, dark](QWidget* banner) -> QWidget* {
            return new StartAutopilotButton(autopilotStart(projects, projectId), dark, true, banner);
        };
        // The guarded pointer turns the callback into a no-op once the panel has been destroyed.
        QPointer<ProjectWorkspacePanel> panel = context.panel;
        in.openTaskMonitor = [panel](std::optional<QString> taskPlanId) {
            // Without a plan id the tasks tab gets an invalid QVariant, which differs from one
            // holding an empty string.
            if (panel)
                panel->openTab(WorkspaceTabId::tasks, taskPlanId ? QVariant(*taskPlanId) : QVariant());
        };
        return new PlansTab(std::move(in), parent);
    };
    tabs.add(std::move(plans));
}

} // namespace ks::inline plans
