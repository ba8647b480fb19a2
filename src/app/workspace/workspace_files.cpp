/*
 * Gives screens a late lookup of the open project's folder and a single call to show a host file;
 * both tolerate a missing cubit or opener.
 */
#include "workspace/workspace_files.h"

#include "home_state/workspace_file_opener.h"
#include "project_state/project_cubit.h"
#include "shared/app_services.h"

#include <QPointer>

namespace ks::inline workspace {

std::function<std::optional<QString>()> WorkspaceFiles::hostFolder(ProjectCubit* projects) {
    // Guarded by QPointer, so the function may outlive the cubit.
    return [guard = QPointer<ProjectCubit>(projects)]() -> std::optional<QString> {
        if (!guard)
            return std::nullopt;
        if (const auto* detail = std::get_if<ProjectDetailLoaded>(&guard->state()))
            return detail->project.hostProjectPath;
        return std::nullopt;
    };
}

void WorkspaceFiles::show(const QString& path) {
    if (auto* opener = AppServices::current().find<WorkspaceFileOpener>())
        opener->open(path);
}

} // namespace ks::inline workspace
