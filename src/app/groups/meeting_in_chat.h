#pragma once

#include "shared/not_null.h"

#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace ks::inline agents {
class AgentsCubit;
}

namespace ks::inline project {

class BoardMeetingCubit;

// A board meeting as the chat tab shows it, following `meetings` until `parent` goes: at each
// of the meeting's states calls `show` with the view that takes the chat's place (the topic
// prompt of a group that waits, the meeting itself while it starts, runs or has ended; null:
// the chat) and the meeting's project, and `bringForward` whenever the meeting starts or waits
// for its topic, so that the chat tab comes forward. The meeting view follows the meeting's
// states itself, keeping its rows and where it was read; the prompt is made anew. Each view's
// way back resets the holder. The views are made with `parent`; whoever shows them deletes
// the one that another replaces.
void followMeetingInChat(NotNull<BoardMeetingCubit> meetings, MaybeNull<AgentsCubit> agents, bool dark,
                         std::function<void(QWidget* view, std::optional<QString> project)> show,
                         std::function<void()> bringForward, QWidget* parent);

} // namespace ks::inline project
