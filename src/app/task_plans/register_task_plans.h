#pragma once

namespace ks::inline workspace {
class WorkspaceTabRegistry;
}

namespace ks::inline task_plans {

// Adds the task plan monitor that the Tasks tab shows to the workspace.
void registerTaskPlans(WorkspaceTabRegistry& tabs);

} // namespace ks::inline task_plans
