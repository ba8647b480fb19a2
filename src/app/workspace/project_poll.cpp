/*
 * Keeps the open project's detail fresh while a registered poll reports running work. A loaded
 * detail with work restarts the timer; one without work stops it, after scheduling one late
 * refresh if work had been seen before. The refreshes are expected to come back as new states
 * through the panel, which closes the loop.
 */
#include "workspace/project_poll.h"

#include "project_state/project_cubit.h"
#include "workspace/project_workspace_panel.h"
#include "workspace/tab_poller.h"
#include "workspace/workspace_tab_registry.h"

#include <algorithm>

namespace ks::inline workspace {

ProjectPoll::ProjectPoll(ProjectWorkspacePanel& panel) : QObject(&panel), m_panel(panel) {
    setObjectName(QStringLiteral("projectPoll"));
    // After the panel has taken the state in, as its own timer was then.
    connect(&panel, &ProjectWorkspacePanel::projectStateTaken, this, &ProjectPoll::onProjectState);
}

void ProjectPoll::onProjectState() {
    ProjectCubit* projects = m_panel.deps().projects;
    const WorkspaceTabRegistry* tabs = m_panel.deps().tabs;
    if (!projects || !tabs)
        return;
    const ProjectState& state = projects->state();
    if (std::holds_alternative<ProjectsLoaded>(state)) {
        stop();
        return;
    }
    const auto* detail = std::get_if<ProjectDetailLoaded>(&state);
    // States other than the project list and a loaded detail leave a running timer alone.
    if (!detail)
        return;
    const QString id = detail->project.projectId;
    const std::vector<ProjectPollSpec>& polls = tabs->projectPolls();
    const bool works = std::any_of(polls.begin(), polls.end(), [&](const ProjectPollSpec& poll) {
        return poll.runs && poll.runs(*detail);
    });
    if (works) {
        m_workRan = true;
        start(id);
        return;
    }
    if (m_workRan) {
        // The cubit may be gone when the delay ends, hence the guarded pointer. Clearing m_workRan
        // below keeps the next idle state from scheduling another refresh.
        QPointer<ProjectCubit> later = projects;
        runOnceAfter(this, kFollowUpMs, [later, id] {
            if (later)
                later->refreshDetailSilent(id);
        });
    }
    m_workRan = false;
    stop();
}

void ProjectPoll::start(const QString& projectId) {
    // Every state with work starts the period anew: the next reading comes 5 s after it.
    stop();
    m_poll = new TabPoller(&m_panel, kPeriodMs, [this, projectId] {
        // The dependencies are read again on each tick, so one that has become null is skipped.
        if (ProjectCubit* projects = m_panel.deps().projects)
            projects->refreshDetailSilent(projectId);
        if (const WorkspaceTabRegistry* tabs = m_panel.deps().tabs) {
            for (const ProjectPollSpec& poll : tabs->projectPolls()) {
                if (poll.onTick)
                    poll.onTick(m_panel);
            }
        }
    });
}

void ProjectPoll::stop() {
    // Deleting a null pointer does nothing, so stopping without a poller is fine.
    delete m_poll.data();
}

} // namespace ks::inline workspace

#include "moc_project_poll.cpp"
