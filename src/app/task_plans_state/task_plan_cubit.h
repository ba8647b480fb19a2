#pragma once

#include "shared/cubit.h"
#include "task_plans_state/task_plan_state.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace ks::inline api {
class BackendSession;
class ProjectApi;
} // namespace ks::inline api

namespace ks::inline task_plans {

// The state of one task plan as its monitor shows it: reads of the plan with its tasks, and
// the user's review and plan commands. Nothing here throws: failures land in the state.
class TaskPlanCubit : public Cubit<TaskPlanState> {
    Q_OBJECT
public:
    explicit TaskPlanCubit(BackendSession& backend, QObject* parent = nullptr);

    // Reads the plan and its tasks together; a failure keeps what was shown. A read that a
    // newer one has overtaken (started after it) lands nothing: the newer one brings the plan.
    QCoro::Task<void> loadTaskPlan(QString planId);

    // Each sends its command and, when it was taken, reads the plan again; true when taken.
    QCoro::Task<bool> approveTask(QString planId, QString taskId);
    QCoro::Task<bool> rejectTask(QString planId, QString taskId);
    QCoro::Task<bool> approveAll(QString planId);
    // Asks the backend to hand the approved tasks to this client's chat agent.
    QCoro::Task<bool> proceed(QString planId);
    QCoro::Task<bool> cancel(QString planId);

    // What a poll tick does with the state it finds.
    enum class Tick { Load, Skip, Stop };
    static Tick tickFor(const TaskPlanState& state);

private:
    enum class Command { Approve, Reject, ApproveAll, Proceed, Cancel };
    QCoro::Task<bool> run(Command command, QString planId, QString taskId);

    ProjectApi& m_api;
    // Counts the reads started, so a read knows whether it is still the latest.
    quint64 m_reads = 0;
};

} // namespace ks::inline task_plans
