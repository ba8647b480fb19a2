#pragma once

namespace ks::inline api {
class BackendSession;
}
namespace ks::inline agents {
class AgentsCubit;
}
namespace ks::inline auth {
class AuthCubit;
}
namespace ks::inline chat {
class ChatCubit;
struct ChatPanelDeps;
} // namespace ks::inline chat
namespace ks::inline chat_history {
class ChatHistoryCubit;
}
namespace ks::inline home {
class HomeCubit;
}
namespace ks::inline project {
class BoardMeetingCubit;
class ProjectCubit;
class ProjectWorkspaceSyncService;
} // namespace ks::inline project
namespace ks::inline settings {
class SettingsCubit;
}

namespace ks::inline workspace {

class WorkspaceTabRegistry;

// What the workspace wing works with, handed down by the window that shows it: the window's
// project and meeting holders, the user's chat holders, and the tabs the shell registered.
// A null holder leaves its part of the workspace inert.
struct WorkspaceDeps {
    ProjectCubit* projects = nullptr;
    ChatCubit* chat = nullptr;
    ChatHistoryCubit* chatHistory = nullptr;
    BoardMeetingCubit* meetings = nullptr;
    AgentsCubit* agents = nullptr;
    HomeCubit* home = nullptr;
    SettingsCubit* settings = nullptr;
    AuthCubit* auth = nullptr;
    // The user's access to the backend; without it every request fails as signed out.
    BackendSession* backend = nullptr;
    // Reads the project's context document again ("Sync"); the panel makes its own without it.
    ProjectWorkspaceSyncService* workspaceSync = nullptr;
    const WorkspaceTabRegistry* tabs = nullptr;

    // The same holders as the chat screens take them (floating mode's chat tabs).
    ChatPanelDeps chatPanel() const;
};

} // namespace ks::inline workspace
