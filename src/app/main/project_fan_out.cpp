/*
 * Carries changes of the open project to the parts that depend on it: home, theme, chat, canvas,
 * meetings, indexing and the folder watch. follow() reads the current project state and sorts it
 * into a new real project, the same one again, the default project or the project list. Two
 * memories make that possible: m_lastProjectId for the real project last switched to, and the
 * watcher's "ksFolder" property for the folder last handed to it. Requests from the callback
 * server pass a throttle and then only select a project.
 */
#include "main/project_fan_out.h"

#include "chat_state/chat_cubit.h"
#include "chat_state/chat_repository.h"
#include "groups_state/board_meeting_cubit.h"
#include "home_state/canvas_cubit.h"
#include "home_state/home_cubit.h"
#include "project_state/project_change_notifier.h"
#include "project_state/project_cubit.h"
#include "project_state/project_indexing_cubit.h"
#include "project_state/project_reindex_watcher.h"
#include "project_state/project_workspace_sync_service.h"
#include "services/project_ui_callback_server.h"
#include "shared/clock.h"
#include "theme/theme_cubit.h"

namespace ks::inline main {

namespace {
const QString kFanOutDefaultId = QStringLiteral("__default__");
}

// Drops a repeat of the last accepted id within three seconds. Accepted at 10000 ms, the same id
// is refused at 12999 (2999 / 1000 gives 2) and accepted at 13000. A refusal leaves the stored
// time alone, so steady repeats still get through, and a different id passes at once.
bool OpenRequestThrottle::accept(const QString& projectId, qint64 nowMs) {
    if (m_lastId && *m_lastId == projectId && m_lastMs && (nowMs - *m_lastMs) / 1000 < 3)
        return false;
    m_lastId = projectId;
    m_lastMs = nowMs;
    return true;
}

// Home, theme, chat, canvas and meetings may be null and are checked before use; projects,
// indexing, watcher and workspaceSync are used unchecked and must be given.
ProjectFanOut::ProjectFanOut(Deps deps, QObject* parent) : QObject(parent), m_deps(deps) {
    ProjectCubit* projects = m_deps.projects;
    // A link shows preparation at once, even when the backend starts indexing late.
    connect(projects, &ProjectCubit::projectLinked, this,
            [this](const QString& id, const QString& name) { m_deps.indexing->onProjectLinked(id, name); });
    connect(&ProjectChangeNotifier::instance(), &Broadcast::changed, this, [this] {
        ProjectCubit* projects = m_deps.projects;
        // With a project open, both its detail and the list are refreshed silently, so it stays
        // open; otherwise the list is loaded.
        if (const auto* open = std::get_if<ProjectDetailLoaded>(&projects->state())) {
            projects->refreshDetailSilent(open->project.projectId);
            projects->refreshProjectsListSilently();
        } else {
            projects->loadProjects();
        }
    });
    connect(&ProjectUiCallbackServer::instance(), &ProjectUiCallbackServer::onOpenProjectRequest, this,
            [this](const OpenProjectRequest& request) { onOpenProjectRequest(request.projectId); });
    installActiveProjectProvider();
}

ProjectFanOut::~ProjectFanOut() {
    // The server is a singleton that outlives this object, so the provider is taken back here.
    ProjectUiCallbackServer::instance().setActiveProjectProvider({});
}

// The provider answers with whichever project is open, the default one included, and with none in
// any other state.
void ProjectFanOut::installActiveProjectProvider() {
    QPointer<ProjectCubit> projects = m_deps.projects.get();
    ProjectUiCallbackServer::instance().setActiveProjectProvider([projects]() -> std::optional<Project> {
        if (!projects)
            return std::nullopt;
        if (const auto* open = std::get_if<ProjectDetailLoaded>(&projects->state()))
            return open->project;
        return std::nullopt;
    });
}

void ProjectFanOut::onOpenProjectRequest(const QString& projectId) {
    if (projectId.isEmpty())
        return;
    if (!m_throttle.accept(projectId, Clock::instance().nowMs()))
        return;
    m_deps.projects->selectProject(projectId);
}

// States other than an open project or the loaded list change nothing beyond the provider, so the
// remembered project survives them.
void ProjectFanOut::follow() {
    installActiveProjectProvider();
    ChatCubit* chat = m_deps.chat;
    ProjectReindexWatcher* watcher = m_deps.watcher;
    const ProjectState& state = m_deps.projects->state();
    if (const auto* open = std::get_if<ProjectDetailLoaded>(&state)) {
        const Project& p = open->project;
        const bool real = p.projectId != kFanOutDefaultId;
        if (m_deps.home)
            m_deps.home->setActiveProject(p.projectId, p.name);
        if (m_deps.theme)
            m_deps.theme->setProjectMode(real);
        // Each refresh of the open project passes here: only a change is worth telling.
        if (!real && chat && chat->pinnedHostPath())
            chat->setPinnedHostPath(std::nullopt);
        if (real && p.projectId != m_lastProjectId) {
            switchTo(p);
            return;
        }
        if (real) {
            // The same project again: when its folder moved, the watch follows it.
            const QString folder = p.hostProjectPath.value_or(QString());
            // An unset property reads as an empty string, so a project that never had a folder
            // causes no call.
            if (folder != watcher->property("ksFolder").toString()) {
                if (folder.isEmpty())
                    watcher->stop();
                else
                    watcher->watch(p.projectId, folder);
                watcher->setProperty("ksFolder", folder);
            }
            return;
        }
        // True only on the way from a real project to the default one. leave() clears the id, so
        // later refreshes of the default project don't start new chats.
        if (m_lastProjectId) {
            if (m_deps.canvas)
                m_deps.canvas->clear();
            if (m_deps.meetings)
                m_deps.meetings->reset();
            if (chat) {
                chat->setSelectedAgent(std::nullopt);
                chat->newChat();
            }
            leave();
        }
        return;
    }
    if (std::holds_alternative<ProjectsLoaded>(state)) {
        if (m_deps.home)
            m_deps.home->setActiveProject(std::nullopt, std::nullopt);
        if (m_deps.theme)
            m_deps.theme->setProjectMode(false);
        if (chat) {
            chat->setSelectedAgent(std::nullopt);
            chat->newChat();
            chat->setPinnedHostPath(std::nullopt);
        }
        if (m_deps.canvas)
            m_deps.canvas->clear();
        if (m_deps.meetings)
            m_deps.meetings->reset();
        leave();
    }
}

// Forgets the project as well as its folder, so opening the same one again counts as a switch.
void ProjectFanOut::leave() {
    m_deps.watcher->stop();
    m_deps.watcher->setProperty("ksFolder", QString());
    m_lastProjectId.reset();
    Q_EMIT openProjectReset();
}

// Takes the project by value: the new chat and the signal's handlers may change the state that
// follow()'s reference points into.
QCoro::Task<void> ProjectFanOut::switchTo(Project project) {
    if (ChatCubit* chat = m_deps.chat) {
        const auto repo = chat->getStateRepo();
        // Only a chat with messages and a session id is replaced; one with messages but no session
        // id carries over.
        if (repo && repo->messages.size() > 0 && repo->sessionId && !repo->sessionId->isEmpty())
            chat->newChat();
    }
    QPointer<ProjectFanOut> self(this);
    // Stored before the signal, so a handler that leads back into follow() finds this project
    // already current and doesn't switch twice.
    m_lastProjectId = project.projectId;
    Q_EMIT openProjectReset();
    // A handler of the signal may have deleted this object; nothing of it may be touched then.
    if (!self)
        co_return;
    m_deps.indexing->onProjectSelected(project.projectId, project.name);
    ProjectReindexWatcher* watcher = m_deps.watcher;
    const QString folder = project.hostProjectPath.value_or(QString());
    if (!folder.isEmpty())
        watcher->watch(project.projectId, folder);
    else
        watcher->stop();
    // Recorded for follow()'s comparison; otherwise the next refresh would take the folder for a
    // moved one.
    watcher->setProperty("ksFolder", folder);
    m_deps.workspaceSync->syncOnSelection(project.projectId);
    co_return;
}

} // namespace ks::inline main

#include "moc_project_fan_out.cpp"
