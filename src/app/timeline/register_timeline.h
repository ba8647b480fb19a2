#pragma once

namespace ks::inline workspace {
class WorkspaceTabRegistry;
}

namespace ks::inline timeline {

// Adds the Timeline and Notes tabs to the workspace.
void registerTimeline(WorkspaceTabRegistry& tabs);

} // namespace ks::inline timeline
