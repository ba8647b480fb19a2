#include "main/workspace_wing.h"

#include "autopilot/register_autopilot.h"
#include "groups/register_groups.h"
#include "home/notes_board.h"
#include "main/project_integrations.h"
#include "morvik/register_morvik.h"
#include "plans/register_plans.h"
#include "project_settings/register_project_settings.h"
#include "task_plans/register_task_plans.h"
#include "timeline/register_timeline.h"
#include "timeline/start_autopilot_button.h"
#include "vision/register_vision.h"
#include "workspace/board_tabs.h"
#include "workspace/folder_tab.h"
#include "workspace/workspace_tab_registry.h"

namespace ks::inline main {

void registerWorkspaceWing(WorkspaceTabRegistry& tabs) {
    // The tab families show these of other areas.
    registerTimeline(tabs,
                     [](NotesBaseCubit* holder, ObservableBase* addTrigger, QWidget* parent) -> QWidget* {
                         return new NotesBoard(holder, addTrigger, parent);
                     });
    registerFolderTab(tabs);
    registerPlans(
        tabs, [](ProjectCubit* projects, const QString& projectId, bool dark, QWidget* parent) -> QWidget* {
            return new StartAutopilotButton(projects, projectId, dark, true, parent);
        });
    registerBoardTabs(tabs);
    registerGroups(tabs);
    registerVision(tabs);
    registerAutopilot(tabs);
    registerTaskPlans(tabs);
    registerProjectSettings(tabs, integrationsSectionFor);
    registerMorvik(tabs);
}

} // namespace ks::inline main
