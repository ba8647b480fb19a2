/*
 * Fills the planner records of one demo project in the shared ProjectStore: vision, scope, tech
 * stack, milestones and brainstorm sessions, each filed under the project's id. Single records are
 * assigned and lists are cleared and refilled, so a second run replaces what is there, edits
 * included, and adds no duplicates. Times are counted in milliseconds from one reading of the
 * clock, so the records have the same age whenever the seeding runs.
 */
#include "routes/vision_demo.h"

#include "backend_standin.h"
#include "routes/project_store.h"

#include <QDateTime>

namespace ks::inline standin {

// Needs the project to be in the store already: without it nothing is written and no error is
// raised. The records repeat the id as projectId, and that text must match `id`, the key they are
// filed under.
void seedVisionDemo(BackendStandin& standin) {
    ProjectStore& store = ProjectStore::of(standin);
    const QString id = QStringLiteral("p-atlas");
    if (!store.findProject(id))
        return;
    // Read once so that equal offsets give equal times: the scope and the tech stack, both three
    // days back, carry the same updatedAt. A day is 86,400,000 ms.
    const qint64 now = ProjectStore::nowMs();
    const qint64 day = 24LL * 3600 * 1000;

    // Created nine days ago and changed two days ago; no milestone or session below is older than
    // the vision.
    store.visions[id] = Json{
        {"projectId", "p-atlas"},
        {"visionStatement", "Every delivery van takes the best route, even when the map changes mid-shift"},
        {"problemStatement",
         "Dispatchers re-plan routes by hand when roads close, and drivers lose an hour a day"},
        {"targetUsers", Json::array({"Fleet dispatchers", "Delivery drivers", "Logistics managers"})},
        {"successMetrics", Json::array({"Re-plan in under 2 s", "10% fewer kilometres per stop"})},
        {"constraints", Json::array({"Runs on the depot's own server", "No per-request map fees"})},
        {"assumptions", Json::array({"Vans report positions once a minute"})},
        {"version", 3},
        {"updatedAt", now - 2 * day},
        {"createdAt", now - 9 * day}};

    // Scope entries are objects with an id, unlike the plain strings of boundaries and
    // openQuestions. The ids run on from inScope to outOfScope, s1 to s5, so each is unique in the
    // whole scope.
    auto item = [](const char* itemId, const char* text, const char* category) {
        return Json{{"id", itemId}, {"description", text}, {"category", category}};
    };
    store.scopes[id] =
        Json{{"projectId", "p-atlas"},
             {"inScope", Json::array({item("s1", "Route planning per region", "core"),
                                      item("s2", "Live re-planning on road closures", "core"),
                                      item("s3", "Driver app turn-by-turn hand-off", "integration")})},
             {"outOfScope", Json::array({item("s4", "Billing and invoicing", "business"),
                                         item("s5", "Vehicle maintenance schedules", "business")})},
             {"boundaries", Json::array({"Europe only for the first release"})},
             {"openQuestions", Json::array({"Should regions overlap at their borders?",
                                            "Which map provider for the rural areas?"})},
             {"version", 2},
             {"updatedAt", now - 3 * day}};

    // Stored as the backend keeps it: a JSON text, in the order the agent wrote it.
    store.techStacks[id] = Json{{"projectId", "p-atlas"},
                                {"techStackJson", R"({"frontend":"React","db":"Postgres"})"},
                                {"summary", "React dashboard over a Postgres route store"},
                                {"version", 1},
                                {"updatedAt", now - 3 * day}};

    // The ids run on across the milestones, c1 to c6, so a step can be told apart without its
    // milestone. Nothing here derives a milestone's status from `done`; the two have to be kept in
    // line by hand.
    auto step = [](const char* stepId, const char* text, bool done) {
        return Json{{"id", stepId}, {"text", text}, {"done", done}};
    };
    // A reference, so that the milestones pushed below land in the store and not in a copy.
    std::vector<Json>& milestones = store.milestones[id];
    milestones.clear();
    // The finished case: status, completedAt and both steps agree. The next milestone names this
    // milestoneId in dependsOn, so a rename has to change both.
    milestones.push_back(Json{{"milestoneId", "m-foundations"},
                              {"projectId", "p-atlas"},
                              {"title", "Foundations"},
                              {"description", "The route graph, its cache and the planner library"},
                              {"status", "completed"},
                              {"priority", "HIGH"},
                              {"weight", 3},
                              {"completedAt", now - day},
                              {"checklistItems", Json::array({step("c1", "Load the region graph", true),
                                                              step("c2", "Cache per region", true)})},
                              {"acceptanceCriteria", Json::array({"A region loads in under 1 s"})},
                              {"sortOrder", 0},
                              {"createdAt", now - 9 * day}});
    // The case under way: one of three steps is done, and the milestone it depends on is
    // completed. The target date lies 14 days after the seeding, so it is not overdue on a fresh
    // start.
    milestones.push_back(Json{
        {"milestoneId", "m-replan"},
        {"projectId", "p-atlas"},
        {"title", "Live re-planning"},
        {"description", "Re-plan the open routes when a road closes"},
        {"status", "in-progress"},
        {"priority", "HIGH"},
        {"weight", 5},
        {"targetDate", now + 14 * day},
        {"checklistItems", Json::array({step("c3", "Subscribe to closure events", true),
                                        step("c4", "Re-plan only the routes that cross them", false),
                                        step("c5", "Notify the drivers", false)})},
        {"acceptanceCriteria",
         Json::array({"A closure re-plans affected routes within 2 s", "Untouched routes keep their order"})},
        {"dependsOn", Json::array({"m-foundations"})},
        {"sortOrder", 1},
        {"createdAt", now - 8 * day}});
    // The sparse case: description, weight, target date, acceptance criteria and dependencies are
    // absent, so a reader has to cope with missing keys. It shares its createdAt with m-replan, so
    // sortOrder is what puts the two in order.
    milestones.push_back(Json{{"milestoneId", "m-dashboard"},
                              {"projectId", "p-atlas"},
                              {"title", "Dispatcher dashboard"},
                              {"status", "pending"},
                              {"priority", "MEDIUM"},
                              {"checklistItems", Json::array({step("c6", "Map of the fleet", false)})},
                              {"sortOrder", 2},
                              {"createdAt", now - 8 * day}});

    // The sessions go in newest first, two and then six days old.
    std::vector<Json>& sessions = store.brainstorms[id];
    sessions.clear();
    sessions.push_back(Json{{"brainstormId", "b-closures"},
                            {"projectId", "p-atlas"},
                            {"topic", "How to learn about road closures quickly"},
                            {"summary", "Use the city feeds first, the drivers' reports second"},
                            {"status", "completed"},
                            {"insights", Json::array({"City feeds lag by 10 minutes"})},
                            {"keyDecisions", Json::array({"Poll the feeds every minute"})},
                            {"createdAt", now - 2 * day}});
    // Completed, yet without summary, insights or key decisions: the keys are left out, not empty.
    sessions.push_back(Json{{"brainstormId", "b-regions"},
                            {"projectId", "p-atlas"},
                            {"topic", "Cutting the map into regions"},
                            {"status", "completed"},
                            {"createdAt", now - 6 * day}});
}

} // namespace ks::inline standin
