#pragma once

class QWidget;

namespace ks::inline workspace {
class WorkspaceTabRegistry;
struct WorkspaceTabContext;
} // namespace ks::inline workspace

namespace ks::inline main {

// The integrations section of the project a workspace tab is made for, with a holder of its
// own and the chat's current session; none for the user's default project. The project
// settings tab hosts it.
QWidget* integrationsSectionFor(const WorkspaceTabContext& context, QWidget* parent);

// A stop-gap tab that shows a real project's integrations section until the project settings
// tab hosts it; remove it once the settings tab does.
void registerIntegrationsPreview(WorkspaceTabRegistry& tabs);

} // namespace ks::inline main
