/*
 * Adds one panel holder under the key "vision", whose callbacks make a `VisionCubit` for a project
 * and load it again on demand.
 */
#include "vision/register_vision.h"

#include "project_state/project_change_notifier.h"
#include "vision_state/vision_cubit.h"
#include "workspace/project_workspace_panel.h"
#include "workspace/workspace_tab_registry.h"
#include "workspace/workspace_tab_spec.h"

namespace ks::inline vision {

void registerVision(WorkspaceTabRegistry& tabs) {
    PanelHolderSpec holder;
    holder.key = QStringLiteral("vision");
    holder.realProjectsOnly = true;
    holder.create = [](const QString& projectId, QObject* owner) -> CubitBase* {
        auto* panel = qobject_cast<ProjectWorkspacePanel*>(owner);
        // The cubit takes the backend by reference, so an owner of another type or a panel without
        // a backend gives no holder.
        if (!panel || !panel->deps().backend)
            return nullptr;
        auto* cubit =
            new VisionCubit(*panel->deps().backend, projectId, &ProjectChangeNotifier::instance(), owner);
        cubit->loadAll();
        return cubit;
    };
    holder.reload = [](CubitBase* holder) {
        if (auto* cubit = qobject_cast<VisionCubit*>(holder))
            cubit->loadAll();
    };
    tabs.addPanelHolder(std::move(holder));
}

} // namespace ks::inline vision
