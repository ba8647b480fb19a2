/*
 * Fetches a project's context document from the backend and passes it to the local export, with
 * failures either logged (on selection) or left to the caller (on refresh).
 */
#include "project/project_workspace_sync_service.h"

#include "api/project_api.h"
#include "shared/debug_log.h"
#include "shared/errors.h"

namespace ks::inline project {

QCoro::Task<void> ProjectWorkspaceSyncService::syncOnSelection(QString projectId) {
    try {
        std::optional<ProjectContextDoc> doc = co_await ProjectApi::getContextDoc(projectId);
        if (doc)
            co_await m_strategy.sync(projectId, std::move(*doc));
    } catch (const std::exception& e) {
        DebugLog::line(QStringLiteral("[ProjectWorkspaceSyncService] syncOnSelection failed: ") +
                       errorText(e));
    }
}

QCoro::Task<std::optional<ProjectContextDoc>> ProjectWorkspaceSyncService::refresh(QString projectId) {
    std::optional<ProjectContextDoc> doc = co_await ProjectApi::refreshContext(projectId);
    // Passed on without a move, because the same document is still returned below.
    if (doc)
        co_await m_strategy.sync(projectId, *doc);
    co_return doc;
}

} // namespace ks::inline project
