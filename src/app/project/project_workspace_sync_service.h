#pragma once

#include "models/project_context_doc.h"
#include "project/local_workspace_sync_strategy.h"
#include "shared/singleton.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

namespace ks::inline project {

// Exports the open project's context document to local files when a project is opened and
// when the user asks for a sync. One-way: nothing reads the files back.
class ProjectWorkspaceSyncService {
public:
    static ProjectWorkspaceSyncService& instance() {
        return Singleton<ProjectWorkspaceSyncService>::instance();
    }

    // Fetches and exports; never fails (a failure is logged).
    QCoro::Task<void> syncOnSelection(QString projectId);
    // Fetches and exports; none when the backend has no document (nothing written then).
    // Errors reach the caller.
    QCoro::Task<std::optional<ProjectContextDoc>> refresh(QString projectId);

private:
    friend class Singleton<ProjectWorkspaceSyncService>;
    ProjectWorkspaceSyncService() = default;

    LocalWorkspaceSyncStrategy m_strategy;
};

} // namespace ks::inline project
