#pragma once

namespace ks::inline workspace {
class WorkspaceTabRegistry;
}

namespace ks::inline project_settings {

// Adds the project settings tab to the workspace.
void registerProjectSettings(WorkspaceTabRegistry& tabs);

} // namespace ks::inline project_settings
