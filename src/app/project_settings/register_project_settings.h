#pragma once

#include "project_settings/project_settings_tab.h"

namespace ks::inline workspace {
class WorkspaceTabRegistry;
}

namespace ks::inline project_settings {

// Adds the project settings tab to the workspace. `integrations` makes the section of a
// project's integrations; without it the tab shows where they will be managed.
void registerProjectSettings(WorkspaceTabRegistry& tabs, IntegrationsSectionFactory integrations = {});

} // namespace ks::inline project_settings
