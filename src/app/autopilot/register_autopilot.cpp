#include "autopilot/register_autopilot.h"

#include "autopilot/north_star_reading.h"
#include "autopilot/north_star_tab.h"
#include "vision/spine_freeze_button.h"
#include "vision/vision_cubit.h"
#include "vision/vision_workspace_panel.h"
#include "workspace/project_workspace_panel.h"
#include "workspace/workspace_glyphs.h"
#include "workspace/workspace_tab_ids.h"
#include "workspace/workspace_tab_registry.h"

#include <QPointer>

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
        NorthStarDeps deps;
        deps.project = context.project;
        deps.dark = context.dark;
        deps.projects = context.deps.projects;
        deps.backend = context.deps.backend;
        // The vision holder is the panel's: the tab reads it and never closes it.
        VisionCubit* vision =
            context.panel ? context.panel->panelHolder<VisionCubit>(QStringLiteral("vision")) : nullptr;
        QPointer<VisionCubit> guard(vision);
        const QString projectId = context.project.projectId;
        const bool dark = context.dark;
        deps.vision = vision;
        deps.summary = [guard] { return guard ? northStarSummaryOf(guard->state()) : NorthStarSummary{}; };
        deps.sectionView = [guard, projectId, dark](const QString& section, QWidget* parent) -> QWidget* {
            return new VisionWorkspacePanel(guard.data(), projectId, dark, section, parent);
        };
        deps.spineFreeze = [guard, dark](bool anyFrozen, QWidget* parent) -> QWidget* {
            return guard ? new SpineFreezeButton(guard.data(), anyFrozen, dark, parent) : nullptr;
        };
        return new NorthStarTab(std::move(deps), parent);
    };
    tabs.add(std::move(northStar));
}

} // namespace ks::inline autopilot
