#pragma once

#include <QString>
#include <functional>

namespace ks::inline workspace {
class WorkspaceTabRegistry;
}

namespace ks::inline main {

// Every tab family of the workspace, registered with one call each, and the other areas' screens
// and parts the workspace panel shows. `chatWithAgent`, when given, takes the user's choice to
// chat with an agent of the Agents tab (the home layout opens the chat with that agent).
void registerWorkspaceWing(WorkspaceTabRegistry& tabs,
                           std::function<void(const QString& agentName)> chatWithAgent = {});

} // namespace ks::inline main
