#pragma once

namespace ks::inline workspace {

class WorkspaceTabRegistry;

// The Skills and Agents tabs: the personal workspace's boards, shown for the open project.
void registerBoardTabs(WorkspaceTabRegistry& tabs);

} // namespace ks::inline workspace
