#pragma once

#include <QString>
#include <functional>
#include <optional>

namespace ks::inline project {
class ProjectCubit;
}

namespace ks::inline workspace {

// The open project's files as the families' screens reach them, without the project's holder
// or the home's file notifier.
namespace WorkspaceFiles {
// The open project's folder on this machine as `projects` knows it when asked: none without
// the holder, a loaded project or a folder.
std::function<std::optional<QString>()> hostFolder(ProjectCubit* projects);
// Shows a host file in the workspace, after the caller's step; lost while nothing shows files.
void show(const QString& path);
} // namespace WorkspaceFiles

} // namespace ks::inline workspace
