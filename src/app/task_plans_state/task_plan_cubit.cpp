#include "task_plans_state/task_plan_cubit.h"

#include "api/backend_session.h"
#include "api/project_api.h"
#include "shared/debug_log.h"
#include "shared/errors.h"
#include "shared/shown_error.h"

#include <QPointer>
#include <exception>
#include <utility>

namespace ks::inline task_plans {

namespace {

constexpr char kLog[] = "[TaskPlanCubit]";

// A failed read keeps what the screen says and what the log says.
struct ReadFailure {
    QString shown;
    QString logged;
};
struct PlanRead {
    std::optional<TaskPlan> plan;
    std::optional<ReadFailure> error;
};
struct TasksRead {
    std::vector<Task> tasks;
    std::optional<ReadFailure> error;
};

QCoro::Task<PlanRead> readPlan(ProjectApi& api, QString planId) {
    PlanRead read;
    try {
        read.plan = co_await api.getTaskPlan(planId);
    } catch (const std::exception& e) {
        read.error = ReadFailure{shownErrorText(e), errorText(e)};
    }
    co_return read;
}

QCoro::Task<TasksRead> readTasks(ProjectApi& api, QString planId) {
    TasksRead read;
    try {
        read.tasks = co_await api.getTaskPlanTasks(planId);
    } catch (const std::exception& e) {
        read.error = ReadFailure{shownErrorText(e), errorText(e)};
    }
    co_return read;
}

} // namespace

TaskPlanCubit::TaskPlanCubit(BackendSession& backend, QObject* parent)
    : Cubit<TaskPlanState>(TaskPlanState{}, parent), m_api(backend.client<ProjectApi>()) {}

TaskPlanCubit::Tick TaskPlanCubit::tickFor(const TaskPlanState& state) {
    // Only an ended plan ends the poll; a read still out is left to finish, and a plan not
    // read yet (slow or failed first read) is asked for again.
    if (state.plan && state.plan->isFinal())
        return Tick::Stop;
    if (state.isLoading)
        return Tick::Skip;
    return Tick::Load;
}

QCoro::Task<void> TaskPlanCubit::loadTaskPlan(QString planId) {
    QPointer<TaskPlanCubit> self(this);
    const quint64 read = ++m_reads;
    emitState(state().copyWith(true));
    // Both reads run at once and are applied together.
    QCoro::Task<PlanRead> planTask = readPlan(m_api, planId);
    QCoro::Task<TasksRead> tasksTask = readTasks(m_api, planId);
    PlanRead plan = co_await std::move(planTask);
    TasksRead tasks = co_await std::move(tasksTask);
    // Answers of separate reads may come in any order: one started earlier than the latest
    // may hold the plan from before a command the latest one already shows.
    if (!self || read != self->m_reads)
        co_return;
    if (plan.error || tasks.error) {
        const ReadFailure& error = plan.error ? *plan.error : *tasks.error;
        DebugLog::line(kLog, QStringLiteral("load failed: ") + error.logged);
        emitState(state().copyWith(false, error.shown));
        co_return;
    }
    TaskPlanState next;
    next.plan = std::move(plan.plan);
    next.tasks = std::move(tasks.tasks);
    emitState(std::move(next));
}

QCoro::Task<bool> TaskPlanCubit::approveTask(QString planId, QString taskId) {
    return run(Command::Approve, std::move(planId), std::move(taskId));
}

QCoro::Task<bool> TaskPlanCubit::rejectTask(QString planId, QString taskId) {
    return run(Command::Reject, std::move(planId), std::move(taskId));
}

QCoro::Task<bool> TaskPlanCubit::approveAll(QString planId) {
    return run(Command::ApproveAll, std::move(planId), QString());
}

QCoro::Task<bool> TaskPlanCubit::proceed(QString planId) {
    return run(Command::Proceed, std::move(planId), QString());
}

QCoro::Task<bool> TaskPlanCubit::cancel(QString planId) {
    return run(Command::Cancel, std::move(planId), QString());
}

QCoro::Task<bool> TaskPlanCubit::run(Command command, QString planId, QString taskId) {
    QPointer<TaskPlanCubit> self(this);
    ProjectApi& api = m_api;
    try {
        switch (command) {
        case Command::Approve:
            co_await api.approveTask(planId, taskId);
            break;
        case Command::Reject:
            co_await api.rejectTask(planId, taskId);
            break;
        case Command::ApproveAll:
            co_await api.approveAllTasks(planId);
            break;
        case Command::Proceed:
            co_await api.proceedTaskPlan(planId);
            break;
        case Command::Cancel:
            co_await api.cancelTaskPlan(planId);
            break;
        }
    } catch (const std::exception& e) {
        DebugLog::line(kLog, QStringLiteral("command failed: ") + errorText(e));
        if (self)
            emitState(state().copyWith(std::nullopt, shownErrorText(e)));
        co_return false;
    }
    if (!self)
        co_return true;
    co_await loadTaskPlan(planId);
    co_return true;
}

} // namespace ks::inline task_plans

#include "moc_task_plan_cubit.cpp"
