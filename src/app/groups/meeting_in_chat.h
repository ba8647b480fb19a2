#pragma once

#include "shared/not_null.h"

#include <functional>

class QWidget;

namespace ks::inline agents {
class AgentsCubit;
}

namespace ks::inline project {

class BoardMeetingCubit;

// A board meeting as the chat tab shows it, following `meetings` until `parent` goes: calls
// `show` with the view that takes the chat's place whenever it changes (the topic prompt of a
// group that waits, the meeting itself while it starts, runs or has ended; null: the chat
// again), and `bringForward` whenever the meeting starts or waits for its topic, so that the
// chat tab comes forward. The meeting view follows the meeting's states itself, keeping its
// rows and where it was read; each view's way back resets the holder. The views are made
// with `parent`; whoever shows them deletes the one `show` replaces.
void followMeetingInChat(NotNull<BoardMeetingCubit> meetings, MaybeNull<AgentsCubit> agents, bool dark,
                         std::function<void(QWidget* view)> show, std::function<void()> bringForward,
                         QWidget* parent);

} // namespace ks::inline project
