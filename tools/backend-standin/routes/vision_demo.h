#pragma once

namespace ks::inline standin {

class BackendStandin;

// The planner's records of the demo project Atlas under scripts/run: a vision, a scope with
// open questions, a tech stack whose stored order is not alphabetical, milestones with
// checklists (none frozen yet) and a short brainstorm history. The other demo projects have
// none, so their reads answer 404. Call after seedWorkspaceDemo.
void seedVisionDemo(BackendStandin& standin);

} // namespace ks::inline standin
