#pragma once

namespace ks::inline workspace {
class WorkspaceTabRegistry;
}

namespace ks::inline main {

// The default project's "Folder" tab: the folder pinned as the chat agent's workspace in a
// split file browser, or a hint how to pin one.
void registerFolderTab(WorkspaceTabRegistry& tabs);

} // namespace ks::inline main
