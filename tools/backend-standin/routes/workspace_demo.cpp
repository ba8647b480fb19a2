// Pictures for timeline entries, and the demo projects of the workspace (see the header).

#include "routes/workspace_demo.h"

#include "backend_standin.h"
#include "routes/autopilot_machines.h"
#include "routes/project_store.h"
#include "routes/route_helpers.h"
#include "routes/task_plan_demo.h"
#include "routes/workspace_store.h"

#include <QBuffer>
#include <QDateTime>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTimer>

namespace ks::inline standin {

using namespace standinRoutes;

namespace {

// A small bar chart or a "screenshot" of a window, drawn without text.
QByteArray picture(const QString& name) {
    // QImage leaves its pixels uninitialised, so both drawing branches start by filling the whole
    // rectangle. An unknown name gets the larger canvas too, but nothing is drawn on it and the
    // function returns an empty array, which `install` turns into a 404.
    QImage image(name == QLatin1String("chart.png") ? QSize(560, 320) : QSize(640, 400),
                 QImage::Format_ARGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    if (name == QLatin1String("chart.png")) {
        p.fillRect(image.rect(), QColor(0xF7F9FC));
        const int bars[] = {120, 180, 150, 240, 210, 280};
        for (int i = 0; i < 6; ++i) {
            // The bars stand on a baseline at y = 300 and the gradient runs from the bar's own top
            // down to it, so the full colour range shows whatever the height. The tallest bar,
            // 280, starts at y = 20.
            QLinearGradient g(0, 300 - bars[i], 0, 300);
            g.setColorAt(0, QColor(0x4A90D9));
            g.setColorAt(1, QColor(0x7B68EE));
            p.setBrush(g);
            p.setPen(Qt::NoPen);
            // A step of 85 with a width of 56 leaves gaps of 29. The sixth bar spans x = 465 to
            // 521 and so still fits the 560 wide image; a seventh would not.
            p.drawRoundedRect(QRectF(40 + i * 85, 300 - bars[i], 56, bars[i]), 6, 6);
        }
    } else if (name == QLatin1String("screenshot.png")) {
        p.fillRect(image.rect(), QColor(0x1E2128));
        p.fillRect(QRect(0, 0, 640, 36), QColor(0x2B2F3A));
        const QColor dots[] = {QColor(0xFF5F57), QColor(0xFEBC2E), QColor(0x28C840)};
        for (int i = 0; i < 3; ++i) {
            p.setBrush(dots[i]);
            p.setPen(Qt::NoPen);
            p.drawEllipse(QPointF(20 + i * 20, 18), 6, 6);
        }
        // Eight stripes stand in for lines of text. The modulo varies their width without random
        // numbers, so the picture is the same on each request: i = 6 gives 200 + 318 = 518, i = 7
        // wraps to 200 + 31 = 231. The last stripe ends at y = 340, inside the window.
        for (int i = 0; i < 8; ++i)
            p.fillRect(QRect(30, 60 + i * 38, 200 + (i * 53) % 340, 14),
                       QColor(0x50C878).darker(100 + i * 8));
    } else {
        return {};
    }
    // The painter has to let go of the image before it is encoded, so that the drawing is
    // complete.
    p.end();
    QByteArray bytes;
    // The buffer writes straight into `bytes`, so the encoded PNG is there to return as soon as
    // `save` is done.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void install(BackendStandin& s) {
    // Public pictures, as a content host would serve them: no token is asked for.
    s.route("GET", QStringLiteral("/media/timeline/{name}"),
            [](const HttpRequest&, const BackendStandin::Params& p, HttpResponder* out) {
                const QByteArray png = picture(p.at("name"));
                // An empty array is how `picture` reports a name it does not know.
                if (png.isEmpty())
                    return replyError(out, 404, QStringLiteral("No such picture"));
                out->respond(200, png, {{"Content-Type", "image/png"}});
            });
}

// Adds an entry through the store and then overwrites its time with `atMs`. The time is set after
// `addLog` has placed the entry, so it cannot decide the entry's place in the timeline: callers
// add older entries first. The returned reference lets them set further fields such as `planId` or
// `tags`; use it before the next entry is added to the store.
Json& log(ProjectStore& store, const QString& projectId, const QString& type, const QString& content,
          qint64 atMs) {
    Json& entry = store.addLog(projectId, type, content);
    entry["createdAt"] = atMs;
    return entry;
}

} // namespace

void seedWorkspaceDemo(BackendStandin& standin) {
    ProjectStore& store = ProjectStore::of(standin);
    const QString media = standin.baseUrl() + QStringLiteral("/media/timeline/");
    // Read once, so that all times worked out by `at` count from the same moment, even if midnight
    // passes while seeding.
    const QDateTime now = QDateTime::currentDateTime();
    auto at = [&](int daysAgo, int hour, int minute) {
        QDateTime t(now.date().addDays(-daysAgo), QTime(hour, minute, 7));
        // A time of today that is still to come moves to shortly before now, so that no entry lies
        // in the future. Later hours land closer to now: with the clock at 07:00, hour 8 becomes
        // 06:44 and hour 13 becomes 06:49. The minute is dropped here, so moved entries of the
        // same hour share one time.
        if (daysAgo == 0 && t > now)
            t = now.addSecs(-60 * (24 - hour));
        return t.toMSecsSinceEpoch();
    };

    // The personal workspace: a short history so that the first look is not empty.
    const QString home = QStringLiteral("__default__");
    // The personal project may exist already; then it is kept and just gets the entries below.
    if (!store.findProject(home))
        store.addProject(QStringLiteral("Home"), home);
    log(store, home, "MICRO_LOG", "Welcome to your workspace — notes, skills and agents live here.",
        at(2, 9, 15));
    log(store, home, "PLAN_CREATED", "Plan created: Learn the release process", at(1, 16, 40));
    log(store, home, "DECISION_MADE",
        "Keep release notes in docs/releases — https://example.com/docs/releases", at(1, 17, 5));
    log(store, home, "TASK_COMPLETED", "Release checklist chart — " + media + "chart.png", at(0, 8, 30));
    log(store, home, "MICRO_LOG", "Read the style guide: https://example.com/guide/style", at(0, 9, 12));

    // A real project with a rich timeline, open tasks and key decisions.
    Json& atlas = store.addProject(QStringLiteral("Atlas"), QStringLiteral("p-atlas"));
    // `atlas` is a reference into the store, so its fields are all set here, before another
    // project is added. Later code goes by the id instead.
    atlas["description"] = "Route planner for delivery fleets";
    atlas["openTasks"] =
        Json::array({Json{{"id", "t1"}, {"text", "Cache the route graph per region"}, {"priority", "HIGH"}},
                     Json{{"id", "t2"}, {"text", "Add retry to the geocoder client"}, {"priority", "MEDIUM"}},
                     Json{{"id", "t3"}, {"text", "Tidy the CLI help texts"}, {"priority", "low"}}});
    // The second decision has an empty date, so a reader of this list has to cope with a decision
    // that has none.
    atlas["keyDecisions"] =
        Json::array({Json{{"decision", "Use SQLite for the local route cache"}, {"date", "2025-02-14"}},
                     Json{{"decision", "Ship the planner as a library first"}, {"date", ""}}});
    const QString id = QStringLiteral("p-atlas");
    // Atlas's own agents, so that its groups have members to pick and order.
    const struct {
        // This name is stored as `agentName`, the key that `WorkspaceStore::findUserAgent`
        // compares, so it should differ from the other user agents' names: the search stops at the
        // first match.
        const char* name;
        const char* display;
        const char* description;
    } atlasAgents[] = {
        {"route-analyst", "Route analyst",
         "Weighs routing trade-offs: distance, traffic and delivery windows."},
        {"fleet-ops-lead", "Fleet ops lead", "Speaks for drivers and dispatch: shifts, vehicles and depots."},
        {"qa-reviewer", "QA reviewer", "Looks for regressions and missing tests before a release."},
    };
    for (const auto& a : atlasAgents) {
        Json agent = Json::object();
        agent["agentName"] = a.name;
        agent["displayName"] = a.display;
        agent["description"] = a.description;
        // One side of the first `+` must be a std::string, as two C strings cannot be joined that
        // way. The first agent gets "You are the Route analyst of a route planning team."
        agent["instruction"] = std::string("You are the ") + a.display + " of a route planning team.";
        agent["contextScopes"] = Json::array({"NOTES", "TASKS"});
        agent["toolNames"] = Json::array();
        agent["serviceOwner"] = json::toStd(WorkspaceStore::of(standin).userId);
        agent["agentType"] = "LLM";
        agent["editable"] = true;
        agent["builtin"] = false;
        // Ties the agent to Atlas, although it is stored in the same list as the user's other
        // agents.
        agent["projectId"] = json::toStd(id);
        WorkspaceStore::of(standin).userAgents.push_back(agent);
    }
    // The id is copied out of the new record at once, because adding the next task plan may move
    // the records and leave a reference dangling.
    const QString cacheRun =
        textOf(store.addTaskPlan(id, QStringLiteral("Cache the route graph per region")), "taskPlanId");
    const QString exportRun =
        textOf(store.addTaskPlan(id, QStringLiteral("Export routes as GPX")), "taskPlanId");
    // The task plans behind an executing and a finished plan carry their tasks, so the Task
    // Monitor that those plans open shows work under way and work done, not an empty review.
    taskPlanDemo::fillForReview(store, cacheRun);
    (*store.findTaskPlan(cacheRun))["status"] = "RUNNING";
    // Approval goes to all tasks, but just the first two get a new status below; later ones keep
    // what the fill gave them. The indexes 0 and 1 rely on `fillForReview` having put in at least
    // two tasks.
    for (Json& task : store.tasks[cacheRun])
        task["approved"] = true;
    store.tasks[cacheRun][0]["status"] = "DONE";
    store.tasks[cacheRun][0]["result"] = "Region keys added; 14 tests pass.";
    store.tasks[cacheRun][1]["status"] = "RUNNING";
    taskPlanDemo::fillForReview(store, exportRun);
    (*store.findTaskPlan(exportRun))["status"] = "DONE";
    // With all tasks approved and done, the tasks agree with the DONE status of their task plan.
    for (Json& task : store.tasks[exportRun]) {
        task["approved"] = true;
        task["status"] = "DONE";
    }
    // Project plans and task plans are separate records with their own status words: "active"
    // here, "RUNNING" on the task plan. `linkedTaskPlanId` is what joins the two.
    Json& ship = store.addPlan(id, QStringLiteral("Ship the route cache"));
    ship["status"] = "active";
    ship["priority"] = "HIGH";
    ship["milestoneId"] = "foundations";
    ship["linkedTaskPlanId"] = json::toStd(cacheRun);
    ship["description"] =
        "Keep computed routes per region on disk so that repeated lookups skip the planner.";
    ship["objectives"] =
        Json::array({"Cache per region", "Invalidate on map updates", "Expose hit-rate metrics"});
    ship["files"] = Json::array({"src/cache/route_cache.rs", "src/cache/region_key.rs"});
    ship["definitionOfDone"] = "Repeated lookups in a warm region answer from the cache in under 5 ms.";
    // The quotation marks inside the first criterion are part of the stored text, and "N/A" is
    // stored like a real criterion. In the same way `dependsOn` below holds a phrase and not the
    // id of a plan.
    ship["acceptanceCriteria"] = Json::array({"\"Hit rate above 80% on the replay set\"", "N/A"});
    ship["dependsOn"] = Json::array({"No dependencies"});
    ship["tags"] = Json::array({"cache", "performance"});
    ship["createdAt"] = at(9, 10, 0);
    // The same time as the TASK_STARTED entry further down, so the plan and its timeline agree.
    ship["updatedAt"] = at(1, 10, 12);
    // Records live in vectors: keep the id, not the reference, once another plan is added.
    const Json shipId = ship["projectPlanId"];
    Json& geo = store.addPlan(id, QStringLiteral("Geocoder hardening"));
    // From here on the plans differ on purpose in status, in the spelling of the priority and in
    // which fields are set. A reader must not count on a milestone, a description or objectives
    // being given.
    geo["status"] = "execution_failed";
    geo["priority"] = "medium";
    geo["milestoneId"] = "foundations";
    geo["description"] = "Retries, timeouts and a fallback provider for the geocoder client.";
    geo["objectives"] = Json::array({"Retry with backoff", "[Fallback provider]", "TODO"});
    geo["createdAt"] = at(7, 9, 30);
    Json& gpx = store.addPlan(id, QStringLiteral("Export routes as GPX"));
    gpx["status"] = "completed";
    gpx["priority"] = "LOW";
    gpx["milestoneId"] = "foundations";
    // The finished plan points to the finished task plan, so opening it shows work that is done.
    gpx["linkedTaskPlanId"] = json::toStd(exportRun);
    gpx["objectives"] = Json::array({"GPX 1.1 writer", "Download button in the web view"});
    gpx["createdAt"] = at(12, 14, 0);
    Json& fleet = store.addPlan(id, QStringLiteral("Fleet dashboard"));
    fleet["status"] = "draft";
    fleet["priority"] = "HIGH";
    fleet["milestoneId"] = "launch";
    fleet["description"] = "A live map of every vehicle with its current route and delay.";
    fleet["objectives"] =
        Json::array({"Vehicle positions over a websocket", "Map layer with routes", "Delay badge per vehicle",
                     "Filter by depot", "Keyboard navigation", "Dark map style", "Export the view as PNG"});
    fleet["definitionOfDone"] = "Dispatchers can follow 200 vehicles live without lag.";
    fleet["tags"] = Json::array({"ui"});
    fleet["createdAt"] = at(3, 11, 20);
    Json& alerts = store.addPlan(id, QStringLiteral("Delay alerts by SMS"));
    alerts["status"] = "ai-proposed";
    alerts["milestoneId"] = "launch";
    alerts["description"] = "Text the customer when a delivery runs more than 15 minutes late.";
    alerts["objectives"] = Json::array({"Delay detector", "SMS provider client", "Opt-out handling"});
    alerts["createdAt"] = at(1, 16, 5);
    Json& offline = store.addPlan(id, QStringLiteral("Offline maps for drivers"));
    // No `milestoneId` is set here, so this proposal stands outside the milestones, unlike the SMS
    // alerts above.
    offline["status"] = "ai-proposed";
    offline["priority"] = "MEDIUM";
    offline["description"] = "Let the driver app keep the day's regions for dead zones.";
    offline["objectives"] = Json::array({"Region bundles", "Background download on Wi-Fi"});
    offline["createdAt"] = at(0, 8, 50);
    Json& legacy = store.addPlan(id, QStringLiteral("Legacy CSV importer"));
    legacy["status"] = "archived";
    legacy["milestoneId"] = "launch";
    legacy["createdAt"] = at(30, 9, 0);
    Json& pricing = store.addPlan(id, QStringLiteral("Dynamic pricing experiment"));
    pricing["status"] = "parked";
    pricing["createdAt"] = at(20, 9, 0);
    Json& review = store.addPlan(id, QStringLiteral("Security review of the API keys"));
    review["status"] = "needs_review";
    review["priority"] = "HIGH";
    review["objectives"] = Json::array({"Rotate the map provider key", "Move keys to the vault"});
    review["createdAt"] = at(2, 13, 0);
    // The oldest entry goes in first, and 400 days put it more than a year back. The entries that
    // follow move step by step towards today, which keeps the timeline in order. `shipId` is a
    // copy, so it still holds after all the plans added since.
    log(store, id, "PLAN_CREATED", "Plan created: Ship the route cache", at(400, 10, 0))["planId"] = shipId;
    log(store, id, "AUTOPILOT_STARTED", "Autopilot started on milestone Foundations", at(6, 9, 0));
    log(store, id, "CEO_REVIEW", "Autopilot reviewed the plan backlog and proposed two plans", at(6, 9, 40));
    log(store, id, "CEO_AWAITING_APPROVAL", "Iteration 1 is waiting for your approval", at(6, 10, 5));
    log(store, id, "CEO_APPROVED", "Iteration 1 approved", at(5, 11, 20));
    log(store, id, "STRATEGY_TRIGGERED", "Board meeting started: caching strategy", at(3, 14, 0));
    log(store, id, "STRATEGY_COMPLETED", "Board meeting finished with 3 decisions", at(3, 14, 45));
    log(store, id, "STRATEGY_SKIPPED", "Weekly strategy review skipped: no new input", at(2, 9, 0));
    // The reference is kept because several fields follow; they must be set before the next `log`
    // call adds to the same timeline.
    Json& started =
        log(store, id, "TASK_STARTED", "Started: Cache the route graph per region", at(1, 10, 12));
    started["taskId"] = "t1";
    started["planId"] = shipId;
    // Five tags on one entry, the first in a "type:" form, show how a crowded entry looks.
    started["tags"] = Json::array({"type:task", "cache", "backend", "perf", "infra"});
    log(store, id, "DECISION_MADE", "Decided: regions are keyed by H3 cells at resolution 6",
        at(1, 11, 30))["tags"] = Json::array({"architecture"});
    log(store, id, "TASK_FAILED", "Geocoder timed out on 3 of 200 addresses", at(1, 15, 2))["taskId"] = "t2";
    log(store, id, "PLAN_FAILED", "Plan Geocoder hardening needs a new approach", at(1, 15, 10));
    Json& shot = log(store, id, "TASK_COMPLETED", "Screenshot — " + media + "screenshot.png", at(0, 8, 5));
    shot["taskId"] = "t1";
    // The address has a query after the file name, so it does not end in ".png" as the one above
    // does.
    log(store, id, "MICRO_LOG", "Benchmark results: " + media + "chart.png?run=42", at(0, 8, 40));
    log(store, id, "MICRO_LOG", "Recording of the demo: https://example.com/media/demo.mp4", at(0, 9, 2));
    log(store, id, "MICRO_LOG", "Design review notes https://example.com/wiki/route-cache", at(0, 9, 20));
    log(store, id, "PLAN_COMPLETED", "Plan completed: Ship the route cache (phase 1)", at(0, 9, 45));
    log(store, id, "AUTOPILOT_COMPLETED", "Autopilot finished milestone Foundations", at(0, 10, 0));
    // A type of its own, to show what the client does with an entry that it has no case for.
    log(store, id, "SOMETHING_NEW", "An entry of a kind this app does not know yet", at(0, 10, 5));
    // The texts hold emoji as UTF-8 bytes, which is why they are read with `fromUtf8` below. Some
    // begin with a label and the last has none. They come in pairs of the same hour, and as the
    // minute is fixed at 15, both of a pair get the same time.
    const struct {
        const char* text;
        int hour;
    } notes[] = {{"RISK: The map provider's rate limit may throttle nightly rebuilds", 11},
                 {"Question: Should regions overlap at their borders?", 11},
                 {"💡 Insight: 80% of lookups hit 5% of the regions", 12},
                 {"Assumption: Vehicles report positions at least once a minute", 12},
                 {"📝 Note: The staging cache was cleared on Monday", 13},
                 {"Remember to rotate the map provider key", 13}};
    // `sourceType` is what sets these notes apart from the other MICRO_LOG entries of the project.
    for (const auto& n : notes)
        log(store, id, "MICRO_LOG", QString::fromUtf8(n.text), at(0, n.hour, 15))["sourceType"] = "NOTE";
    // Its latest task plan waits for review; approved work runs on with time after Proceed.
    const QString atlasPlan =
        textOf(store.addTaskPlan(id, QStringLiteral("Cache the route graph per region")), "taskPlanId");
    // This is a third task plan, with the same title as the one behind `cacheRun` but an id of its
    // own. Being added last makes it the latest, so a task plan added to Atlas after it would take
    // its place.
    taskPlanDemo::fillForReview(store, atlasPlan);
    taskPlanDemo::follow(store, atlasPlan);
    // Its code index: one repository of each state the settings tab shows.
    const qint64 nowMs = ProjectStore::nowMs();
    // Not all records are complete: the fourth has neither `repoId` nor `updatedAt`, and the last
    // has no `updatedAt`. Times are milliseconds counted back from `nowMs`, for example 5 * 60 *
    // 1000 for five minutes ago.
    store.indexRepos[id] = {
        Json{{"repoId", "atlas-core"},
             {"status", "FRESH"},
             {"fileCount", 412},
             {"chunkCount", 13870},
             {"updatedAt", nowMs - 5 * 60 * 1000}},
        Json{{"repoId", "atlas-web"},
             {"status", "INDEXING"},
             {"fileCount", 96},
             {"chunkCount", 2210},
             {"updatedAt", nowMs - 40 * 1000}},
        Json{{"repoId", "atlas-geocoder"},
             {"status", "ERROR"},
             {"fileCount", 58},
             {"chunkCount", 1302},
             {"updatedAt", nowMs - 3 * 3600 * 1000}},
        Json{{"status", "ERROR"}, {"fileCount", 0}, {"chunkCount", 0}},
        Json{{"repoId", "atlas-docs"}, {"status", "STALE"}, {"fileCount", 31}, {"chunkCount", 480}}};

    // A project whose autopilot cannot start yet: the backend says what is missing.
    store.addProject(QStringLiteral("Borealis"), QStringLiteral("p-borealis"));
    log(store, QStringLiteral("p-borealis"), "MICRO_LOG", "Project created", at(0, 7, 0));
    AutopilotMachines& machines = AutopilotMachines::of(standin);
    // Indexing creates the scenario for this project if there is none yet; the issues are then set
    // on it in place.
    machines.scenarios[QStringLiteral("p-borealis")].notReadyIssues = {
        QStringLiteral("Write the project's vision"), QStringLiteral("Link a code repository"),
        QStringLiteral("Add at least one milestone")};

    // A project whose classic autopilot first needs tools installed, then fails once (and its
    // second-generation run fails in repair), so those views can be seen.
    store.addProject(QStringLiteral("Harbor"), QStringLiteral("p-harbor"));
    log(store, QStringLiteral("p-harbor"), "MICRO_LOG", "Project created", at(0, 7, 10));
    AutopilotScenario& harbor = machines.scenarios[QStringLiteral("p-harbor")];
    // The block is set one iteration before the failure, so the two are met in turn and not at the
    // same step.
    harbor.blockAtIteration = 1;
    harbor.failAtIteration = 2;
    // Autopilot runs move on by themselves, a step every few seconds.
    machines.startTicking(standin, 5000);

    // Its last task plan failed; its code index follows a model no longer on offer.
    Json& failed = store.addTaskPlan(QStringLiteral("p-borealis"), QStringLiteral("Add offline maps"));
    // This is about Borealis again, not Harbor. The id is needed for the tasks, which are stored
    // by task plan id, while `failed` stays in use for the record itself; so no other task plan
    // may be added until its last field is set.
    const QString failedId = textOf(failed, "taskPlanId");
    taskPlanDemo::fillForReview(store, failedId);
    // Set after the fill, so that this status stands whatever the fill left there.
    failed["status"] = "FAILED";
    failed["failureReason"] = "The map tiles service refused the credentials";
    for (Json& task : store.tasks[failedId])
        task["approved"] = true;
    // The tasks tell the same story as the plan: the first went through and the second failed. Any
    // later ones keep the status from the fill.
    store.tasks[failedId][0]["status"] = "DONE";
    store.tasks[failedId][0]["result"] = "Region keys added; 14 tests pass.";
    store.tasks[failedId][1]["status"] = "FAILED";
    store.tasks[failedId][1]["failureReason"] = "Tile download returned HTTP 403";
    // Stored by project and apart from the repositories below, so the index can be FRESH while its
    // model is one that is no longer offered.
    store.projectEmbedding[QStringLiteral("p-borealis")] =
        Json{{"api", "cohere"}, {"model", "embed-english-v3.0"}, {"dim", 1024}};
    store.indexRepos[QStringLiteral("p-borealis")] = {Json{{"repoId", "borealis-app"},
                                                           {"status", "FRESH"},
                                                           {"fileCount", 120},
                                                           {"chunkCount", 3960},
                                                           {"updatedAt", nowMs - 2 * 24 * 3600 * 1000LL}}};

    // A project whose plan goes from draft to active and back every 20 seconds.
    Json& cycle = store.addProject(QStringLiteral("Cadence"), QStringLiteral("p-cadence"));
    cycle["description"] = "Its plan turns active and back, so the workspace's polling can be watched";
    const QString cycleId = QStringLiteral("p-cadence");
    // Just the id is kept, for the timer below: a reference to the plan could be invalid by the
    // time it fires.
    const QString planId = textOf(store.addPlan(cycleId, QStringLiteral("Nightly rebuild")), "projectPlanId");
    log(store, cycleId, "PLAN_CREATED", "Plan created: Nightly rebuild", at(0, 7, 30));
    auto* timer = new QTimer(&standin);
    timer->setInterval(20'000);
    QObject::connect(timer, &QTimer::timeout, &standin, [&standin, cycleId, planId] {
        ProjectStore& s = ProjectStore::of(standin);
        Json* plan = s.findPlan(cycleId, planId);
        // The plan may have been removed since the last tick. Then nothing is written, but the
        // timer keeps running.
        if (!plan)
            return;
        // Any status other than "active" turns active on the next tick, so one set from elsewhere
        // lasts 20 seconds at most. The entry logged with each change goes through `addLog`
        // directly and keeps the store's own time. That makes 180 entries an hour.
        const bool active = textOf(*plan, "status") == QLatin1String("active");
        (*plan)["status"] = active ? "draft" : "active";
        s.addLog(cycleId, active ? "PLAN_COMPLETED" : "TASK_STARTED",
                 active ? QStringLiteral("Nightly rebuild paused")
                        : QStringLiteral("Nightly rebuild running"));
    });
    timer->start();
    // Its task plan was cancelled during planning.
    Json& cancelled = store.addTaskPlan(cycleId, QStringLiteral("Rebuild the nightly job in Rust"));
    // This task plan is given no tasks here, as it was cancelled before there were any to review.
    cancelled["status"] = "CANCELLED";
    cancelled["failureReason"] = "Cancelled by the user";
}

// `install` is local to this file, so the macro has to stand here, after its definition.
KS_STANDIN_MODULE(workspace_demo, install)

void seedLargeProject(BackendStandin& standin, int plans, int logs) {
    ProjectStore& store = ProjectStore::of(standin);
    const QString id = QStringLiteral("p-scale");
    // The project is built just once: a later call with other sizes changes nothing.
    if (store.findProject(id))
        return;
    Json& project = store.addProject(QStringLiteral("Scale"), id);
    project["description"] = "A project with many plans and a long timeline";
    static const char* statuses[] = {"draft",       "needs_review", "ready", "active",
                                     "ai-proposed", "completed",    "draft", "archived"};
    static const char* priorities[] = {"HIGH", "MEDIUM", "LOW"};
    // Titles count from 1 and regions run from 1 to 17, so plan 18 is back at region 1. A count of
    // zero or less adds no plans.
    for (int i = 0; i < plans; ++i) {
        Json& plan = store.addPlan(
            id, QStringLiteral("Plan %1: move the staging servers to region %2").arg(i + 1).arg(i % 17 + 1));
        plan["description"] =
            QStringLiteral("Cut over the staging fleet, keep the old one warm for a week, then "
                           "retire it. Step %1 of the migration.")
                .arg(i + 1)
                .toStdString();
        plan["objectives"] = Json::array(
            {"Provision the new hosts", "Copy the data", "Switch the DNS", "Retire the old fleet"});
        // Status repeats every 8 plans and priority every 3, so the pairs repeat every 24. "draft"
        // stands in the list twice and is thus twice as common. Plans in a milestone have i % 4 ==
        // 1, which makes i % 8 either 1 or 5: they are "needs_review" or "completed". Changing the
        // list or its length shifts this.
        plan["status"] = statuses[i % 8];
        plan["priority"] = priorities[i % 3];
        plan["tags"] = Json::array({"ops"});
        // One plan in four belongs to a milestone.
        if (i % 4 == 1)
            plan["milestoneId"] = QStringLiteral("M%1").arg(i % 5 + 1).toStdString();
    }
    static const char* types[] = {"TASK_STARTED", "TASK_COMPLETED", "DECISION_MADE", "MICRO_LOG",
                                  "PLAN_CREATED"};
    // Read once, so that the entries lie exactly 20 minutes apart.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The store keeps the timeline newest first: the oldest entry goes in first.
    for (int i = logs - 1; i >= 0; --i) {
        QString content =
            QStringLiteral("Step %1 of the route cache: rebuilt the region graph and checked it").arg(i + 1);
        // One entry in three gets a longer text, so the rows are not all of one length.
        if (i % 3 == 1)
            content += QStringLiteral(" against the nightly snapshot");
        // The cast makes the whole product 64-bit; as a plain int it would overflow from i = 1790.
        // Entries lie 20 minutes apart, 72 a day: with 100 of them the oldest, "Step 100", is 33
        // hours old and "Step 1" is from now.
        log(store, id, types[i % 5], content, now - qint64(i) * 20 * 60 * 1000);
    }
}

} // namespace ks::inline standin
