#pragma once

namespace ks::inline workspace {

// The workspace's tabs are known by small numbers: the strip, the workspace search, the
// settings signal and the Plans tab all select a tab by its number.
namespace WorkspaceTabId {
inline constexpr int timeline = 0;
// The default project's folder: the folder pinned as the chat agent's workspace.
inline constexpr int folder = 1;
inline constexpr int plans = 2;
inline constexpr int notes = 3;
inline constexpr int tasks = 4;
inline constexpr int groups = 5;
inline constexpr int skills = 6;
inline constexpr int agents = 7;
inline constexpr int autopilot = 12;
inline constexpr int settings = 13;
inline constexpr int learning = 14;
// The panel's own entries: floating mode's chat and history, and an open host file.
inline constexpr int history = 97;
inline constexpr int chat = 98;
inline constexpr int file = 99;
} // namespace WorkspaceTabId

// The dots of the strip. Tabs name the badges that light their entry (WorkspaceTabSpec::badges);
// the panel and the families' parts set them (ProjectWorkspacePanel::addBadge). A family names
// its own badges; this is the panel's: a newly opened real project.
namespace WorkspaceBadge {
inline constexpr char newProject[] = "newProject";
} // namespace WorkspaceBadge

} // namespace ks::inline workspace
