/*
 * Copies the holders the chat panel shares with the workspace, checking none for null; backend,
 * sync service and tab registry stay behind.
 */
#include "workspace/workspace_deps.h"

#include "chat/chat_panel_deps.h"

namespace ks::inline workspace {

ChatPanelDeps WorkspaceDeps::chatPanel() const {
    ChatPanelDeps deps;
    deps.chat = chat;
    deps.agents = agents;
    deps.home = home;
    deps.settings = settings;
    deps.auth = auth;
    deps.chatHistory = chatHistory;
    deps.meetings = meetings;
    deps.projects = projects;
    return deps;
}

} // namespace ks::inline workspace
