#pragma once

#include "models/project_context_doc.h"
#include "project_state/local_workspace_sync_strategy.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <optional>

namespace ks::inline api {
class BackendSession;
class ProjectApi;
} // namespace ks::inline api

namespace ks::inline project {

// Exports the open project's context document to local files when a project is opened and
// when the user asks for a sync. One-way: nothing reads the files back. One per signed-in
// user, with the user's backend session.
class ProjectWorkspaceSyncService : public QObject {
    Q_OBJECT
public:
    explicit ProjectWorkspaceSyncService(BackendSession& backend, QObject* parent = nullptr);

    // Fetches and exports; never fails (a failure is logged).
    QCoro::Task<void> syncOnSelection(QString projectId);
    // Fetches and exports; none when the backend has no document (nothing written then).
    // Errors reach the caller.
    QCoro::Task<std::optional<ProjectContextDoc>> refresh(QString projectId);

private:
    ProjectApi& m_api;
    LocalWorkspaceSyncStrategy m_strategy;
};

} // namespace ks::inline project
