#pragma once

#include "project_state/project_recent_store.h"
#include "project_state/project_state.h"
#include "shared/cubit.h"
#include "shared/json.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace ks::inline api {
class BackendSession;
class ProjectApi;
} // namespace ks::inline api

namespace ks::inline project {

// The signed-in user's project list and the one project open in the main window. Every
// change goes through the project client and ends in a silent refresh or a new list state.
class ProjectCubit : public Cubit<ProjectState> {
    Q_OBJECT
public:
    explicit ProjectCubit(BackendSession& backend, QObject* parent = nullptr);

    // The user's backend session, which the project screens' requests go through too.
    BackendSession& backend() const { return m_backend; }
    // When the user last opened each project.
    ProjectRecentStore& recentStore() { return m_recent; }

    // Waits for the token, loads the recent store, makes sure the default project exists,
    // loads the list and opens the default project.
    QCoro::Task<void> startupInit();
    QCoro::Task<void> loadProjects();
    // The last open started wins: a slower earlier one is dropped when it finishes.
    QCoro::Task<void> selectProject(QString projectId);
    // Back to the default project, or to the list when none is known.
    QCoro::Task<void> closeProject();
    QCoro::Task<void> refreshDetailSilent(QString projectId);
    QCoro::Task<void> refreshLogs(QString projectId);
    QCoro::Task<void> refreshProjectsListSilently();
    QCoro::Task<void> ensureDefaultProject();
    // Errors reach the caller.
    QCoro::Task<void> createProjectWithAi(QString prompt);
    QCoro::Task<void> deleteProject(QString projectId);

    std::vector<Project> cachedProjects() const { return m_cachedProjects; }
    std::optional<Project> defaultProject() const { return m_defaultProject; }

    // Plan commands: each ends in a silent refresh of the project; errors reach the caller.
    QCoro::Task<void> createPlan(QString projectId, QString title);
    QCoro::Task<void> updatePlan(QString projectId, QString planId, QString status,
                                 std::optional<QString> title, std::optional<QString> description,
                                 std::optional<QStringList> objectives);
    QCoro::Task<void> updatePlan(QString projectId, QString planId, QString status);
    QCoro::Task<void> deletePlan(QString projectId, QString planId);
    QCoro::Task<void> approvePlan(QString projectId, QString planId);
    QCoro::Task<void> rejectPlan(QString projectId, QString planId);
    QCoro::Task<void> regeneratePlan(QString projectId, QString planId, QString note);

    // Autopilot commands, the same way. Start and retry are refused (RefusedException) while
    // the project's second-generation autopilot runs.
    QCoro::Task<void> startAutopilot(QString projectId);
    QCoro::Task<void> retryAutopilot(QString projectId);
    QCoro::Task<void> approveEnvSetup(QString projectId);
    QCoro::Task<void> approveArchitecture(QString projectId);
    QCoro::Task<void> approveAutopilotIteration(QString projectId);
    QCoro::Task<void> rejectAutopilotIteration(QString projectId, QString notes);

    // ---- host folders (see project_cubit_folders.cpp) ------------------------------------
    // Links a folder to a project (a new one without an id), leaves the project file in
    // its ".ks" folder, initialises git when allowed and opens the project. Errors reach
    // the caller; the link stays made on the backend.
    QCoro::Task<void> linkProject(QString hostProjectPath, QString name, std::optional<QString> projectId);
    QCoro::Task<void> linkProject(QString hostProjectPath, QString name);
    // Clones into a new folder of `parentFolder` and links it as a new project; the clone's
    // path. Failures carry a message for the user.
    QCoro::Task<QString> cloneFromUrl(QString url, std::optional<QString> branch, QString parentFolder);
    // The project file that a link left in the folder, or none.
    static QCoro::Task<std::optional<Json>> checkExistingProjectFile(QString folder);
    // The project's folder on this machine: its linked folder, else its sandbox folder as
    // the home folder sees it. None when neither can be derived safely.
    static std::optional<QString> hostWorkspacePathFor(const Project& project);
    // Creates the folder and runs "git init" there unless the user turned that off or it
    // is a repository already. Never fails.
    static QCoro::Task<void> maybeAutoGitInit(std::optional<QString> folder);
    static QCoro::Task<bool> initGitRepo(QString folder);
    static QCoro::Task<bool> isGitRepo(QString folder);

Q_SIGNALS:
    // A folder was linked: the index progress shows preparation from now on.
    void projectLinked(const QString& projectId, const QString& name);

private:
    struct Detail {
        Project project;
        std::vector<ProjectPlan> plans;
        std::vector<ProgressLog> logs;
        std::optional<AutopilotState> autopilotStatus;
    };
    // The four parts of a project, fetched at the same time.
    static QCoro::Task<Detail> fetchDetail(ProjectApi& api, QString projectId);

    // Runs `rerun` once a token is known, unless the holder is closed by then.
    bool waitForToken(std::function<void()> rerun);
    void emitLoading();
    void putDefaultInFront();
    QCoro::Task<void> openAfterLoss(QString projectId);

    BackendSession& m_backend;
    ProjectApi& m_api;
    ProjectRecentStore m_recent;
    std::vector<Project> m_cachedProjects;
    std::optional<Project> m_defaultProject;
    quint64 m_openTicket = 0;
    // Every read of the open project's detail takes a number; a read that comes back after a
    // later one was shown is stale, however the replies overtook each other.
    quint64 m_detailReads = 0;
    quint64 m_detailShown = 0;
};

// The start of one project's autopilot as an action a start button runs: nothing is asked once
// the holder is gone (or when there is none).
std::function<QCoro::Task<void>()> autopilotStart(ProjectCubit* projects, QString projectId);

} // namespace ks::inline project
