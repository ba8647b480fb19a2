#pragma once

namespace ks::inline workspace {
class WorkspaceTabRegistry;
}

namespace ks::inline autopilot {

// Adds the Autopilot (North Star) tab to the workspace.
void registerAutopilot(WorkspaceTabRegistry& tabs);

} // namespace ks::inline autopilot
