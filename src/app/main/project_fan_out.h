#pragma once

#include "models/project.h"
#include "shared/not_null.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

namespace ks::inline chat {
class ChatCubit;
}
namespace ks::inline home {
class CanvasCubit;
class HomeCubit;
} // namespace ks::inline home
namespace ks::inline project {
class BoardMeetingCubit;
class ProjectCubit;
class ProjectIndexingCubit;
class ProjectReindexWatcher;
class ProjectWorkspaceSyncService;
} // namespace ks::inline project
namespace ks::inline theme {
class ThemeCubit;
}

namespace ks::inline main {

// Decides which open-project requests of the bridge to act on: a repeat of the same id
// within 3 whole seconds of the last one acted on is dropped.
class OpenRequestThrottle {
public:
    // Whether to act on a request for `projectId` arriving at `nowMs`; remembers it if so.
    bool accept(const QString& projectId, qint64 nowMs);

private:
    std::optional<QString> m_lastId;
    std::optional<qint64> m_lastMs;
};

// Carries every change of the window's open project to the rest of the application: the
// bridge's active project and its open requests, the home's active project and the project
// mode of the theme, the code index and the folder watch, the workspace context sync, and a
// fresh chat, canvas and meeting when the user leaves a project.
class ProjectFanOut : public QObject {
    Q_OBJECT
public:
    struct Deps {
        NotNull<ProjectCubit> projects;
        NotNull<ProjectIndexingCubit> indexing;
        NotNull<ProjectReindexWatcher> watcher;
        NotNull<ProjectWorkspaceSyncService> workspaceSync;
        // Each of these is left alone while missing.
        MaybeNull<ChatCubit> chat = nullptr;
        MaybeNull<HomeCubit> home = nullptr;
        MaybeNull<CanvasCubit> canvas = nullptr;
        MaybeNull<BoardMeetingCubit> meetings = nullptr;
        MaybeNull<ThemeCubit> theme = nullptr;
    };
    explicit ProjectFanOut(Deps deps, QObject* parent = nullptr);
    ~ProjectFanOut() override;

    // The real project opened last; none on the default project and the list.
    std::optional<QString> lastProjectId() const { return m_lastProjectId; }
    // Follows the projects holder's state; the window calls it on each change.
    void follow();

Q_SIGNALS:
    // Another project was opened or the open one was left: the open file closes and the
    // columns follow.
    void openProjectReset();

private:
    void installActiveProjectProvider();
    void onOpenProjectRequest(const QString& projectId);
    void leave();
    QCoro::Task<void> switchTo(Project project);

    Deps m_deps;
    std::optional<QString> m_lastProjectId;
    OpenRequestThrottle m_throttle;
};

} // namespace ks::inline main
