#pragma once

namespace ks::inline workspace {
class WorkspaceTabRegistry;
}

namespace ks::inline main {

// Every tab family of the workspace, registered with one call each, and the other areas' screens
// and parts the workspace panel shows.
void registerWorkspaceWing(WorkspaceTabRegistry& tabs);

} // namespace ks::inline main
