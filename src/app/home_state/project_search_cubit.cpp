/*
 * Sends one query to three asynchronous sources and merges their answers into a single state:
 * project hits first, then notes, then sessions, the last two converted to the common hit shape. A
 * failed project search turns the whole search into an error, while a failed note or session
 * search merely adds no hits. Each search takes a new generation number and publishes its outcome
 * only if that number is still the latest and the cubit is still alive.
 */
#include "home_state/project_search_cubit.h"

#include "api/backend_session.h"
#include "api/note_api.h"
#include "api/project_api.h"
#include "api/session_api.h"
#include "shared/debug_log.h"
#include "shared/errors.h"

#include <QPointer>

namespace ks::inline home {

namespace {
// The strings are taken by value so that they live in the coroutine's frame across the await;
// `projects` is a reference and has to outlive the task.
QCoro::Task<std::vector<ProjectSearchResult>> searchProject(ProjectApi& projects, QString projectId,
                                                            QString query) {
    const ProjectSearchResponse response = co_await projects.searchProject(projectId, query);
    co_return response.results;
}
} // namespace

ProjectSearchSources ProjectSearchSources::backend(BackendSession& session) {
    ProjectSearchSources s;
    // The lambdas below capture these raw pointers, so the clients must outlive the returned
    // sources and the searches started through them.
    ProjectApi* projects = &session.client<ProjectApi>();
    NoteApi* notes = &session.client<NoteApi>();
    SessionApi* sessions = &session.client<SessionApi>();
    s.project = [projects](QString projectId, QString query) {
        return searchProject(*projects, projectId, query);
    };
    s.notes = [notes](QString projectId, QString query) { return notes->searchNotes(projectId, query); };
    s.sessions = [sessions](QString projectId, QString query) {
        return sessions->searchSessions(projectId, query);
    };
    return s;
}

ProjectSearchCubit::ProjectSearchCubit(ProjectSearchSources sources, QObject* parent)
    : Cubit<ProjectSearchState>(ProjectSearchIdle{}, parent), m_sources(std::move(sources)) {}

ProjectSearchResult ProjectSearchCubit::noteHit(const NoteRecord& packed) {
    // A note saved as one value holding its items would show that value, secrets and all.
    const NoteRecord note = packed.normalize();
    // Stays unset for a note without items, which differs from a first item whose value is empty.
    std::optional<QString> preview;
    if (!note.items.empty()) {
        const NoteItem& first = note.items.front();
        // A secret never leaves the note through a search hit.
        preview = first.obscured ? QStringLiteral("••••••••") : first.value;
    }
    std::optional<QDateTime> when;
    if (note.createdAt.isValid())
        when = note.createdAt;
    return ProjectSearchResult(QStringLiteral("NOTE"), note.title, preview, when);
}

ProjectSearchResult ProjectSearchCubit::sessionHit(const ChatSession& session) {
    const QString title = session.title.isEmpty() ? QStringLiteral("Chat session") : session.title;
    // A session without an end time is dated by its start; an invalid time is dropped, so the hit
    // carries none.
    std::optional<QDateTime> when =
        session.endTime ? session.endTime : std::optional<QDateTime>(session.startTime);
    if (when && !when->isValid())
        when.reset();
    return ProjectSearchResult(QStringLiteral("SESSION"), title, std::nullopt, when);
}

QCoro::Task<void> ProjectSearchCubit::search(QString projectId, QString query) {
    // Counted up before the blank check, so clearing the query also overtakes a running search:
    // with search 4 in flight, a blank query makes this 5 and search 4 ends unseen.
    const quint64 generation = ++m_generation;
    if (query.trimmed().isEmpty()) {
        emitState(ProjectSearchIdle{});
        co_return;
    }
    QPointer<ProjectSearchCubit> self(this);
    emitState(ProjectSearchLoading{});
    // All three start now and run side by side; each is awaited in turn.
    QCoro::Task<std::vector<ProjectSearchResult>> projectTask = m_sources.project(projectId, query);
    QCoro::Task<std::vector<NoteRecord>> notesTask = m_sources.notes(projectId, query);
    QCoro::Task<std::vector<ChatSession>> sessionsTask = m_sources.sessions(projectId, query);
    std::vector<ProjectSearchResult> projectHits;
    std::vector<NoteRecord> notes;
    std::vector<ChatSession> sessions;
    bool failed = false;
    try {
        projectHits = co_await std::move(projectTask);
    } catch (const std::exception& e) {
        DebugLog::line(QStringLiteral("[ProjectSearchCubit] search error: ") + errorText(e));
        // The failure is only noted here, so the other two tasks are still awaited before the
        // state is decided.
        failed = true;
    }
    try {
        notes = co_await std::move(notesTask);
    } catch (const std::exception&) {
        notes.clear();
    }
    try {
        sessions = co_await std::move(sessionsTask);
    } catch (const std::exception&) {
        sessions.clear();
    }
    // The cubit may have been deleted during the awaits, so `self` is tested before its generation
    // is read.
    if (!self || self->m_generation != generation)
        co_return;
    if (failed) {
        self->emitState(ProjectSearchError{});
        co_return;
    }
    ProjectSearchResults results;
    results.query = query;
    results.results = std::move(projectHits);
    for (const NoteRecord& note : notes)
        results.results.push_back(noteHit(note));
    for (const ChatSession& session : sessions)
        results.results.push_back(sessionHit(session));
    self->emitState(std::move(results));
}

} // namespace ks::inline home

#include "moc_project_search_cubit.cpp"
