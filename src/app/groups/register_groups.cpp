#include "groups/register_groups.h"

#include "workspace/coming_tab.h"
#include "workspace/workspace_glyphs.h"
#include "workspace/workspace_tab_ids.h"
#include "workspace/workspace_tab_registry.h"

namespace ks::inline groups {

void registerGroups(WorkspaceTabRegistry& tabs) {
    WorkspaceTabSpec groups;
    groups.id = WorkspaceTabId::groups;
    groups.order = groups.id;
    groups.label = QStringLiteral("Groups");
    groups.icon = wsGlyph::groups;
    groups.entry = WorkspaceTabSpec::Entry::RealProjects;
    groups.subHeader =
        WorkspaceTabSpec::SubHeader{wsGlyph::groups, QStringLiteral("Groups"), QStringLiteral("Group")};
    groups.badges = {QString::fromLatin1(WorkspaceBadge::groups)};
    groups.create = [](const WorkspaceTabContext& context, QWidget* parent) -> QWidget* {
        return new ComingTab(wsGlyph::groups, QStringLiteral("Groups"),
                             QStringLiteral("Agent groups are coming: build groups of agents here and hold "
                                            "board meetings on a topic."),
                             context.dark, parent);
    };
    tabs.add(std::move(groups));
}

} // namespace ks::inline groups
