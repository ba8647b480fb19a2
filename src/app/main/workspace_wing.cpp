#include "main/workspace_wing.h"

#include "autopilot/register_autopilot.h"
#include "groups/register_groups.h"
#include "main/project_integrations.h"
#include "morvik/register_morvik.h"
#include "plans/register_plans.h"
#include "project_settings/register_project_settings.h"
#include "task_plans/register_task_plans.h"
#include "timeline/register_timeline.h"
#include "vision/register_vision.h"
#include "vision/spine_freeze_button.h"
#include "vision/vision_workspace_panel.h"
#include "vision_state/vision_cubit.h"
#include "workspace/board_tabs.h"
#include "workspace/folder_tab.h"
#include "workspace/workspace_tab_registry.h"

namespace ks::inline main {

namespace {
// The vision views the Autopilot tab opens.
NorthStarVisionViews northStarVisionViews() {
    NorthStarVisionViews views;
    views.section = [](MaybeNull<VisionCubit> vision, const QString& projectId, bool dark,
                       const QString& section, QWidget* parent) -> QWidget* {
        return new VisionWorkspacePanel(vision, projectId, dark, section, parent);
    };
    views.spineFreeze = [](VisionCubit& vision, bool anyFrozen, bool dark, QWidget* parent) -> QWidget* {
        return new SpineFreezeButton(&vision, anyFrozen, dark, parent);
    };
    return views;
}
} // namespace

void registerWorkspaceWing(WorkspaceTabRegistry& tabs) {
    registerTimeline(tabs);
    registerFolderTab(tabs);
    registerPlans(tabs);
    registerBoardTabs(tabs);
    registerGroups(tabs);
    registerVision(tabs);
    registerAutopilot(tabs, northStarVisionViews());
    registerTaskPlans(tabs);
    registerProjectSettings(tabs, integrationsSectionFor);
    registerMorvik(tabs);
}

} // namespace ks::inline main
