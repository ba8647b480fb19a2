/*
 * Fetches a project's context document and hands it to the sync strategy, either quietly on
 * selection or on request with the document returned.
 */
#include "project_state/project_workspace_sync_service.h"

#include "api/backend_session.h"
#include "api/project_api.h"
#include "shared/debug_log.h"
#include "shared/errors.h"

#include <QPointer>

namespace ks::inline project {

ProjectWorkspaceSyncService::ProjectWorkspaceSyncService(BackendSession& backend, QObject* parent)
    : QObject(parent), m_api(backend.client<ProjectApi>()) {}

QCoro::Task<void> ProjectWorkspaceSyncService::syncOnSelection(QString projectId) {
    QPointer<ProjectWorkspaceSyncService> self(this);
    // Failures of the fetch and of the sync end here in the log, so selecting a project does not
    // fail because of them.
    try {
        std::optional<ProjectContextDoc> doc = co_await m_api.getContextDoc(projectId);
        if (doc && self)
            co_await self->m_strategy.sync(projectId, std::move(*doc));
    } catch (const std::exception& e) {
        DebugLog::line(QStringLiteral("[ProjectWorkspaceSyncService] syncOnSelection failed: ") +
                       errorText(e));
    }
}

QCoro::Task<std::optional<ProjectContextDoc>> ProjectWorkspaceSyncService::refresh(QString projectId) {
    QPointer<ProjectWorkspaceSyncService> self(this);
    std::optional<ProjectContextDoc> doc = co_await m_api.refreshContext(projectId);
    // The strategy is a member, hence the check after the await. It is given *doc without a move
    // because the document is still returned below; errors reach the caller.
    if (doc && self)
        co_await self->m_strategy.sync(projectId, *doc);
    co_return doc;
}

} // namespace ks::inline project

#include "moc_project_workspace_sync_service.cpp"
