#include "autopilot/register_autopilot.h"

#include "autopilot/north_star_tab.h"
#include "autopilot_state/north_star_reading.h"
#include "project_state/project_cubit.h"
#include "vision_state/vision_cubit.h"
#include "workspace/project_workspace_panel.h"
#include "workspace/workspace_glyphs.h"
#include "workspace/workspace_tab_ids.h"
#include "workspace/workspace_tab_registry.h"

#include <QPointer>

namespace ks::inline autopilot {

namespace {

bool awaitsApproval(const ProjectDetailLoaded& detail) {
    return detail.autopilotStatus && detail.autopilotStatus->isAwaitingApproval();
}

// The dot on the Autopilot entry while the classic autopilot awaits the user's approval: set
// again by every such state of the open project while another tab is shown.
QObject* approvalDot(ProjectWorkspacePanel& panel) {
    auto* part = new QObject(&panel);
    part->setObjectName(QStringLiteral("autopilotApprovalDot"));
    QObject::connect(&panel, &ProjectWorkspacePanel::projectStateTaken, part, [&panel] {
        ProjectCubit* projects = panel.deps().projects;
        const auto* detail = projects ? std::get_if<ProjectDetailLoaded>(&projects->state()) : nullptr;
        if (detail && awaitsApproval(*detail) && panel.selectedTab() != WorkspaceTabId::autopilot)
            panel.addBadge(QString::fromLatin1(kApprovalBadge));
    });
    return part;
}

} // namespace

void registerAutopilot(WorkspaceTabRegistry& tabs, NorthStarVisionViews visionViews) {
    // The classic autopilot runs, carries out its work or waits for the user's approval: the
    // open project is read again meanwhile.
    ProjectPollSpec poll;
    poll.runs = [](const ProjectDetailLoaded& detail) {
        const std::optional<AutopilotState>& status = detail.autopilotStatus;
        return status && (status->isActive() || status->isAwaitingApproval());
    };
    tabs.addProjectPoll(std::move(poll));
    tabs.addPanelPart(approvalDot);

    WorkspaceTabSpec northStar;
    northStar.id = WorkspaceTabId::autopilot;
    northStar.order = northStar.id;
    northStar.label = QStringLiteral("Autopilot");
    northStar.icon = wsGlyph::sparkleFilled;
    northStar.entry = WorkspaceTabSpec::Entry::RealProjects;
    northStar.badges = {QString::fromLatin1(kApprovalBadge), QString::fromLatin1(WorkspaceBadge::newProject)};
    // The vision is read again each time the user comes to the tab.
    northStar.onTapped = [](ProjectWorkspacePanel& panel) {
        panel.reloadPanelHolder(QStringLiteral("vision"));
    };
    northStar.create = [visionViews](const WorkspaceTabContext& context, QWidget* parent) -> QWidget* {
        if (context.isDefaultProject() || !context.deps.projects || !context.deps.backend)
            return nullptr;
        NorthStarDeps deps{.projects = NotNull<ProjectCubit>(context.deps.projects),
                           .backend = NotNull<BackendSession>(context.deps.backend),
                           .project = context.project,
                           .dark = context.dark};
        // The vision holder is the panel's: the tab reads it and never closes it.
        VisionCubit* vision =
            context.panel ? context.panel->panelHolder<VisionCubit>(QStringLiteral("vision")) : nullptr;
        QPointer<VisionCubit> guard(vision);
        const QString projectId = context.project.projectId;
        const bool dark = context.dark;
        deps.vision = vision;
        deps.summary = [guard] { return guard ? northStarSummaryOf(guard->state()) : NorthStarSummary{}; };
        if (visionViews.section)
            deps.sectionView = [section = visionViews.section, guard, projectId,
                                dark](const QString& name, QWidget* parent) -> QWidget* {
                return section(guard.data(), projectId, dark, name, parent);
            };
        if (visionViews.spineFreeze)
            deps.spineFreeze = [freeze = visionViews.spineFreeze, guard, dark](bool anyFrozen,
                                                                               QWidget* parent) -> QWidget* {
                return guard ? freeze(*guard, anyFrozen, dark, parent) : nullptr;
            };
        return new NorthStarTab(std::move(deps), parent);
    };
    tabs.add(std::move(northStar));
}

} // namespace ks::inline autopilot
