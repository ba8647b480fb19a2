#pragma once

namespace ks::inline workspace {
class WorkspaceTabRegistry;
}

namespace ks::inline vision {

// Gives the workspace panel its vision holder: one `VisionCubit` for the open real project,
// loaded when made and again when the sync action or the tab showing it asks.
void registerVision(WorkspaceTabRegistry& tabs);

} // namespace ks::inline vision
