#pragma once

namespace ks::inline agents {
class AgentsCubit;
}
namespace ks::inline auth {
class AuthCubit;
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
} // namespace ks::inline project
namespace ks::inline settings {
class SettingsCubit;
}

namespace ks::inline chat {

class ChatCubit;

// The holders the chat screens read and change: the side panel, the chat surface and its
// window, the agent picker and the floating composer take them from whoever made them (the
// user's session and the window that shows it). A null holder leaves its part of the screen
// inert.
struct ChatPanelDeps {
    ChatCubit* chat = nullptr;
    AgentsCubit* agents = nullptr;
    HomeCubit* home = nullptr;
    SettingsCubit* settings = nullptr;
    AuthCubit* auth = nullptr;
    ChatHistoryCubit* chatHistory = nullptr;
    BoardMeetingCubit* meetings = nullptr;
    // The window's open project: the header names its assistant.
    ProjectCubit* projects = nullptr;
};

} // namespace ks::inline chat
