#pragma once

#include "project_state/indexing_state.h"
#include "shared/cubit.h"
#include "shared/json.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <optional>

namespace ks::inline shared {
class KsTimer;
}

namespace ks::inline api {
class BackendSession;
class ProjectApi;
} // namespace ks::inline api

namespace ks::inline project {

// Follows the code index of the open project: polls the backend every 2 s while it reports
// indexing, and for a few idle polls after a folder was linked, then settles on the final
// phase until the next selection or link.
class ProjectIndexingCubit : public Cubit<IndexingState> {
    Q_OBJECT
public:
    explicit ProjectIndexingCubit(BackendSession& backend, QObject* parent = nullptr);

    static constexpr int kPollMs = 2000;
    static constexpr int kLinkGracePolls = 4;

    void onProjectSelected(const QString& projectId, const QString& name);
    void onProjectLinked(const QString& projectId, const QString& name);
    // Stops polling and closes the holder.
    void closeIndexing();

private:
    void startPolling();
    void stopPolling();
    // One status request at a time: a tick while one is out asks again once it is answered,
    // so answers are read in the order they were asked for.
    QCoro::Task<void> poll();
    QCoro::Task<void> pollOnce();
    void emitFromPoll(IndexingState next);
    static IndexingState preparingFrom(const QString& name, const std::optional<Json>& progress);

    ProjectApi& m_api;
    std::optional<QString> m_projectId;
    QString m_projectName;
    int m_grace = 0;
    QPointer<KsTimer> m_timer;
    bool m_polling = false;
    bool m_pollAgain = false;
};

} // namespace ks::inline project
