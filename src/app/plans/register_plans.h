#pragma once

namespace ks::inline workspace {
class WorkspaceTabRegistry;
}

namespace ks::inline plans {

// Adds the Plans tab to the workspace, and has the open project read again while a plan is
// active.
void registerPlans(WorkspaceTabRegistry& tabs);

} // namespace ks::inline plans
