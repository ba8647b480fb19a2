#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace ks::inline project {
class ProjectCubit;
}
namespace ks::inline workspace {
class WorkspaceTabRegistry;
}

namespace ks::inline plans {

// Makes the compact "Start Autopilot" button of the board's banner: the autopilot's button is
// another area's, so the shell hands its maker in.
using StartAutopilotMaker =
    std::function<QWidget*(ProjectCubit* projects, const QString& projectId, bool dark, QWidget* parent)>;

// Adds the Plans tab to the workspace.
void registerPlans(WorkspaceTabRegistry& tabs, StartAutopilotMaker startAutopilot);

} // namespace ks::inline plans
