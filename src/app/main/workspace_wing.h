#pragma once

namespace ks::inline workspace {
class WorkspaceTabRegistry;
}

namespace ks::inline main {

// Every tab family of the workspace, registered with one call each.
void registerWorkspaceWing(WorkspaceTabRegistry& tabs);

} // namespace ks::inline main
