#include "autopilot/register_autopilot.h"

#include "vision/spine_freeze_button.h"
#include "vision/vision_cubit.h"
#include "vision/vision_workspace_panel.h"
#include "workspace/coming_tab.h"
#include "workspace/project_workspace_panel.h"
#include "workspace/workspace_glyphs.h"
#include "workspace/workspace_tab_ids.h"
#include "workspace/workspace_tab_registry.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace ks::inline autopilot {

namespace {

// The project's vision with the spine freeze above it, while the rest of the North Star (its
// summary and the autopilots) is still to come.
QWidget* visionContent(VisionCubit* cubit, const WorkspaceTabContext& context, QWidget* parent) {
    auto* content = new QWidget(parent);
    content->setObjectName(QStringLiteral("northStarVision"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* freezeRow = new QWidget(content);
    auto* freezeLine = new QHBoxLayout(freezeRow);
    freezeLine->setContentsMargins(14, 10, 14, 0);
    column->addWidget(freezeRow);
    column->addWidget(
        new VisionWorkspacePanel(cubit, context.project.projectId, context.dark, std::nullopt, content), 1);
    const bool dark = context.dark;
    QPointer<VisionCubit> holder(cubit);
    auto follow = [holder, freezeRow, freezeLine, dark] {
        while (QLayoutItem* item = freezeLine->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        const auto* loaded = holder ? std::get_if<VisionLoaded>(&holder->state()) : nullptr;
        bool any = false;
        bool all = loaded && !loaded->milestones.empty();
        if (loaded) {
            for (const ProjectMilestone& m : loaded->milestones) {
                any = any || m.frozenAt.has_value();
                all = all && m.frozenAt.has_value();
            }
        }
        const bool show = loaded && !loaded->milestones.empty() && !all;
        if (show)
            freezeLine->addWidget(new SpineFreezeButton(holder, any, dark, freezeRow));
        freezeRow->setVisible(show);
    };
    QObject::connect(cubit, &CubitBase::stateChanged, freezeRow, follow);
    follow();
    return content;
}

} // namespace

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
        if (context.panel) {
            if (auto* vision = context.panel->panelHolder<VisionCubit>(QStringLiteral("vision")))
                return visionContent(vision, context, parent);
        }
        return new ComingTab(wsGlyph::sparkleFilled, QStringLiteral("North Star"),
                             QStringLiteral("The North Star is coming: this project's vision, scope and "
                                            "milestones, and the autopilot that carries them out."),
                             context.dark, parent);
    };
    tabs.add(std::move(northStar));
}

} // namespace ks::inline autopilot
