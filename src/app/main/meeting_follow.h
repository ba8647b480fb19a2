#pragma once

#include <QObject>
#include <QSet>
#include <QString>

namespace ks::inline workspace {
class ProjectWorkspacePanel;
}

namespace ks::inline main {

// A part of the workspace panel the shell adds: the workspace follows the window's board
// meeting while the meeting's project is the one shown. A meeting that starts brings floating
// mode's chat forward, where it runs; one that completes marks Groups (unless Groups shows) and
// reads the project and its notes again. One that completes while another project is shown
// marks Groups once its own project shows again.
class MeetingFollow : public QObject {
    Q_OBJECT
public:
    explicit MeetingFollow(ProjectWorkspacePanel& panel);

private:
    void onMeetingState();
    void onProjectFollowed();
    void markGroups();

    ProjectWorkspacePanel& m_panel;
    // Projects whose meeting completed while another project was shown.
    QSet<QString> m_endedElsewhere;
};

} // namespace ks::inline main
