#pragma once

namespace ks::inline standin {

class BackendStandin;

// Projects to look at in the workspace under scripts/run: timelines of every log type over
// several days (links, pictures served by the stand-in, notes that agents wrote with their
// labels), open tasks and key decisions, a project that cannot start its autopilot yet, one
// whose autopilot needs a host set-up and then fails once, and
// one whose plan goes from "draft" to "active" and back every 20 seconds, so the workspace's
// polling can be watched. Call once the stand-in listens: the pictures' addresses carry its
// port.
void seedWorkspaceDemo(BackendStandin& standin);

// A project "Scale" of `plans` plans (proposals, live and dead ones, some in milestones) and a
// timeline of `logs` entries over many days, to try the workspace at size.
void seedLargeProject(BackendStandin& standin, int plans, int logs);

} // namespace ks::inline standin
