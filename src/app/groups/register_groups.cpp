/*
 * Fills in two specs and hands them to the registry: a panel holder that keeps an AgentGroupCubit
 * under the key "groups", and the Groups tab itself. The two meet in the tab's create callback,
 * which asks the panel for the holder under that same key and then passes it to a new
 * ProjectGroupsPanel. The tag holder takes no part in this sharing: each tab content gets its own.
 */
#include "groups/register_groups.h"

#include "groups/project_groups_panel.h"
#include "groups_state/agent_group_cubit.h"
#include "groups_state/tags_cubit.h"
#include "workspace/project_workspace_panel.h"
#include "workspace/workspace_glyphs.h"
#include "workspace/workspace_tab_ids.h"
#include "workspace/workspace_tab_registry.h"

#include <QVBoxLayout>

namespace ks::inline groups {

namespace {
// The panel's key of the project's group holder: it outlives the tab contents, and the
// builder and the tab read the same list.
const QString kGroupsHolder = QStringLiteral("groups");
} // namespace

void registerGroups(WorkspaceTabRegistry& tabs) {
    PanelHolderSpec holder;
    holder.key = kGroupsHolder;
    // Gives null unless the owner is a ProjectWorkspacePanel with a backend. The load is started
    // here, so the tab's callback need not start one for a holder it gets from the panel.
    holder.create = [](const QString& projectId, QObject* owner) -> CubitBase* {
        auto* panel = qobject_cast<ProjectWorkspacePanel*>(owner);
        if (!panel || !panel->deps().backend)
            return nullptr;
        auto* groups = new AgentGroupCubit(*panel->deps().backend, owner);
        groups->loadGroups(projectId);
        return groups;
    };
    // Loads again for the project the holder already has; a null or differently typed holder fails
    // the cast and is left alone.
    holder.reload = [](CubitBase* h) {
        if (auto* groups = qobject_cast<AgentGroupCubit*>(h))
            groups->loadGroups(groups->projectId());
    };
    tabs.addPanelHolder(std::move(holder));

    WorkspaceTabSpec groups;
    groups.id = WorkspaceTabId::groups;
    groups.order = groups.id;
    groups.label = QStringLiteral("Groups");
    groups.icon = wsGlyph::groups;
    groups.entry = WorkspaceTabSpec::Entry::RealProjects;
    groups.subHeader =
        WorkspaceTabSpec::SubHeader{wsGlyph::groups, QStringLiteral("Groups"), QStringLiteral("Group")};
    groups.badges = {QString::fromLatin1(kGroupsBadge)};
    groups.create = [](const WorkspaceTabContext& context, QWidget* parent) -> QWidget* {
        auto* content = new QWidget(parent);
        content->setObjectName(QStringLiteral("groupsTab"));
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        AgentGroupCubit* groupHolder =
            context.panel ? context.panel->panelHolder<AgentGroupCubit>(kGroupsHolder) : nullptr;
        // A workspace without a panel (the project list's preview) still gets a holder of
        // its own, which goes with the content.
        if (!groupHolder && context.deps.backend) {
            // This holder did not come through the spec's create callback, so its first load has
            // to be started here.
            groupHolder = new AgentGroupCubit(*context.deps.backend);
            ownHolder(content, groupHolder);
            groupHolder->loadGroups(context.project.projectId);
        }
        TagsCubit* tags = nullptr;
        if (context.deps.backend) {
            tags = new TagsCubit(*context.deps.backend);
            ownHolder(content, tags);
            tags->load();
        }
        column->addWidget(new ProjectGroupsPanel(context, groupHolder, tags, content), 1);
        return content;
    };
    tabs.add(std::move(groups));
}

} // namespace ks::inline groups
