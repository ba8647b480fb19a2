#pragma once

#include "models/project.h"

#include <QColor>
#include <QScrollArea>
#include <vector>

namespace ks::inline task_plans {

// The project's open tasks and key decisions as the backend keeps them on the project, read
// only: the Tasks view while no task plan is followed.
class BoardTasksTab : public QWidget {
    Q_OBJECT
public:
    BoardTasksTab(const std::vector<ProjectTask>& tasks, const std::vector<ProjectDecision>& decisions,
                  bool dark, QWidget* parent = nullptr);
    bool isEmpty() const { return m_empty; }

    struct PriorityStyle {
        QString text;
        QColor color;
    };
    // "HIGH" red, "LOW" grey, anything else "MED" amber.
    static PriorityStyle priorityStyle(const QString& priority);

private:
    bool m_empty;
};

} // namespace ks::inline task_plans
