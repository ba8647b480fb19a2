/*
 * Holds which task plan a project's workspace is about and puts out a new state only when part of
 * that answer changes. Following a project, or a poll tick while nothing is chosen, starts
 * readLatest, which suspends on the backend and then weighs its answer against the state it finds
 * on return.
 */
#include "task_plans_state/task_plan_focus.h"

#include "api/backend_session.h"
#include "api/project_api.h"

#include <QPointer>
#include <exception>
#include <utility>

namespace ks::inline task_plans {

std::optional<QString> TaskPlanFocusState::shownPlan() const {
    if (chosen)
        return chosen;
    if (latest)
        return latest->taskPlanId;
    return std::nullopt;
}

bool TaskPlanFocusState::awaitsApproval() const {
    return latest && latest->status == QLatin1String("AWAITING_APPROVAL");
}

TaskPlanFocus::TaskPlanFocus(BackendSession& backend, QObject* parent)
    : Cubit(TaskPlanFocusState{}, parent), m_backend(backend) {}

void TaskPlanFocus::follow(std::optional<QString> projectId) {
    if (projectId == state().projectId)
        return;
    emitState(TaskPlanFocusState{projectId, std::nullopt, std::nullopt});
    if (projectId)
        readLatest(*projectId);
}

void TaskPlanFocus::choose(std::optional<QString> taskPlanId) {
    if (taskPlanId == state().chosen)
        return;
    TaskPlanFocusState next = state();
    next.chosen = std::move(taskPlanId);
    emitState(std::move(next));
}

void TaskPlanFocus::poll() {
    if (!state().projectId)
        return;
    // While a plan is chosen the latest one is not read, so awaitsApproval goes on answering from
    // the last one kept.
    if (!state().chosen)
        readLatest(*state().projectId);
    Q_EMIT polled();
}

QCoro::Task<void> TaskPlanFocus::readLatest(QString projectId) {
    // This object may be destroyed while the read is out, so the guard is tested before any member
    // is used again.
    QPointer<TaskPlanFocus> self(this);
    std::optional<TaskPlan> plan;
    try {
        ProjectApi& projects = m_backend.client<ProjectApi>();
        plan = co_await projects.latestTaskPlan(projectId);
    } catch (const std::exception&) {
        co_return; // a failed read changes nothing
    }
    // An answer for a project no longer followed is dropped.
    if (!self || self->state().projectId != projectId)
        co_return;
    const std::optional<TaskPlan>& kept = state().latest;
    const bool samePlan =
        plan.has_value() == kept.has_value() && (!plan || plan->taskPlanId == kept->taskPlanId);
    // The same plan in the same status: nothing changed.
    if (samePlan && (!plan || plan->status == kept->status))
        co_return;
    // Copied after the wait, so a choice made while the read was out is kept.
    TaskPlanFocusState next = state();
    next.latest = std::move(plan);
    emitState(std::move(next));
}

} // namespace ks::inline task_plans

#include "moc_task_plan_focus.cpp"
