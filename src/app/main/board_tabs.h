#pragma once

namespace ks::inline workspace {
class WorkspaceTabRegistry;
}

namespace ks::inline main {

// The Skills and Agents tabs: the personal workspace's boards, shown for the open project. The
// shell registers them: their boards are the home's and the agents' screens.
void registerBoardTabs(WorkspaceTabRegistry& tabs);

} // namespace ks::inline main
