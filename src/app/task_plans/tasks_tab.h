#pragma once

#include "workspace/workspace_tab_spec.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class QVBoxLayout;

namespace ks::inline task_plans {

class TaskPlansPart;

// The Tasks view: the monitor of the task plan the Plans tab chose, else of the project's
// latest task plan, else the project's open tasks and key decisions. A monitor is tied to
// its plan: another plan gives a fresh one.
class TasksTab : public QWidget {
    Q_OBJECT
public:
    TasksTab(const WorkspaceTabContext& context, QWidget* parent = nullptr);

    // The task plan whose monitor shows, or none for the open tasks.
    std::optional<QString> shownPlan() const { return m_shownPlan; }
    QWidget* shown() const { return m_shown; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void update();
    void dropShown();

    WorkspaceTabContext m_context;
    QPointer<TaskPlansPart> m_part;
    QVBoxLayout* m_column;
    QPointer<QWidget> m_shown;
    std::optional<QString> m_shownPlan;
    bool m_showsFallback = false;
    Project m_boardOf; // the project whose open tasks show
};

} // namespace ks::inline task_plans
