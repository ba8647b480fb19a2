#pragma once

namespace ks::inline workspace {
class WorkspaceTabRegistry;
}

namespace ks::inline task_plans {

// Adds the Tasks tab to the workspace, with the part of the panel that follows the task plans.
void registerTaskPlans(WorkspaceTabRegistry& tabs);

} // namespace ks::inline task_plans
