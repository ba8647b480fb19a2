#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

namespace ks::inline workspace {

class ProjectWorkspacePanel;
class TabPoller;

// The open project's poll, a part of each panel whose families follow work on the server
// (WorkspaceTabRegistry::addProjectPoll). Each state of the open project in which a family's
// work runs (re)starts it: the project is read again 5 s later and every 5 s after, while the
// panel is seen, and each reading runs the families' onTick too. The first state without work
// stops it and has the project read once more 2 s later; the project list stops it as well.
class ProjectPoll : public QObject {
    Q_OBJECT
public:
    static constexpr int kPeriodMs = 5000;
    static constexpr int kFollowUpMs = 2000;

    explicit ProjectPoll(ProjectWorkspacePanel& panel);

private:
    void onProjectState();
    void start(const QString& projectId);
    void stop();

    ProjectWorkspacePanel& m_panel;
    QPointer<TabPoller> m_poll;
    // The last state the poll followed had work: the first one without asks once more.
    bool m_workRan = false;
};

} // namespace ks::inline workspace
