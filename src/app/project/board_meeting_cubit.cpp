/*
 * Moves the board meeting state between idle and a group waiting for its topic, keeping the
 * matching ids beside it.
 */
#include "project/board_meeting_cubit.h"

#include "shared/debug_log.h"

namespace ks::inline project {

BoardMeetingCubit::BoardMeetingCubit(QObject* parent)
    : Cubit<BoardMeetingState>(BoardMeetingIdle{}, parent) {}

void BoardMeetingCubit::selectGroup(const AgentGroup& group, const std::optional<QString>& projectId) {
    // The fields change before the state is emitted, so listeners that read the getters see the
    // new values.
    m_pendingGroup = group;
    m_projectId = projectId;
    m_meetingId.reset();
    emitState(BoardMeetingGroupPending{group});
}

void BoardMeetingCubit::reset() {
    m_pendingGroup.reset();
    m_projectId.reset();
    m_meetingId.reset();
    DebugLog::line("[BoardMeetingCubit]", QStringLiteral("reset"));
    emitState(BoardMeetingIdle{});
}

bool BoardMeetingCubit::showsMeeting(const BoardMeetingState& state) {
    // Excludes the two states before a meeting; all others count.
    return !std::holds_alternative<BoardMeetingIdle>(state) &&
           !std::holds_alternative<BoardMeetingGroupPending>(state);
}

} // namespace ks::inline project
