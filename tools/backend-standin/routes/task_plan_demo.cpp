/*
 * Walks a demo task plan through its life: planning, waiting for approval with a mostly fixed set
 * of requirements and tasks, running, done. No timer drives it: advance compares the current time
 * with the phase start kept in store.taskPlanPhaseAt and catches up on what is due. startPlanning
 * begins the first phase; startRunning begins the run once a pending task is marked approved.
 * Plans and tasks live in the ProjectStore as JSON, and their status texts decide what happens
 * next.
 */
#include "routes/task_plan_demo.h"

#include "routes/project_store.h"
#include "routes/route_helpers.h"

namespace ks::inline standin::taskPlanDemo {

using standinRoutes::textOf;

namespace {

Json requirement(const char* id, const char* type, const QString& text) {
    return Json{{"id", id}, {"text", json::toStd(text)}, {"type", type}};
}

// symbol is a Json so that a caller can pass null when a change has no symbol, as the one for the
// new retry_policy.h does.
Json change(const char* kind, const char* file, const Json& symbol, const char* intent, const char* why) {
    Json c = Json::object();
    c["kind"] = kind;
    c["file"] = file;
    c["symbol"] = symbol;
    c["intent"] = intent;
    c["why"] = why;
    return c;
}

Json task(ProjectStore& store, const QString& title, const char* description, const char* priority,
          Json requirementIds, Json tools) {
    Json t = Json::object();
    t["taskId"] = json::toStd(store.newId(QStringLiteral("task")));
    t["title"] = json::toStd(title);
    t["description"] = description;
    t["priority"] = priority;
    t["status"] = "PENDING";
    t["tools"] = std::move(tools);
    t["approved"] = false;
    t["requirementIds"] = std::move(requirementIds);
    t["changes"] = Json::array();
    return t;
}

// A missing approved member counts as false, and new tasks start unapproved, so a freshly filled
// plan has nothing to run. The status test keeps finished tasks from starting again.
bool runnable(const Json& task) {
    return task.value("approved", false) && textOf(task, "status") == QLatin1String("PENDING");
}

// Starts the next approved task; false when none is left.
bool startNext(std::vector<Json>& tasks) {
    // The vector's order is the run order. Unapproved tasks are passed over and stay PENDING.
    for (Json& t : tasks)
        if (runnable(t)) {
            t["status"] = "RUNNING";
            return true;
        }
    return false;
}

} // namespace

bool isFinal(const QString& status) {
    return status == QLatin1String("DONE") || status == QLatin1String("FAILED") ||
           status == QLatin1String("CANCELLED");
}

Json& startPlanning(ProjectStore& store, const QString& projectId, const QString& request) {
    Json& plan = store.addTaskPlan(projectId, request);
    plan["status"] = "PLANNING";
    // The id is copied out so that the plan can be looked up again for the return; the dereference
    // there counts on the plan just added being found.
    const QString planId = textOf(plan, "taskPlanId");
    follow(store, planId);
    return *store.findTaskPlan(planId);
}

// Calling this again restarts the current phase's clock. advance ignores a plan that has no entry
// here.
void follow(ProjectStore& store, const QString& planId) {
    store.taskPlanPhaseAt[planId] = ProjectStore::nowMs();
}

void fillForReview(ProjectStore& store, const QString& planId) {
    Json* plan = store.findTaskPlan(planId);
    if (!plan)
        return;
    const QString request = textOf(*plan, "request");
    // A request of 75 characters becomes 60 plus the ellipsis, 61 in all; one of exactly 60 stays
    // whole. An empty request leads to the fallback texts below.
    const QString headline = request.size() > 60 ? request.left(60) + QStringLiteral("…") : request;
    (*plan)["status"] = "AWAITING_APPROVAL";
    (*plan)["requirements"] = Json::array(
        {requirement("R1", "feature", headline.isEmpty() ? QStringLiteral("Do what was asked") : headline),
         requirement("R2", "fix", QStringLiteral("Failed lookups are retried instead of dropped")),
         requirement("R3", "explain", QStringLiteral("Explain how the cache is invalidated")),
         requirement("R4", "refactor", QStringLiteral("Split the region loader out of the planner"))});
    (*plan)["planWarnings"] =
        Json::array({"R4 is not covered by any task: the loader split needs a plan of its own"});

    std::vector<Json>& tasks = store.tasks[planId];
    // Filling a plan again replaces its tasks instead of adding three more.
    tasks.clear();
    Json first =
        task(store, headline.isEmpty() ? QStringLiteral("Add a region key to the route cache") : headline,
             "Key cached route graphs by region so one region's rebuild leaves the others warm.", "HIGH",
             Json::array({"R1"}), Json::array({"read_file", "edit_file", "run_tests"}));
    first["specMarkdown"] =
        "## Goal\nCache route graphs **per region**.\n\n"
        "## Steps\n1. Add `regionKey` to `RouteCache::Entry`.\n2. Look entries up by `(region, version)`.\n\n"
        "### Check\n```bash\nctest -R route_cache\n```\n";
    Json unresolved = change("edit", "src/cache/route_cache.cpp", "RouteCache::lookup",
                             "Look entries up by region and version", "one region's rebuild evicts all");
    // The demo tasks show three cases: resolved false with a note here, resolved true with a code
    // slice in the second task, and no resolved member for the new file and the deletion.
    unresolved["resolved"] = false;
    unresolved["resolveNote"] = "Two lookup overloads match; the planner could not tell which one";
    first["changes"] = Json::array({unresolved});
    tasks.push_back(first);

    Json second = task(store, QStringLiteral("Retry geocoder calls with backoff"),
                       "Retry timed-out geocoder calls up to three times with exponential backoff.", "MEDIUM",
                       Json::array({"R2"}), Json::array({"edit_file", "run_tests"}));
    Json retry = change("edit", "src/geo/geocoder_client.cpp", "GeocoderClient::resolve",
                        "Wrap the request in a retry loop", "3 of 200 addresses timed out last run");
    retry["resolved"] = true;
    retry["beforeSlice"] = "Address GeocoderClient::resolve(const Query& q) {\n"
                           "    auto reply = m_http.get(urlFor(q));\n"
                           "    return parse(reply);\n}";
    Json policy = change("new", "src/geo/retry_policy.h", nullptr, "A small retry policy type",
                         "keeps the backoff rules in one place");
    second["changes"] = Json::array({retry, policy});
    tasks.push_back(second);

    Json third = task(store, QStringLiteral("Remove the old CLI flag --no-cache"),
                      "The flag has done nothing since the cache became mandatory.", "LOW",
                      Json::array({"R1"}), Json::array({"edit_file"}));
    third["changes"] = Json::array(
        {change("delete", "src/cli/flags.cpp", "kNoCacheFlag", "Drop the flag and its help text", "")});
    tasks.push_back(third);
}

void advance(ProjectStore& store, const QString& planId) {
    auto at = store.taskPlanPhaseAt.find(planId);
    Json* plan = store.findTaskPlan(planId);
    // A plan that was never followed, or whose run has finished and lost its entry, is left alone.
    if (at == store.taskPlanPhaseAt.end() || !plan)
        return;
    const qint64 now = ProjectStore::nowMs();
    const QString status = textOf(*plan, "status");
    if (status == QLatin1String("PLANNING")) {
        if (now - at->second >= kPlanningMs) {
            fillForReview(store, planId);
            at->second = now;
        }
        return;
    }
    // A plan awaiting approval stops here however much time has passed.
    if (status != QLatin1String("RUNNING"))
        return;
    std::vector<Json>& tasks = store.tasks[planId];
    // Handles each full run time that has passed and keeps the remainder. With three approved
    // tasks and 2.5 run times gone, two passes finish the first two tasks, and the third is
    // running with half its time used. Setting the clock to now instead would lose that half.
    while (now - at->second >= kTaskRunMs) {
        at->second += kTaskRunMs;
        for (Json& t : tasks)
            if (textOf(t, "status") == QLatin1String("RUNNING")) {
                t["status"] = "DONE";
                t["result"] = json::toStd(QStringLiteral("Done: ") + textOf(t, "title") +
                                          QStringLiteral(". Edits made and the tests pass."));
                break;
            }
        // Unapproved tasks do not hold the plan open: it is DONE once no approved one is pending.
        // The return has to follow the erase, since the loop condition would read the erased
        // iterator.
        if (!startNext(tasks)) {
            (*plan)["status"] = "DONE";
            store.taskPlanPhaseAt.erase(at);
            return;
        }
    }
}

bool startRunning(ProjectStore& store, const QString& planId) {
    Json* plan = store.findTaskPlan(planId);
    if (!plan)
        return false;
    std::vector<Json>& tasks = store.tasks[planId];
    // Comes before the status change, so a plan with no approved pending task keeps its status and
    // the caller gets false.
    if (!startNext(tasks))
        return false;
    (*plan)["status"] = "RUNNING";
    // Without this restart, the time spent awaiting approval would count as run time and the next
    // advance could finish tasks at once.
    follow(store, planId);
    return true;
}

} // namespace ks::inline standin::taskPlanDemo
