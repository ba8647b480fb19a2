#pragma once

class QWidget;

namespace ks::inline workspace {
struct WorkspaceTabContext;
} // namespace ks::inline workspace

namespace ks::inline main {

// The integrations section of the project a workspace tab is made for, with a holder of its
// own and the chat's current session; none for the user's default project. The project
// settings tab hosts it: the shell hands it over, so neither layer sees the other.
QWidget* integrationsSectionFor(const WorkspaceTabContext& context, QWidget* parent);

} // namespace ks::inline main
