#pragma once

#include <QObject>

namespace ks::inline workspace {
class ProjectWorkspacePanel;
}

namespace ks::inline main {

// A part of the workspace panel the shell adds: the workspace follows the window's board
// meeting. A meeting that starts brings floating mode's chat forward, where it runs; one that
// completes marks Groups (unless Groups shows) and reads the project and its notes again.
class MeetingFollow : public QObject {
    Q_OBJECT
public:
    explicit MeetingFollow(ProjectWorkspacePanel& panel);

private:
    void onMeetingState();

    ProjectWorkspacePanel& m_panel;
};

} // namespace ks::inline main
