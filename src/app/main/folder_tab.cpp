/*
 * Adds the default project's folder tab to the registry as a spec whose create callback builds the
 * widget from the context it receives. The callback asks for the chat's pinned folder, hands it to
 * the browser tab, and keeps that tab's active flag in step with the panel's selection.
 */
#include "main/folder_tab.h"

#include "chat/chat_pinned_folder.h"
#include "project/host_files.h"
#include "project/host_repos_tab.h"
#include "project_state/pinned_folder.h"
#include "workspace/project_workspace_panel.h"
#include "workspace/workspace_glyphs.h"
#include "workspace/workspace_tab_ids.h"
#include "workspace/workspace_tab_registry.h"

namespace ks::inline main {

void registerFolderTab(WorkspaceTabRegistry& tabs) {
    WorkspaceTabSpec folder;
    folder.id = WorkspaceTabId::folder;
    folder.order = folder.id;
    folder.label = QStringLiteral("Folder");
    folder.icon = wsGlyph::folderOpen;
    folder.entry = WorkspaceTabSpec::Entry::DefaultProject;
    folder.create = [](const WorkspaceTabContext& context, QWidget* parent) -> QWidget* {
        ProjectWorkspacePanel* panel = context.panel;
        const bool active = panel && panel->selectedTab() == WorkspaceTabId::folder;
        // The chat of this window decides the folder; without one the tab says none is open.
        PinnedFolder* pinned = context.deps.chat ? chatPinnedFolder(context.deps.chat, nullptr) : nullptr;
        auto* tab = new HostReposTab(context.dark, active, HostFiles::hostFilesFolder(), pinned, parent);
        // The folder was created without a parent, so the tab takes ownership and deletes it with
        // itself.
        if (pinned)
            pinned->setParent(tab);
        // The constructor's flag covers the selection at creation; this connection follows later
        // changes and ends with the tab.
        if (panel)
            QObject::connect(panel, &ProjectWorkspacePanel::selectedTabChanged, tab,
                             [tab](int selected) { tab->setActive(selected == WorkspaceTabId::folder); });
        return tab;
    };
    tabs.add(std::move(folder));
}

} // namespace ks::inline main
