#pragma once

namespace ks::inline main {

// Gives the chat side panel the groups area's views of the window's board meeting.
void registerBoardMeetingViews();

} // namespace ks::inline main
