#pragma once

namespace ks::inline workspace {
class WorkspaceTabRegistry;
}

namespace ks::inline groups {

// The dot on the Groups entry: a meeting of the open project ended while another tab was shown.
inline constexpr char kGroupsBadge[] = "groups";

// Adds the Groups tab to the workspace.
void registerGroups(WorkspaceTabRegistry& tabs);

} // namespace ks::inline groups
