#pragma once

#include "models/task_plan.h"

#include <QColor>
#include <QSet>
#include <QString>
#include <vector>

namespace ks::inline task_plans {

// What the monitor counts and marks in a plan under review. A rejected task is superseded:
// it counts as rejected wherever its approval flag still says otherwise.
namespace TaskPlanReview {

bool isRejected(const Task& task);
// Tasks approved and not rejected.
int approvedCount(const std::vector<Task>& tasks);
// "Review & approve — A of T approved".
QString approvalText(const std::vector<Task>& tasks);

// The requirements named by tasks that are not rejected.
QSet<QString> coveredIds(const std::vector<Task>& tasks);
// An explanation needs no task; anything else needs one that is not rejected.
bool isCovered(const Requirement& requirement, const QSet<QString>& covered);
// "R requirements · C covered", then " · W warnings" when there are warnings (each noun in
// the singular for one).
QString coverageText(const TaskPlan& plan, const std::vector<Task>& tasks);

// The title a dragged task's chip shows: the first 40 characters and "…" when longer.
QString dragTitle(const QString& title);

// A plan status in words ("AWAITING_APPROVAL" reads "Waiting for your approval"); a status the
// client gives no meaning to is shown as the backend sent it.
QString planStatusName(const QString& status);

// Marks and colours by status, priority, requirement type and change kind.
char16_t taskStatusGlyph(const QString& status);
QColor taskStatusColor(const QString& status);
QColor priorityColor(const QString& priority);
QColor requirementTypeColor(const QString& type);
QColor changeKindColor(const QString& kind);

} // namespace TaskPlanReview

} // namespace ks::inline task_plans
