#pragma once

#include "shared/not_null.h"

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
}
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

// What the workspace wing works with, handed down by the window that shows it: the user's
// backend session, the window's project and meeting holders, the user's chat holders, and the
// tabs the shell registered.
struct WorkspaceDeps {
    explicit WorkspaceDeps(BackendSession& session) : backend(session) {}

    // The user's access to the backend.
    NotNull<BackendSession> backend;
    // A missing holder leaves its part of the workspace inert: without the projects holder
    // the panel shows its progress page; without the chat, no folder follows the project and
    // floating mode's chat is empty.
    MaybeNull<ProjectCubit> projects = nullptr;
    MaybeNull<ChatCubit> chat = nullptr;
    MaybeNull<ChatHistoryCubit> chatHistory = nullptr;
    MaybeNull<BoardMeetingCubit> meetings = nullptr;
    MaybeNull<AgentsCubit> agents = nullptr;
    MaybeNull<HomeCubit> home = nullptr;
    MaybeNull<SettingsCubit> settings = nullptr;
    MaybeNull<AuthCubit> auth = nullptr;
    // Reads the project's context document again ("Sync"); the panel makes its own without it.
    MaybeNull<ProjectWorkspaceSyncService> workspaceSync = nullptr;
    // Without tabs the workspace shows an empty strip.
    MaybeNull<const WorkspaceTabRegistry> tabs = nullptr;
};

} // namespace ks::inline workspace
