#pragma once

#include "task_plans_state/task_plan_state.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace ks::inline api {
class BackendSession;
}
namespace ks::inline workspace {
class TabPoller;
}

namespace ks::inline task_plans {

class TaskPlanCubit;
class TaskPlanFocus;

// The live view of one task plan: its header, the review bar while it awaits approval, the
// coverage of its requirements and one card per task. It reads the plan every 5 s until the
// plan ends. One monitor serves one plan id for its whole life.
class TaskPlanMonitor : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPollMs = 5000;

    // `onProceeded` runs once a Proceed request has been taken by the backend.
    TaskPlanMonitor(QString taskPlanId, bool dark, BackendSession& backend, std::function<void()> onProceeded,
                    QWidget* parent = nullptr);

    const QString& taskPlanId() const { return m_planId; }
    TaskPlanCubit* holder() const { return m_holder; }
    bool isPolling() const;
    // Reads on the ticks of the workspace's one task-plan poll instead of a timer of its own.
    void followTicksOf(TaskPlanFocus* focus);

    // What the Proceed button does: waits for the request, then hands the work on, or shows
    // why it was refused.
    QCoro::Task<void> proceedPressed();

private:
    void onState();
    void rebuild();
    void tick();
    QWidget* buildPlan(const TaskPlanState& state, QWidget* parent);
    QWidget* buildHeader(const TaskPlan& plan, QWidget* parent);
    QWidget* buildApprovalBar(const std::vector<Task>& tasks, QWidget* parent);
    QWidget* buildCoverage(const TaskPlan& plan, const std::vector<Task>& tasks, QWidget* parent);
    QWidget* buildTaskCard(const Task& task, bool awaitingApproval, QWidget* parent);
    QWidget* buildApprovalRow(const Task& task, QWidget* parent);
    QWidget* buildSpec(const Task& task, QWidget* parent);
    QWidget* buildChanges(const Task& task, QWidget* parent);
    // A task's section that folds open and shut, kept in `openSet` by task.
    struct Fold {
        QWidget* section;
        QVBoxLayout* column;
        bool open;
    };
    Fold foldSection(const QString& name, QSet<QString>& openSet, const Task& task, char16_t glyph,
                     const QString& title, QWidget* parent);
    // Sends a review or plan command; a refused one is shown.
    QCoro::Task<void> command(std::function<QCoro::Task<bool>()> send);

    QString m_planId;
    bool m_dark;
    std::function<void()> m_onProceeded;
    TaskPlanCubit* m_holder;
    QPointer<TabPoller> m_poll;
    bool m_followsPanel = false;
    bool m_ended = false;
    // What the body was last built from.
    struct Shown {
        std::optional<TaskPlan> plan;
        std::vector<Task> tasks;
        bool loading = false;
        std::optional<QString> error;
        bool operator==(const Shown&) const = default;
    };
    std::optional<Shown> m_lastShown;
    QVBoxLayout* m_column;
    QPointer<QWidget> m_body;
    QPointer<QScrollArea> m_scroll;
    // A task card is being dragged; states that arrive meanwhile are shown after it.
    bool m_dragging = false;
    bool m_rebuildPending = false;
    // Expanded flags of the collapsible sections, kept across rebuilds.
    std::optional<bool> m_coverageOpen;
    QSet<QString> m_openSpecs;
    QSet<QString> m_openChanges;
};

} // namespace ks::inline task_plans
