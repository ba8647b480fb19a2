#include "task_plans/task_plans_part.h"

#include "chat_state/chat_cubit.h"
#include "chat_state/chat_repository.h"
#include "project_state/project_cubit.h"
#include "task_plans_state/task_plan_focus.h"
#include "workspace/project_workspace_panel.h"
#include "workspace/tab_poller.h"
#include "workspace/workspace_tab_ids.h"

namespace ks::inline task_plans {

namespace {
constexpr int kStreamEndFollowUpMs = 2000;
}

TaskPlansPart::TaskPlansPart(ProjectWorkspacePanel& panel)
    : QObject(&panel), m_panel(panel), m_focus(new TaskPlanFocus(*panel.deps().backend, this)) {
    setObjectName(QStringLiteral("taskPlansPart"));
    connect(&panel, &ProjectWorkspacePanel::followedProjectChanged, this, &TaskPlansPart::onFollowed);
    connect(m_focus, &CubitBase::stateChanged, this, &TaskPlansPart::onFocus);
    onFollowed();
}

void TaskPlansPart::onFollowed() {
    const std::optional<QString> project = m_panel.followedProject();
    if (project == m_focus->state().projectId)
        return;
    delete m_streamPoll.data();
    delete m_poll.data();
    m_streamFollow = false;
    // Read at once, so the Tasks tab knows what to show; then the one poll of the task plans,
    // while the workspace is seen: a plan the chat drafts must bring Tasks into the strip.
    m_focus->follow(project);
    if (!project)
        return;
    m_poll = new TabPoller(&m_panel, kPollMs, [this] { m_focus->poll(); });
    m_poll->setReadOnResume(false);
    // The chat's reply is followed while the workspace is shown; with nothing streaming a tick
    // asks for nothing.
    m_streamPoll = new TabPoller(&m_panel, kStreamFollowMs, [this] { followTick(); });
}

void TaskPlansPart::onFocus() {
    const TaskPlanFocusState& state = m_focus->state();
    m_panel.setEntryDemand(WorkspaceTabId::tasks, state.shownPlan().has_value(), state.awaitsApproval());
}

void TaskPlansPart::executeApprovedTasksInChat() {
    if (ChatCubit* chat = m_panel.deps().chat)
        chat->sendMessageToCloud(QStringLiteral(
            "Proceed — implement the approved tasks for this project now. For each approved task: "
            "make the file edits, then verify and run its test/build, and mark it done."));
}

void TaskPlansPart::followTick() {
    const std::optional<QString> project = m_focus->state().projectId;
    if (!project)
        return;
    const QString id = *project;
    ProjectCubit* projects = m_panel.deps().projects;
    ChatCubit* chat = m_panel.deps().chat;
    // While the chat's agent works, the timeline follows it; once the reply has ended, once
    // more now and again a little later for the last entries it wrote.
    const std::shared_ptr<ChatRepository> repo = chat ? chat->getStateRepo() : nullptr;
    const bool streaming = repo && repo->activeStreamId.has_value();
    if (streaming) {
        m_streamFollow = true;
        if (projects)
            projects->refreshLogs(id);
    } else if (m_streamFollow) {
        m_streamFollow = false;
        if (projects)
            projects->refreshLogs(id);
        QPointer<ProjectCubit> later = projects;
        runOnceAfter(this, kStreamEndFollowUpMs, [later, id] {
            if (later)
                later->refreshLogs(id);
        });
    }
}

} // namespace ks::inline task_plans

#include "moc_task_plans_part.cpp"
