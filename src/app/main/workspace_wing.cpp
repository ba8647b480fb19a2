/*
 * Wires the workspace's tab registry to concrete widgets, so that the choice of widget class for
 * each screen is made in one place. The screens go in as a table of factories, followed by two
 * parts made per panel and then the tab families. Data reaches a screen through the
 * `WorkspaceDeps` passed to its factory when it is called, not at registration. Where a tab family
 * shows a view of another area, it is handed a factory for that view.
 */
#include "main/workspace_wing.h"

#include "autopilot/register_autopilot.h"
#include "chat/chat_panel_deps.h"
#include "chat/chat_surface_panel.h"
#include "chat_history/chat_history_surface.h"
#include "chat_history_state/chat_history_cubit.h"
#include "groups/register_groups.h"
#include "home/notes_board.h"
#include "home/project_search_overlay.h"
#include "main/board_tabs.h"
#include "main/chat_folder_follow.h"
#include "main/chat_screens.h"
#include "main/folder_tab.h"
#include "main/meeting_follow.h"
#include "main/project_integrations.h"
#include "morvik/register_morvik.h"
#include "plans/register_plans.h"
#include "project/host_file_preview_panel.h"
#include "project/projects_panel.h"
#include "project_settings/register_project_settings.h"
#include "task_plans/register_task_plans.h"
#include "timeline/register_timeline.h"
#include "vision/register_vision.h"
#include "vision/spine_freeze_button.h"
#include "vision/vision_workspace_panel.h"
#include "vision_state/vision_cubit.h"
#include "workspace/project_workspace_panel.h"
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
        // The cubit comes as a reference here, so the caller must have one before it asks for the
        // button, while the section view above takes a `MaybeNull`.
        return new SpineFreezeButton(&vision, anyFrozen, dark, parent);
    };
    return views;
}

// The same holders as the chat screens take them (floating mode's chat tab).
ChatPanelDeps chatPanelDeps(const WorkspaceDeps& deps) {
    // A field not set below keeps its default, so a holder added to `ChatPanelDeps` must be copied
    // here too before this chat tab can see it.
    ChatPanelDeps chat;
    chat.chat = deps.chat;
    chat.agents = deps.agents;
    chat.home = deps.home;
    chat.settings = deps.settings;
    setSignedInUser(chat, deps.auth);
    chat.chatHistory = deps.chatHistory;
    chat.meetings = deps.meetings;
    chat.projects = deps.projects;
    return chat;
}

// The lambdas capture nothing: all they use comes in with each call, so the table is tied to no
// user or panel and can be filled before either exists.
WorkspaceScreens workspaceScreens() {
    WorkspaceScreens screens;
    screens.projectList = [](const WorkspaceDeps& deps, bool dark, QWidget* parent) -> QWidget* {
        return new ProjectsPanel(deps.projects, dark, nullptr, parent);
    };
    screens.chat = [](const WorkspaceDeps& deps, bool dark, QWidget* parent) -> QWidget* {
        // The holders are gathered anew on each call, so a panel gets those that `deps` names at
        // that moment.
        return new ChatSurfacePanel(chatPanelDeps(deps), dark, true, parent);
    };
    screens.history = [](const WorkspaceDeps& deps, bool dark, std::function<void()> onBack,
                         QWidget* parent) -> QWidget* {
        return new ChatHistorySurface(deps.chatHistory, dark, std::move(onBack), parent);
    };
    screens.historyOpened = [](const WorkspaceDeps& deps) {
        // Without a history holder, opening the history loads nothing.
        if (deps.chatHistory)
            deps.chatHistory->initChatHistory();
    };
    screens.filePreview = [](const QString& path, bool dark, std::function<void()> onClose,
                             const QString& root, QWidget* parent) -> QWidget* {
        // The constructor takes `root` after `parent`, unlike the lambda's own parameters.
        return new HostFilePreviewPanel(path, dark, std::move(onClose), parent, root);
    };
    screens.search = [](QWidget* parent, const QString& projectId,
                        std::function<void(const ProjectSearchResult&)> onHit, const WorkspaceDeps& deps) {
        // Search returns no widget to place. It needs `deps.backend` to be set, as its sources are
        // built on the object behind it.
        showProjectSearchOverlay(parent, projectId, std::move(onHit),
                                 ProjectSearchSources::backend(*deps.backend));
    };
    return screens;
}

} // namespace

void registerWorkspaceWing(WorkspaceTabRegistry& tabs,
                           std::function<void(const QString& agentName)> chatWithAgent) {
    tabs.setScreens(workspaceScreens());
    tabs.addPanelPart([](ProjectWorkspacePanel& panel) -> QObject* { return new ChatFolderFollow(panel); });
    tabs.addPanelPart([](ProjectWorkspacePanel& panel) -> QObject* { return new MeetingFollow(panel); });
    // The tab families show these of other areas.
    registerTimeline(tabs,
                     [](NotesBaseCubit* holder, ObservableBase* addTrigger, QWidget* parent) -> QWidget* {
                         return new NotesBoard(holder, addTrigger, parent);
                     });
    registerFolderTab(tabs);
    registerPlans(tabs);
    // `chatWithAgent` is moved away here, so a later registration that needs it too calls for a
    // copy made before this line.
    registerBoardTabs(tabs, std::move(chatWithAgent));
    registerGroups(tabs);
    registerVision(tabs);
    registerAutopilot(tabs, northStarVisionViews());
    registerTaskPlans(tabs);
    // Passes the function itself, not a section made by it.
    registerProjectSettings(tabs, integrationsSectionFor);
    registerMorvik(tabs);
}

} // namespace ks::inline main
