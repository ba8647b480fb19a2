#pragma once

namespace ks::inline workspace {
class WorkspaceTabRegistry;
}

namespace ks::inline plans {

// Adds the Plans tab to the workspace.
void registerPlans(WorkspaceTabRegistry& tabs);

} // namespace ks::inline plans
