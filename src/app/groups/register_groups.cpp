#include "groups/register_groups.h"

#include "project/tag_cloud_panel.h"
#include "project/tags_cubit.h"
#include "workspace/coming_tab.h"
#include "workspace/workspace_glyphs.h"
#include "workspace/workspace_tab_ids.h"
#include "workspace/workspace_tab_registry.h"

#include <QVBoxLayout>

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
        auto* content = new QWidget(parent);
        content->setObjectName(QStringLiteral("groupsTab"));
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(new ComingTab(wsGlyph::groups, QStringLiteral("Groups"),
                                        QStringLiteral("Agent groups are coming: build groups of agents "
                                                       "here and hold board meetings on a topic."),
                                        context.dark, content),
                          1);
        // The user's tag cloud sits under the groups; its chips open the tag explorer.
        if (context.deps.backend) {
            auto* tags = new TagsCubit(*context.deps.backend);
            auto* cloud = new TagCloudPanel(tags, content);
            column->addWidget(cloud);
            ownHolder(content, tags);
            tags->load();
        }
        return content;
    };
    tabs.add(std::move(groups));
}

} // namespace ks::inline groups
