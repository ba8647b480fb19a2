#pragma once

#include "models/task_plan.h"

#include <QString>
#include <optional>
#include <vector>

namespace ks::inline task_plans {

// What the task plan monitor shows: the last plan read with its tasks, whether a read runs,
// and the text of the last failure.
struct TaskPlanState {
    std::optional<TaskPlan> plan;
    std::vector<Task> tasks;
    bool isLoading = false;
    std::optional<QString> error;

    // Keeps the plan and its tasks; a copy made without an error clears it.
    TaskPlanState copyWith(std::optional<bool> loading, std::optional<QString> failure) const {
        TaskPlanState next = *this;
        if (loading)
            next.isLoading = *loading;
        next.error = std::move(failure);
        return next;
    }
    TaskPlanState copyWith(std::optional<bool> loading) const { return copyWith(loading, std::nullopt); }
};

} // namespace ks::inline task_plans
