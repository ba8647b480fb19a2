#pragma once

namespace ks::inline workspace {
class WorkspaceTabRegistry;
}

namespace ks::inline groups {

// Adds the Groups tab to the workspace.
void registerGroups(WorkspaceTabRegistry& tabs);

} // namespace ks::inline groups
