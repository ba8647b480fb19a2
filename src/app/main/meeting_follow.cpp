/*
 * Reacts to the state of the board meeting and to the panel's change of project. A meeting state
 * is first matched against the project on show, then either brings the chat forward or, on
 * completion, marks Groups and reloads data. A completion that belongs to another project is kept
 * by id in a set, and the mark is made when the panel follows that project.
 */
#include "main/meeting_follow.h"

#include "groups/register_groups.h"
#include "groups_state/board_meeting_cubit.h"
#include "home_state/notes_base_cubit.h"
#include "project_state/project_cubit.h"
#include "timeline/register_timeline.h"
#include "workspace/project_workspace_panel.h"
#include "workspace/workspace_tab_ids.h"

namespace ks::inline main {

MeetingFollow::MeetingFollow(ProjectWorkspacePanel& panel) : QObject(&panel), m_panel(panel) {
    // The meeting holder is optional; without it onMeetingState() is never connected, so that
    // method can use it unchecked.
    if (BoardMeetingCubit* meetings = panel.deps().meetings)
        connect(meetings, &CubitBase::stateChanged, this, &MeetingFollow::onMeetingState);
    // Once the panel has taken the project in (its tab chosen, its holders made).
    connect(&panel, &ProjectWorkspacePanel::followedProjectChanged, this, &MeetingFollow::onProjectFollowed,
            Qt::QueuedConnection);
}

void MeetingFollow::onMeetingState() {
    const std::optional<QString> project = m_panel.workspaceProjectId();
    if (m_panel.shown() != ProjectWorkspacePanel::Shown::Workspace || !project)
        return;
    BoardMeetingCubit* meetings = m_panel.deps().meetings;
    const BoardMeetingState& state = meetings->state();
    // The meeting of another project than the one shown is that project's: its chat, badge and
    // refresh are not this one's.
    const std::optional<QString> own = meetings->stateProjectId();
    // A meeting without a project id counts as the shown project's. With "A" shown, no id or "A"
    // passes and "B" doesn't.
    const bool ofShownProject = !own || *own == *project;
    if (BoardMeetingCubit::wantsChat(state)) {
        if (ofShownProject && m_panel.isFloating() && m_panel.selectedTab() != WorkspaceTabId::chat)
            m_panel.selectTab(WorkspaceTabId::chat);
        return;
    }
    if (std::holds_alternative<BoardMeetingComplete>(state)) {
        if (!ofShownProject) {
            // Reading the id is sound here: ofShownProject is false only when there is one.
            m_endedElsewhere.insert(*own);
            return;
        }
        markGroups();
        if (ProjectCubit* projects = m_panel.deps().projects)
            projects->refreshDetailSilent(*project);
        if (NotesBaseCubit* notes = projectNotesOf(m_panel))
            notes->loadNotes();
    }
}

void MeetingFollow::onProjectFollowed() {
    const std::optional<QString> project = m_panel.followedProject();
    // remove() is true only if the id was in the set, so one stored completion marks Groups once.
    if (project && m_endedElsewhere.remove(*project))
        markGroups();
}

void MeetingFollow::markGroups() {
    if (m_panel.selectedTab() != WorkspaceTabId::groups)
        m_panel.addBadge(QString::fromLatin1(kGroupsBadge));
}

} // namespace ks::inline main

#include "moc_meeting_follow.cpp"
