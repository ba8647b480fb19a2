/*
 * Defines the states of a board meeting as one variant, where the picked group, the meeting or the
 * error text travels inside the state. Idle comes first, so a default-built variant is idle.
 */
#pragma once

#include "groups_state/agent_group.h"
#include "groups_state/board_meeting.h"

#include <variant>

namespace ks::inline project {

struct BoardMeetingIdle {};
// A group was chosen; the user is entering the topic.
struct BoardMeetingGroupPending {
    AgentGroup group;
};
struct BoardMeetingStarting {
    BoardMeeting meeting;
};
struct BoardMeetingRunning {
    BoardMeeting meeting;
};
struct BoardMeetingPaused {
    BoardMeeting meeting;
};
struct BoardMeetingStopped {
    BoardMeeting meeting;
};
// Holds failed meetings too; the meeting's status tells which.
struct BoardMeetingComplete {
    BoardMeeting meeting;
};
struct BoardMeetingError {
    QString message;
};

using BoardMeetingState =
    std::variant<BoardMeetingIdle, BoardMeetingGroupPending, BoardMeetingStarting, BoardMeetingRunning,
                 BoardMeetingPaused, BoardMeetingStopped, BoardMeetingComplete, BoardMeetingError>;

} // namespace ks::inline project
