#pragma once

#include "groups_state/board_meeting.h"

#include <QString>

namespace ks::inline groups {

// A meeting's minutes as markdown: date, topic and status, what was said round by round,
// then what the synthesis created. Times are written as they were read.
QString meetingMinutes(const BoardMeeting& meeting);

} // namespace ks::inline groups
