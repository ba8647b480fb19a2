#pragma once

#include "shared/not_null.h"

#include <QString>

namespace ks::inline agents {
class AgentsCubit;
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
// user's session and the window that shows it). Each may be missing: its part of the screen
// then stays inert, as said for each.
struct ChatPanelDeps {
    // Without the chat the screens show an empty transcript and their composer sends nothing.
    MaybeNull<ChatCubit> chat = nullptr;
    // Without the catalogue the agent picker has no agents to offer.
    MaybeNull<AgentsCubit> agents = nullptr;
    // Without home no project is active for the screens: agents are picked for none.
    MaybeNull<HomeCubit> home = nullptr;
    // Without settings the screens follow the default settings (the context indicator shows).
    MaybeNull<SettingsCubit> settings = nullptr;
    // The signed-in user: the transcript tells their messages by the id, the greeting names
    // them (empty: "Hi there"). Both are empty when nobody is signed in.
    QString userId;
    QString greetingName;
    // Without it the side panel's history tab lists nothing.
    MaybeNull<ChatHistoryCubit> chatHistory = nullptr;
    // Without it a meeting never takes the chat's place.
    MaybeNull<BoardMeetingCubit> meetings = nullptr;
    // The window's open project: the header names its assistant; none without it.
    MaybeNull<ProjectCubit> projects = nullptr;
};

} // namespace ks::inline chat
