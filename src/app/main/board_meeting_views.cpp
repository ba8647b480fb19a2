/*
 * Fills a MeetingViews with two factories, one for a meeting that is still pending and one for the
 * meeting itself, and passes it to setMeetingViews. Both return a plain QWidget pointer, so
 * whoever calls them needs no header of the groups area.
 */
#include "main/board_meeting_views.h"

#include "chat/meeting_views.h"
#include "groups/group_chat_widget.h"
#include "groups/group_pending_view.h"

namespace ks::inline main {

void registerBoardMeetingViews() {
    MeetingViews views;
    views.pending = [](NotNull<BoardMeetingCubit> meetings, const AgentGroup& group,
                       std::function<void()> onCancel, bool isDark, MaybeNull<AgentsCubit> agents,
                       QWidget* parent) -> QWidget* {
        return new GroupPendingView(meetings, group, std::move(onCancel), isDark, agents, parent);
    };
    views.meeting = [](NotNull<BoardMeetingCubit> meetings, std::function<void()> onBack, bool isDark,
                       QWidget* parent) -> QWidget* {
        return new GroupChatWidget(meetings, std::move(onBack), isDark, parent);
    };
    setMeetingViews(std::move(views));
}

} // namespace ks::inline main
