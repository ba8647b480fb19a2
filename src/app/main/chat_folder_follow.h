#pragma once

#include <QObject>
#include <QString>

namespace ks::inline workspace {
class ProjectWorkspacePanel;
}

namespace ks::inline main {

// A part of the workspace panel the shell adds: the folder pinned as the chat agent's
// workspace follows the open real project's folder. A folder pinned inside the project's own
// folder stays pinned; any other pin follows the project's folder.
class ChatFolderFollow : public QObject {
    Q_OBJECT
public:
    explicit ChatFolderFollow(ProjectWorkspacePanel& panel);

    // Whether `child` is `parent` or lies inside it, for host paths of either system.
    static bool isPathUnder(const QString& child, const QString& parent);

private:
    void onProjectState();

    ProjectWorkspacePanel& m_panel;
};

} // namespace ks::inline main
