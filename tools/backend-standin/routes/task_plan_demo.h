#pragma once

#include "shared/json.h"

#include <QString>

namespace ks::inline standin {

struct ProjectStore;

// Task plans that move on their own, as the backend's planner and executor move them: a
// plan is PLANNING for a few seconds, then waits for the user's approval with its tasks;
// after Proceed its approved tasks run one after the other and the plan ends DONE.
namespace taskPlanDemo {

inline constexpr qint64 kPlanningMs = 6000;
inline constexpr qint64 kTaskRunMs = 4000;

// A new plan for `request`, planning from now.
Json& startPlanning(ProjectStore& store, const QString& projectId, const QString& request);
// Gives the plan its requirements, warnings and tasks, awaiting approval.
void fillForReview(ProjectStore& store, const QString& planId);
// Marks the plan as one that moves on with time from now.
void follow(ProjectStore& store, const QString& planId);
// Moves a followed plan on by the time passed since its phase began.
void advance(ProjectStore& store, const QString& planId);
// Starts the approved tasks; false (and nothing changes) without one.
bool startRunning(ProjectStore& store, const QString& planId);
// Whether a status ends a plan for good.
bool isFinal(const QString& status);

} // namespace taskPlanDemo

} // namespace ks::inline standin
