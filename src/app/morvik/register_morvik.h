#pragma once

namespace ks::inline workspace {
class WorkspaceTabRegistry;
}

namespace ks::inline morvik {

// Adds the learning tab to the workspace.
void registerMorvik(WorkspaceTabRegistry& tabs);

} // namespace ks::inline morvik
