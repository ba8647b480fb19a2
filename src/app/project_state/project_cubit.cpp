/*
 * Keeps the project list and the open project as one state value, and changes it from coroutines
 * that call the project client. After waiting, a coroutine checks that the holder still exists and
 * that its answer still fits the current state before it emits. Opens are ordered by m_openTicket
 * and full reads of the detail by m_detailReads and m_detailShown, so late replies are dropped.
 * Commands go to the backend first and then reload the open project through refreshDetailSilent.
 * The cached list and the default project live beside the state, so they outlast its changes.
 */
#include "project_state/project_cubit.h"

#include "api/autopilot_exclusion.h"
#include "api/backend_session.h"
#include "api/project_api.h"
#include "api/token_wait.h"
#include "project_state/project_recent_store.h"
#include "shared/debug_log.h"
#include "shared/errors.h"
#include "shared/shown_error.h"

#include <QPointer>
#include <algorithm>

namespace ks::inline project {

namespace {
bool sameId(const Project& p, const QString& id) {
    return p.projectId == id;
}

// Null unless this very project is open and loaded. The result points into the given state and is
// no copy, so it has to be looked up again after every co_await or emit.
const ProjectDetailLoaded* openDetail(const ProjectState& state, const QString& projectId) {
    const auto* detail = std::get_if<ProjectDetailLoaded>(&state);
    return detail && detail->project.projectId == projectId ? detail : nullptr;
}
} // namespace

ProjectCubit::ProjectCubit(BackendSession& backend, QObject* parent)
    : Cubit<ProjectState>(ProjectsInitial{}, parent), m_backend(backend),
      m_api(backend.client<ProjectApi>()) {}

// True means that the caller must return at once: its work was handed to `rerun`, which calls the
// same method again from the start.
bool ProjectCubit::waitForToken(std::function<void()> rerun) {
    return deferUntilToken(m_backend, this, std::move(rerun));
}

void ProjectCubit::emitLoading() {
    // One shared loading state: a second one in a row tells nobody.
    if (std::holds_alternative<ProjectsLoading>(state()))
        return;
    emitState(ProjectsLoading{});
}

void ProjectCubit::putDefaultInFront() {
    if (!m_defaultProject)
        return;
    const QString id = m_defaultProject->projectId;
    // A default that is already listed keeps its place: with default D, [A, B] becomes [D, A, B]
    // and [A, D] stays as it is.
    if (std::none_of(m_cachedProjects.begin(), m_cachedProjects.end(),
                     [&](const Project& p) { return sameId(p, id); }))
        m_cachedProjects.insert(m_cachedProjects.begin(), *m_defaultProject);
}

// Static and given the client, so it touches no member of the holder while it is suspended.
QCoro::Task<ProjectCubit::Detail> ProjectCubit::fetchDetail(ProjectApi& api, QString projectId) {
    // All four start before the first is awaited, so an open takes as long as the slowest.
    auto project = api.getProject(projectId);
    auto plans = api.listPlans(projectId);
    auto logs = api.getLogs(projectId);
    auto status = api.getCeoStatus(projectId);
    // A failure of any part throws out of here, so callers get all four parts or none.
    Detail detail;
    detail.project = co_await std::move(project);
    detail.plans = co_await std::move(plans);
    detail.logs = co_await std::move(logs);
    detail.autopilotStatus = co_await std::move(status);
    co_return detail;
}

QCoro::Task<void> ProjectCubit::startupInit() {
    ProjectApi& api = m_api;
    if (waitForToken([this] { startupInit(); }))
        co_return;
    // Becomes null when the holder is destroyed during a wait; members may be used after a
    // co_await only once this was checked.
    QPointer<ProjectCubit> self(this);
    emitLoading();
    QString defaultId;
    try {
        co_await m_recent._ensureLoaded();
        Project fallback = co_await api.ensureDefaultProject();
        if (!self)
            co_return;
        m_defaultProject = fallback;
        defaultId = fallback.projectId;
        // The default project is fetched before the list, so that putDefaultInFront can add it
        // when the list reply lacks it.
        std::vector<Project> list = co_await api.listProjects();
        if (!self)
            co_return;
        m_cachedProjects = std::move(list);
        putDefaultInFront();
    } catch (const std::exception& e) {
        DebugLog::line(QStringLiteral("[ProjectCubit] loading the projects failed: ") + errorText(e));
        if (self)
            emitState(ProjectsError{shownErrorText(e)});
        co_return;
    }
    // Stays outside the try block because selectProject reports its own failure as
    // ProjectDetailError, not as a failed list.
    co_await selectProject(defaultId);
}

QCoro::Task<void> ProjectCubit::loadProjects() {
    ProjectApi& api = m_api;
    if (waitForToken([this] { loadProjects(); }))
        co_return;
    QPointer<ProjectCubit> self(this);
    emitLoading();
    try {
        std::vector<Project> list = co_await api.listProjects();
        if (!self)
            co_return;
        m_cachedProjects = std::move(list);
        // A default already known, for instance from startupInit, is kept; the list's flag only
        // fills the gap.
        if (!m_defaultProject) {
            auto it = std::find_if(m_cachedProjects.begin(), m_cachedProjects.end(),
                                   [](const Project& p) { return p.isDefault; });
            if (it != m_cachedProjects.end())
                m_defaultProject = *it;
        }
        // An open that started meanwhile wins over the list.
        if (std::holds_alternative<ProjectDetailLoaded>(state()) ||
            std::holds_alternative<ProjectDetailLoading>(state()))
            co_return;
        emitState(ProjectsLoaded{m_cachedProjects, false});
    } catch (const std::exception& e) {
        DebugLog::line(QStringLiteral("[ProjectCubit] loading the projects failed: ") + errorText(e));
        if (self)
            emitState(ProjectsError{shownErrorText(e)});
    }
}

QCoro::Task<void> ProjectCubit::selectProject(QString projectId) {
    if (waitForToken([this, projectId] { selectProject(projectId); }))
        co_return;
    QPointer<ProjectCubit> self(this);
    // Taken after the token wait, so a deferred open gets its number when it really starts. If A
    // opens with ticket 1 and B with ticket 2, A's reply finds 1 != 2 and is dropped, whether it
    // succeeded or failed.
    const quint64 ticket = ++m_openTicket;
    // Counted apart from the ticket: silent refreshes take a read number too, but they must not
    // cancel an open.
    const quint64 read = ++m_detailReads;
    emitState(ProjectDetailLoading{projectId});
    std::optional<Detail> detail;
    QString failure;
    try {
        detail = co_await fetchDetail(m_api, projectId);
    } catch (const std::exception& e) {
        failure = shownErrorText(e);
        DebugLog::line(QStringLiteral("[ProjectCubit] opening ") + projectId + QStringLiteral(" failed: ") +
                       errorText(e));
    }
    // A later open (or a holder that is gone) makes this result stale.
    if (!self || ticket != m_openTicket)
        co_return;
    // Empty only when the fetch threw; the catch block has stored the text to show.
    if (!detail) {
        emitState(ProjectDetailError{projectId, failure});
        co_return;
    }
    // A silent refresh of the same project that began before this open holds a smaller number and
    // will be dropped when it returns.
    m_detailShown = read;
    emitState(ProjectDetailLoaded{std::move(detail->project), std::move(detail->plans),
                                  std::move(detail->logs), false, std::move(detail->autopilotStatus), true});
    // The default project is opened by startup and by closing another one, so it is not recorded
    // as recently opened.
    if (projectId != QLatin1String(Project::kDefaultId))
        m_recent.markOpened(projectId);
}

QCoro::Task<void> ProjectCubit::closeProject() {
    if (m_defaultProject)
        co_await selectProject(m_defaultProject->projectId);
    else
        co_await loadProjects();
}

// Reloads without a loading state. Failures other than a 404 are swallowed and leave the shown
// detail as it is, so commands can await this without turning a failed reload into a failed
// command.
QCoro::Task<void> ProjectCubit::refreshDetailSilent(QString projectId) {
    if (!std::holds_alternative<ProjectDetailLoaded>(state()))
        co_return;
    QPointer<ProjectCubit> self(this);
    const quint64 read = ++m_detailReads;
    std::optional<Detail> detail;
    // C++ allows no co_await inside a catch handler, so the 404 is carried out in this flag and
    // handled below.
    bool gone = false;
    try {
        detail = co_await fetchDetail(m_api, projectId);
    } catch (const ApiException& e) {
        gone = e.statusCode == 404;
    } catch (const std::exception&) {
    }
    if (!self)
        co_return;
    if (gone) {
        co_await openAfterLoss(projectId);
        co_return;
    }
    // Applied only to the project it was fetched for, and only while it is still open.
    const ProjectDetailLoaded* current = openDetail(state(), projectId);
    // With reads 4 and 5 under way, 5 may come back first and set m_detailShown to 5; read 4 is
    // then smaller and dropped. In the other order both are shown, one after the other.
    if (!detail || !current || read < m_detailShown)
        co_return;
    m_detailShown = read;
    ProjectDetailLoaded::Changes changes;
    changes.project = std::move(detail->project);
    changes.plans = std::move(detail->plans);
    changes.logs = std::move(detail->logs);
    changes.autopilotStatus = std::move(detail->autopilotStatus);
    // isProcessing is not among the changes; createPlan, which sets it, also clears it after this
    // refresh.
    emitState(current->copyWith(std::move(changes)));
}

QCoro::Task<void> ProjectCubit::openAfterLoss(QString projectId) {
    // The open project was deleted elsewhere: leave it for the default project rather than
    // leaving the window with nothing to show.
    if (!openDetail(state(), projectId))
        co_return;
    // Taken out of the cache first, so that the lost project is not offered again from the cached
    // list.
    std::erase_if(m_cachedProjects, [&](const Project& p) { return sameId(p, projectId); });
    DebugLog::line(QStringLiteral("[ProjectCubit] open project is gone (404): ") + projectId);
    // When the lost project is the default itself, opening it would only fail again, so the list
    // is loaded instead.
    if (m_defaultProject && m_defaultProject->projectId != projectId)
        co_await selectProject(m_defaultProject->projectId);
    else
        co_await loadProjects();
}

// Replaces nothing but the logs of the open project. Any failure, a 404 included, leaves the shown
// logs alone; leaving a lost project is up to refreshDetailSilent.
QCoro::Task<void> ProjectCubit::refreshLogs(QString projectId) {
    ProjectApi& api = m_api;
    if (!std::holds_alternative<ProjectDetailLoaded>(state()))
        co_return;
    QPointer<ProjectCubit> self(this);
    std::vector<ProgressLog> logs;
    try {
        logs = co_await api.getLogs(projectId);
    } catch (const std::exception&) {
        co_return;
    }
    if (!self)
        co_return;
    const ProjectDetailLoaded* current = openDetail(state(), projectId);
    if (!current)
        co_return;
    ProjectDetailLoaded::Changes changes;
    changes.logs = std::move(logs);
    emitState(current->copyWith(std::move(changes)));
}

// A failure keeps the old list. With no loaded detail on screen only the cache changes and no
// state is emitted.
QCoro::Task<void> ProjectCubit::refreshProjectsListSilently() {
    ProjectApi& api = m_api;
    QPointer<ProjectCubit> self(this);
    std::vector<Project> list;
    try {
        list = co_await api.listProjects();
    } catch (const std::exception&) {
        co_return;
    }
    if (!self)
        co_return;
    m_cachedProjects = std::move(list);
    putDefaultInFront();
    // A new copy, so that readers of the cached list rebuild.
    if (const auto* detail = std::get_if<ProjectDetailLoaded>(&state()))
        emitState(ProjectDetailLoaded(*detail));
}

QCoro::Task<void> ProjectCubit::ensureDefaultProject() {
    ProjectApi& api = m_api;
    if (waitForToken([this] { ensureDefaultProject(); }))
        co_return;
    QPointer<ProjectCubit> self(this);
    try {
        Project fallback = co_await api.ensureDefaultProject();
        if (!self)
            co_return;
        m_defaultProject = fallback;
        putDefaultInFront();
        // Opens the default only when no project is open or opening, so it never takes the place
        // of the user's choice. The open is not awaited: selectProject turns a failed fetch into a
        // state itself.
        if (!std::holds_alternative<ProjectDetailLoaded>(state()) &&
            !std::holds_alternative<ProjectDetailLoading>(state()))
            selectProject(fallback.projectId);
    } catch (const std::exception&) {
    }
}

QCoro::Task<void> ProjectCubit::createProjectWithAi(QString prompt) {
    ProjectApi& api = m_api;
    QPointer<ProjectCubit> self(this);
    // Marks a shown list as busy. Success needs no reset, since selectProject replaces the state;
    // the catch block clears the mark on failure.
    if (const auto* list = std::get_if<ProjectsLoaded>(&state()))
        emitState(list->copyWith(std::nullopt, true));
    try {
        Project created = co_await api.createProjectWithAi(prompt);
        if (!self)
            co_return;
        m_cachedProjects.insert(m_cachedProjects.begin(), created);
        // Failures in the git step are logged inside maybeAutoGitInit and do not reach this
        // method, so they cannot make a finished creation look failed.
        co_await maybeAutoGitInit(hostWorkspacePathFor(created));
        if (!self)
            co_return;
        co_await selectProject(created.projectId);
    } catch (...) {
        if (self) {
            // Looked up afresh, because the state may have changed during the wait; a state other
            // than the list has no mark to clear.
            if (const auto* list = std::get_if<ProjectsLoaded>(&state()))
                emitState(list->copyWith(std::nullopt, false));
        }
        throw;
    }
}

QCoro::Task<void> ProjectCubit::deleteProject(QString projectId) {
    ProjectApi& api = m_api;
    QPointer<ProjectCubit> self(this);
    // Comes before any local change: when the backend refuses, the exception goes to the caller
    // and both cache and state stay as they were.
    co_await api.deleteProject(projectId);
    if (!self)
        co_return;
    std::erase_if(m_cachedProjects, [&](const Project& p) { return sameId(p, projectId); });
    if (openDetail(state(), projectId)) {
        co_await closeProject();
        co_return;
    }
    // Another project is open or opening: it stays; readers of the list rebuild.
    if (const auto* detail = std::get_if<ProjectDetailLoaded>(&state())) {
        emitState(ProjectDetailLoaded(*detail));
        co_return;
    }
    if (std::holds_alternative<ProjectDetailLoading>(state()))
        co_return;
    // What remains is a list, initial, loading or error state; each ends up showing the shortened
    // list.
    if (const auto* list = std::get_if<ProjectsLoaded>(&state()))
        emitState(list->copyWith(m_cachedProjects, std::nullopt));
    else
        emitState(ProjectsLoaded{m_cachedProjects, false});
}

// ---- plan commands -----------------------------------------------------------------------

QCoro::Task<void> ProjectCubit::createPlan(QString projectId, QString title) {
    ProjectApi& api = m_api;
    QPointer<ProjectCubit> self(this);
    // Reads the state on each call, since waits and emits replace it, and does nothing unless a
    // detail is loaded. It captures `this`, so after a co_await `self` must be checked before
    // calling it.
    auto setBusy = [this](bool busy) {
        if (const auto* detail = std::get_if<ProjectDetailLoaded>(&state())) {
            ProjectDetailLoaded::Changes changes;
            changes.isProcessing = busy;
            emitState(detail->copyWith(std::move(changes)));
        }
    };
    setBusy(true);
    try {
        co_await api.createPlan(projectId, title);
        if (!self)
            co_return;
        // Runs while the busy mark is still set, so that the mark goes away only after the new
        // plan had its chance to appear.
        co_await refreshDetailSilent(projectId);
    } catch (...) {
        if (self)
            setBusy(false);
        throw;
    }
    if (self)
        setBusy(false);
}

QCoro::Task<void> ProjectCubit::updatePlan(QString projectId, QString planId, QString status,
                                           std::optional<QString> title, std::optional<QString> description,
                                           std::optional<QStringList> objectives) {
    ProjectApi& api = m_api;
    QPointer<ProjectCubit> self(this);
    // A failed call throws past the refresh, so the shown detail stays untouched. The other
    // commands below keep this order of request, check of the holder, then refresh.
    co_await api.updatePlan(projectId, planId, status, title, description, objectives);
    if (self)
        co_await refreshDetailSilent(projectId);
}

// No coroutine itself: it hands back the task of the full overload, whose own by-value parameters
// hold the moved strings. The three empty optionals mean that no new title, description or
// objectives are given.
QCoro::Task<void> ProjectCubit::updatePlan(QString projectId, QString planId, QString status) {
    return updatePlan(std::move(projectId), std::move(planId), std::move(status), std::optional<QString>(),
                      std::optional<QString>(), std::optional<QStringList>());
}

QCoro::Task<void> ProjectCubit::deletePlan(QString projectId, QString planId) {
    ProjectApi& api = m_api;
    QPointer<ProjectCubit> self(this);
    co_await api.deletePlan(projectId, planId);
    if (self)
        co_await refreshDetailSilent(projectId);
}

QCoro::Task<void> ProjectCubit::approvePlan(QString projectId, QString planId) {
    ProjectApi& api = m_api;
    QPointer<ProjectCubit> self(this);
    co_await api.approvePlan(projectId, planId);
    if (self)
        co_await refreshDetailSilent(projectId);
}

QCoro::Task<void> ProjectCubit::rejectPlan(QString projectId, QString planId) {
    ProjectApi& api = m_api;
    QPointer<ProjectCubit> self(this);
    co_await api.rejectPlan(projectId, planId);
    if (self)
        co_await refreshDetailSilent(projectId);
}

QCoro::Task<void> ProjectCubit::regeneratePlan(QString projectId, QString planId, QString note) {
    ProjectApi& api = m_api;
    QPointer<ProjectCubit> self(this);
    co_await api.regeneratePlan(projectId, planId, note);
    if (self)
        co_await refreshDetailSilent(projectId);
}

// ---- autopilot commands ------------------------------------------------------------------

QCoro::Task<void> ProjectCubit::startAutopilot(QString projectId) {
    ProjectApi& api = m_api;
    QPointer<ProjectCubit> self(this);
    // Awaited before the request, so that a refusal throws before any start is sent.
    co_await AutopilotExclusion::ensureFree(api, projectId, AutopilotExclusion::Kind::classic);
    co_await api.startAutopilot(projectId);
    if (self)
        co_await refreshDetailSilent(projectId);
}

namespace {
// A task that finishes at once, so that the start action has something to await when the holder is
// gone.
QCoro::Task<void> nothingToStart() {
    co_return;
}
} // namespace

std::function<QCoro::Task<void>()> autopilotStart(ProjectCubit* projects, QString projectId) {
    // Not a coroutine: the request is the holder's own, which keeps its arguments.
    return [projects = QPointer<ProjectCubit>(projects), projectId]() -> QCoro::Task<void> {
        // The pointer is tested when the action runs, not when it is made, so a button may keep
        // the action longer than the holder lives.
        return projects ? projects->startAutopilot(projectId) : nothingToStart();
    };
}

QCoro::Task<void> ProjectCubit::retryAutopilot(QString projectId) {
    ProjectApi& api = m_api;
    QPointer<ProjectCubit> self(this);
    // A retry sets a failed loop going again.
    co_await AutopilotExclusion::ensureFree(api, projectId, AutopilotExclusion::Kind::classic);
    co_await api.retryAutopilot(projectId);
    if (self)
        co_await refreshDetailSilent(projectId);
}

// The approvals and the rejection from here on make no exclusion check; only start and retry set a
// loop going and need it.
QCoro::Task<void> ProjectCubit::approveEnvSetup(QString projectId) {
    ProjectApi& api = m_api;
    QPointer<ProjectCubit> self(this);
    co_await api.approveEnvSetup(projectId);
    if (self)
        co_await refreshDetailSilent(projectId);
}

QCoro::Task<void> ProjectCubit::approveArchitecture(QString projectId) {
    ProjectApi& api = m_api;
    QPointer<ProjectCubit> self(this);
    co_await api.approveArchitecture(projectId);
    if (self)
        co_await refreshDetailSilent(projectId);
}

QCoro::Task<void> ProjectCubit::approveAutopilotIteration(QString projectId) {
    ProjectApi& api = m_api;
    QPointer<ProjectCubit> self(this);
    co_await api.approveAutopilotIteration(projectId);
    if (self)
        co_await refreshDetailSilent(projectId);
}

QCoro::Task<void> ProjectCubit::rejectAutopilotIteration(QString projectId, QString notes) {
    ProjectApi& api = m_api;
    QPointer<ProjectCubit> self(this);
    co_await api.rejectAutopilotIteration(projectId, notes);
    if (self)
        co_await refreshDetailSilent(projectId);
}

} // namespace ks::inline project

#include "moc_project_cubit.cpp"
