/*
 * Defines the states of the project screens as plain values, of which the ProjectState variant
 * holds one at a time. The list states and the detail states each have a loading, a loaded and an
 * error form. An update during work is made by copyWith(), which returns a new value and leaves
 * the current one untouched.
 */
#pragma once

#include "models/autopilot_state.h"
#include "models/progress_log.h"
#include "models/project.h"
#include "models/project_plan.h"

#include <QString>
#include <optional>
#include <variant>
#include <vector>

namespace ks::inline project {

// First in the variant, so a default-constructed ProjectState holds this one.
struct ProjectsInitial {};

struct ProjectsLoading {};

struct ProjectsLoaded {
    std::vector<Project> projects;
    bool isProcessing = false; // a create or link runs

    ProjectsLoaded copyWith(std::optional<std::vector<Project>> nextProjects,
                            std::optional<bool> nextProcessing) const {
        // nextProjects is the function's own copy, so moving from it does not affect the caller.
        // An empty vector replaces the list, while an absent one keeps it.
        return {nextProjects ? std::move(*nextProjects) : projects, nextProcessing.value_or(isProcessing)};
    }
};

struct ProjectsError {
    QString message;
};

struct ProjectDetailLoading {
    QString projectId;
};

struct ProjectDetailLoaded {
    Project project;
    std::vector<ProjectPlan> plans;
    std::vector<ProgressLog> logs;
    bool isProcessing = false; // a write on the open project runs
    std::optional<AutopilotState> autopilotStatus;
    bool autopilotStatusLoaded = true;

    // Values left out (or absent) keep the current ones, so a copy never clears the status.
    struct Changes {
        std::optional<Project> project;
        std::optional<std::vector<ProjectPlan>> plans;
        std::optional<std::vector<ProgressLog>> logs;
        std::optional<bool> isProcessing;
        std::optional<AutopilotState> autopilotStatus;
    };
    ProjectDetailLoaded copyWith(Changes changes) const {
        ProjectDetailLoaded next = *this;
        if (changes.project)
            next.project = std::move(*changes.project);
        if (changes.plans)
            next.plans = std::move(*changes.plans);
        if (changes.logs)
            next.logs = std::move(*changes.logs);
        if (changes.isProcessing)
            next.isProcessing = *changes.isProcessing;
        if (changes.autopilotStatus)
            next.autopilotStatus = std::move(changes.autopilotStatus);
        // Set on every copy, even one that changes only isProcessing, so a false value lasts only
        // until the first copyWith().
        next.autopilotStatusLoaded = true;
        return next;
    }
};

// Carries the id because no Project is held in this state to take it from.
struct ProjectDetailError {
    QString projectId;
    QString message;
};

using ProjectState = std::variant<ProjectsInitial, ProjectsLoading, ProjectsLoaded, ProjectsError,
                                  ProjectDetailLoading, ProjectDetailLoaded, ProjectDetailError>;

} // namespace ks::inline project
