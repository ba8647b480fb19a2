#pragma once

#include "models/task_plan.h"
#include "shared/cubit.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

namespace ks::inline api {
class BackendSession;
}

namespace ks::inline task_plans {

// Which task plan the workspace's Tasks tab is about for the project it follows: the one the
// user chose in Plans, else the project's latest plan.
struct TaskPlanFocusState {
    std::optional<QString> projectId;
    std::optional<QString> chosen;
    std::optional<TaskPlan> latest;

    // The plan whose monitor shows: the chosen one, else the latest.
    std::optional<QString> shownPlan() const;
    // The latest plan waits for the user's review.
    bool awaitsApproval() const;
};

// The workspace's one follower of the latest task plan. A poll tick reads the latest plan
// (unless one was chosen) and tells the monitors that follow the ticks to read their own.
// Nothing here throws: a failed read changes nothing.
class TaskPlanFocus : public Cubit<TaskPlanFocusState> {
    Q_OBJECT
public:
    explicit TaskPlanFocus(BackendSession& backend, QObject* parent = nullptr);

    // Follows another project (none: no project): the chosen and latest plans are forgotten
    // and the latest plan of the new project is read at once.
    void follow(std::optional<QString> projectId);
    // The plan the user chose (none: back to the latest plan).
    void choose(std::optional<QString> taskPlanId);
    // One tick of the poll.
    void poll();

Q_SIGNALS:
    // One tick of the poll: a monitor on screen reads its own plan with it.
    void polled();

private:
    QCoro::Task<void> readLatest(QString projectId);

    BackendSession& m_backend;
};

} // namespace ks::inline task_plans
