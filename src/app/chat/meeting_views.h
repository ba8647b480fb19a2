#pragma once

#include "shared/not_null.h"

#include <functional>

class QWidget;

namespace ks::inline agents {
class AgentsCubit;
}

namespace ks::inline project {
struct AgentGroup;
class BoardMeetingCubit;
} // namespace ks::inline project

namespace ks::inline chat {

// The views of the window's board meeting that the chat side panel shows in place of the chat.
// The groups area builds them; the chat does not see its screens, so the shell hands the
// builders in once at start. Without them the panel stays on the chat.
struct MeetingViews {
    // The topic and context prompt for the group picked in the Groups tab; `onCancel` returns
    // to the chat. The agent catalogue names the members (without it, their agent names).
    std::function<QWidget*(NotNull<BoardMeetingCubit> meetings, const AgentGroup& group,
                           std::function<void()> onCancel, bool isDark, MaybeNull<AgentsCubit> agents,
                           QWidget* parent)>
        pending;
    // The meeting from its start to its end; `onBack` returns to the chat.
    std::function<QWidget*(NotNull<BoardMeetingCubit> meetings, std::function<void()> onBack, bool isDark,
                           QWidget* parent)>
        meeting;
};

void setMeetingViews(MeetingViews views);
const MeetingViews& meetingViews();

} // namespace ks::inline chat
