#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

namespace ks::inline workspace {
class ProjectWorkspacePanel;
class TabPoller;
} // namespace ks::inline workspace

namespace ks::inline task_plans {

class TaskPlanFocus;

// The task plans family's part of the workspace panel. For the project the panel follows it
// runs the one poll of the latest task plan (every 5 s while the workspace is seen), keeps the
// plan the user chose, shows the Tasks entry while there is a plan to look at (with a dot while
// it waits for approval), hands approved tasks to the chat, and follows the chat's streaming
// reply, whose agent writes the timeline, by reading the project's logs again.
class TaskPlansPart : public QObject {
    Q_OBJECT
public:
    static constexpr int kPollMs = 5000;
    static constexpr int kStreamFollowMs = 5000;

    explicit TaskPlansPart(ProjectWorkspacePanel& panel);

    TaskPlanFocus& focus() const { return *m_focus; }
    // Sends the chat the request to carry out the approved tasks.
    void executeApprovedTasksInChat();

private:
    void onFollowed();
    void onFocus();
    void followTick();

    ProjectWorkspacePanel& m_panel;
    TaskPlanFocus* m_focus;
    QPointer<TabPoller> m_poll;
    QPointer<TabPoller> m_streamPoll;
    bool m_streamFollow = false;
};

} // namespace ks::inline task_plans
