#pragma once

#include "models/project.h"
#include "project_state/project_state.h"
#include "shared/not_null.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;

namespace ks::inline chat {
class ChatCubit;
}
namespace ks::inline project {
class ProjectCubit;
}

namespace ks::inline main {

// The ways a folder comes into the home: the menu's "Open folder", "Open file" and "Clone from
// URL", and a folder dropped on the workspace. Each links the open real project to the folder
// (asking first when that moves it from another one) or makes a project of it, and pins the
// folder as the chat agent's workspace.
class ProjectFolderActions : public QObject {
    Q_OBJECT
public:
    // `host` is the view the pickers, the confirmation and the messages show over.
    ProjectFolderActions(QWidget& host, ProjectCubit& projects, MaybeNull<ChatCubit> chat);

    // Name of a project made from a folder: the last non-empty segment, else "Project".
    static QString folderProjectName(const QString& folder);
    // The open project when it is a real one (not the default project).
    static std::optional<Project> openRealProject(const ProjectState& state);
    // Asks before the open project is linked to another folder; tests answer in its place.
    using RelinkConfirm = std::function<QCoro::Task<bool>(QWidget* parent, QString text)>;
    static void setRelinkConfirmForTests(RelinkConfirm confirm);

    QCoro::Task<void> openFolder();
    QCoro::Task<void> openFile();
    QCoro::Task<void> cloneFromUrl();
    // The first dropped path, or the folder of a dropped file.
    QCoro::Task<void> handleDrop(QStringList paths);
    QCoro::Task<void> linkAndOpen(QString folder);

Q_SIGNALS:
    // A folder was linked or cloned: the project's files are worth showing.
    void folderOpened();

private:
    QWidget& m_host;
    QPointer<ProjectCubit> m_projects;
    QPointer<ChatCubit> m_chat;
};

} // namespace ks::inline main
