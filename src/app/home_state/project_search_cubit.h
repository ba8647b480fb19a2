#pragma once

#include "models/chat_session.h"
#include "models/note_record.h"
#include "models/project_search_response.h"
#include "shared/cubit.h"

#include <QCoro/QCoroTask>
#include <functional>
#include <variant>
#include <vector>

namespace ks::inline api {
class BackendSession;
}

namespace ks::inline home {

struct ProjectSearchIdle {};
struct ProjectSearchLoading {};
struct ProjectSearchResults {
    QString query; // as typed
    std::vector<ProjectSearchResult> results;
};
struct ProjectSearchError {};

using ProjectSearchState =
    std::variant<ProjectSearchIdle, ProjectSearchLoading, ProjectSearchResults, ProjectSearchError>;

// The three places a workspace search looks. The project search fails loudly; the other two
// answer an empty list when they fail.
struct ProjectSearchSources {
    std::function<QCoro::Task<std::vector<ProjectSearchResult>>(QString projectId, QString query)> project;
    std::function<QCoro::Task<std::vector<NoteRecord>>(QString projectId, QString query)> notes;
    std::function<QCoro::Task<std::vector<ChatSession>>(QString projectId, QString query)> sessions;

    // The backend's project search, note search and session search.
    // The user's backend, through their session's clients.
    static ProjectSearchSources backend(BackendSession& session);
};

// The state of one search overlay: one query at a time, the three sources in parallel.
class ProjectSearchCubit : public Cubit<ProjectSearchState> {
    Q_OBJECT
public:
    explicit ProjectSearchCubit(ProjectSearchSources sources, QObject* parent = nullptr);

    // A blank query is idle at once; otherwise loading, then results or an error. A search
    // that a newer one has overtaken ends silently: its outcome would show stale hits.
    QCoro::Task<void> search(QString projectId, QString query);

    // One hit per note: its title, its first item as preview (masked when secret).
    static ProjectSearchResult noteHit(const NoteRecord& note);
    static ProjectSearchResult sessionHit(const ChatSession& session);

private:
    ProjectSearchSources m_sources;
    quint64 m_generation = 0;
};

} // namespace ks::inline home
