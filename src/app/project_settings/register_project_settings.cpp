/*
 * Describes the project settings tab to the workspace's registry and supplies the function that
 * creates it on demand.
 */
#include "project_settings/register_project_settings.h"

#include "workspace/workspace_glyphs.h"
#include "workspace/workspace_tab_ids.h"
#include "workspace/workspace_tab_registry.h"

namespace ks::inline project_settings {

void registerProjectSettings(WorkspaceTabRegistry& tabs, IntegrationsSectionFactory integrations) {
    WorkspaceTabSpec settings;
    settings.id = WorkspaceTabId::settings;
    settings.order = settings.id;
    settings.label = QStringLiteral("Settings");
    settings.icon = wsGlyph::settings;
    // Reached through the gear of the default project and the settings signal.
    settings.entry = WorkspaceTabSpec::Entry::Never;
    // The factory is captured by value, as this function's parameter is gone when a tab is created
    // later. An empty factory is passed on as it is.
    settings.create = [integrations](const WorkspaceTabContext& context, QWidget* parent) -> QWidget* {
        return new ProjectSettingsTab(context, integrations, parent);
    };
    tabs.add(std::move(settings));
}

} // namespace ks::inline project_settings
