#pragma once

namespace ks::inline workspace {
class WorkspaceTabRegistry;
}

namespace ks::inline main {

// A stop-gap tab that shows a real project's integrations section until the project settings
// tab hosts it; remove it once the settings tab does.
void registerIntegrationsPreview(WorkspaceTabRegistry& tabs);

} // namespace ks::inline main
