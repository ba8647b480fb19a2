#include "autopilot/register_autopilot.h"

#include "workspace/coming_tab.h"
#include "workspace/project_workspace_panel.h"
#include "workspace/workspace_glyphs.h"
#include "workspace/workspace_tab_ids.h"
#include "workspace/workspace_tab_registry.h"

namespace ks::inline autopilot {

void registerAutopilot(WorkspaceTabRegistry& tabs) {
    WorkspaceTabSpec northStar;
    northStar.id = WorkspaceTabId::autopilot;
    northStar.order = northStar.id;
    northStar.label = QStringLiteral("Autopilot");
    northStar.icon = wsGlyph::sparkleFilled;
    northStar.entry = WorkspaceTabSpec::Entry::RealProjects;
    northStar.badges = {QString::fromLatin1(WorkspaceBadge::approval),
                        QString::fromLatin1(WorkspaceBadge::newProject)};
    // The vision is read again each time the user comes to the tab.
    northStar.onTapped = [](ProjectWorkspacePanel& panel) {
        panel.reloadPanelHolder(QStringLiteral("vision"));
    };
    northStar.create = [](const WorkspaceTabContext& context, QWidget* parent) -> QWidget* {
        if (context.isDefaultProject())
            return nullptr;
        return new ComingTab(wsGlyph::sparkleFilled, QStringLiteral("North Star"),
                             QStringLiteral("The North Star is coming: this project's vision, scope and "
                                            "milestones, and the autopilot that carries them out."),
                             context.dark, parent);
    };
    tabs.add(std::move(northStar));
}

} // namespace ks::inline autopilot
