#pragma once

#include <QString>
#include <functional>

namespace ks::inline workspace {
class WorkspaceTabRegistry;
}

namespace ks::inline main {

// The Skills and Agents tabs: the personal workspace's boards, shown for the open project. The
// shell registers them: their boards are the home's and the agents' screens. `chatWithAgent`,
// when given, takes the user's choice to chat with an agent of the Agents tab.
void registerBoardTabs(WorkspaceTabRegistry& tabs,
                       std::function<void(const QString& agentName)> chatWithAgent);

} // namespace ks::inline main
