// The classic and second-generation autopilots of the stand-in: their routes and the state
// machines behind them (see autopilot_machines.h).

#include "backend_standin.h"
#include "routes/autopilot_machines.h"
#include "routes/project_store.h"
#include "routes/route_helpers.h"

#include <QTimer>

namespace ks::inline standin {

using namespace standinRoutes;

namespace {
using Params = BackendStandin::Params;

// Runs parallel to kTopicTitles: entry n of both arrays is the same topic, the slug for the state
// and the title for texts. Both need five entries, because topicIndex() returns 0 to 4 for either.
const char* const kTopics[] = {"architecture", "scope", "dependencies", "sequencing", "definition-of-done"};
const char* const kTopicTitles[] = {"Architecture", "Scope", "Dependencies & Risk", "Sequencing",
                                    "Definition of Done"};
// Holds non-ASCII characters, so it is read with QString::fromUtf8, whereas the plain ASCII titles
// above can go through QLatin1String.
const char* const kMilestones[] = {"M1 · Foundations", "M2 · Core flows", "M3 · Polish & ship"};

// The time in milliseconds at which each project's machine last changed status or, for v2, last
// took a step. The ticker compares these with stepMs to decide whether a step is due. They stay
// outside the state JSON, which the status routes send out whole.
struct MachineClock {
    std::map<QString, qint64> classicSince;
    std::map<QString, qint64> v2Since;
};

MachineClock& clockOf(BackendStandin& s) {
    return s.store<MachineClock>();
}

void notFound(HttpResponder* out) {
    replyError(out, 404, QStringLiteral("Project not found"));
}

// Returns the live entry, so callers change the state in place. The first access for a project
// inserts null, which is replaced by the idle state here. Routes therefore check that the project
// exists before they call this, or unknown ids would gain entries.
Json& classicState(ProjectStore& store, const QString& projectId) {
    Json& state = store.autopilot[projectId];
    if (state.is_null())
        state = Json{{"status", "idle"},     {"iterationNumber", 0}, {"topicsCovered", Json::array()},
                     {"progressPercent", 0}, {"spineFrozen", false}, {"architectureDone", false}};
    return state;
}

// Works like classicState() for the other machine. The control field is a request that stepV2()
// reads at its next step, separate from the status that clients see.
Json& v2State(ProjectStore& store, const QString& projectId) {
    Json& state = store.autopilotV2[projectId];
    if (state.is_null())
        state = Json{{"status", "idle"}, {"control", "run"}, {"feed", Json::array()}};
    return state;
}

QString statusOf(const Json& state) {
    return textOf(state, "status");
}

// Maps iterations, which count from 1, onto the five topics: 1 gives 0, 5 gives 4, and 7 also
// gives 4. The clamp also covers iteration 0 of an idle project, which would otherwise index at
// -1.
int topicIndex(int iteration) {
    return std::clamp(iteration - 1, 0, 4);
}

// Adds the iteration to the entry that addLog() returns, so it has to be the stored entry and not
// a copy.
void ceoLog(ProjectStore& store, const QString& projectId, const char* type, const QString& text,
            int iteration) {
    Json& log = store.addLog(projectId, QLatin1String(type), text);
    log["metadata"]["ceoIteration"] = iteration;
}

// Status and clock change together here, so the next step comes a full stepMs after the change.
// Writing the status alone would let an old timestamp trigger the next step at once.
void setClassic(BackendStandin& s, const QString& projectId, const char* status) {
    classicState(ProjectStore::of(s), projectId)["status"] = status;
    clockOf(s).classicSince[projectId] = ProjectStore::nowMs();
}

void setV2(BackendStandin& s, const QString& projectId, const char* status) {
    v2State(ProjectStore::of(s), projectId)["status"] = status;
    clockOf(s).v2Since[projectId] = ProjectStore::nowMs();
}

// Takes the state rather than the project, so several lines can be added to an entry the caller
// already holds.
void feed(Json& state, const QString& line) {
    state["feed"].push_back(json::toStd(line));
}

// The statuses in which a new start is refused. The two that wait for the user count as well,
// since a start would throw away the pending decision; idle, failed and completed leave the way
// free.
bool classicLive(const QString& status) {
    return status == QLatin1String("running") || status == QLatin1String("executing") ||
           status == QLatin1String("awaiting_approval") || status == QLatin1String("blocked");
}

// Covers stopping too, so a new run cannot begin until stepV2() has turned the old one to stopped.
bool v2Live(const QString& status) {
    return status == QLatin1String("running") || status == QLatin1String("paused") ||
           status == QLatin1String("stopping");
}

// ---- classic steps -------------------------------------------------------------------------

void stepClassic(BackendStandin& s, const QString& projectId) {
    // Makes at most one transition. From running it goes to failed, blocked or awaiting_approval;
    // from executing it goes to running with the next iteration, or to completed. In any other
    // status nothing changes, as those are left through the routes.
    ProjectStore& store = ProjectStore::of(s);
    Json& state = classicState(store, projectId);
    const AutopilotScenario scenario = AutopilotMachines::of(s).scenario(projectId);
    const int iteration = state.value("iterationNumber", 1);
    const QString status = statusOf(state);
    const QString title = QLatin1String(kTopicTitles[topicIndex(iteration)]);
    if (status == QLatin1String("running")) {
        // The failure happens once per run: failedOnce survives a retry, so the second attempt at
        // the same iteration gets past this. If failure and block are set for the same iteration,
        // the first step fails, the step after the retry blocks, and the step after the set-up
        // reaches approval.
        if (scenario.failAtIteration == iteration && !state.value("failedOnce", false)) {
            state["failedOnce"] = true;
            state["failureReason"] = "The group chat on " + json::toStd(title) +
                                     " ended without a plan: the model provider timed out twice.";
            ceoLog(store, projectId, "MICRO_LOG", QStringLiteral("Iteration %1 failed").arg(iteration),
                   iteration);
            return setClassic(s, projectId, "failed");
        }
        // setupDone is set by the set-up approval or by a retry from blocked. Without it each new
        // step of this iteration would block again.
        if (scenario.blockAtIteration == iteration && !state.value("setupDone", false)) {
            state["blockKind"] = "env_setup";
            state["blockReason"] = "The plans of this iteration build with Node.js and run in containers, "
                                   "and neither is installed on this machine.";
            // The set-up approval route compares the client's list with installables and logs
            // these names, so the entries must be strings.
            state["pendingEnvSetup"] = Json{
                {"installables", Json::array({"Node.js 20 LTS", "Docker Engine 26"})}, {"etaMinutes", 6}};
            ceoLog(store, projectId, "MICRO_LOG", QStringLiteral("Paused: host setup needed"), iteration);
            return setClassic(s, projectId, "blocked");
        }
        // Written again whenever the iteration is redone, so after a rejection the same text
        // returns for the same iteration number.
        state["iterationSummary"] =
            json::toStd(QStringLiteral("The group chat on %1 agreed on two plans: %2. Both are drafted and "
                                       "waiting for your decision.")
                            .arg(title, iteration == 1 ? QStringLiteral("a modular backend with one API "
                                                                        "gateway, and a shared design system")
                                                       : QStringLiteral("a phased roll-out and a risk log "
                                                                        "reviewed weekly")));
        // Even iterations report 2 parked items and odd ones 0, so clients get to see both cases.
        state["parkingLotCount"] = iteration % 2 == 0 ? 2 : 0;
        ceoLog(store, projectId, "CEO_REVIEW", QStringLiteral("Reviewing the AI-proposed plans on ") + title,
               iteration);
        ceoLog(store, projectId, "CEO_AWAITING_APPROVAL",
               QStringLiteral("Iteration %1 awaiting your approval").arg(iteration), iteration);
        // The ticker does not step this status, so the machine rests here until an approve, reject
        // or retry command moves it.
        return setClassic(s, projectId, "awaiting_approval");
    }
    // Reached through the approve command. This step closes the approved iteration and then either
    // opens the next one or ends the run.
    if (status == QLatin1String("executing")) {
        Json& covered = state["topicsCovered"];
        const std::string topic = kTopics[topicIndex(iteration)];
        // Iterations past the fifth share the last topic, so iteration 6 finds definition-of-done
        // already in the list and must not add it twice.
        if (std::find(covered.begin(), covered.end(), Json(topic)) == covered.end())
            covered.push_back(topic);
        // Integer division rounds down: with 3 iterations the values are 33, 66 and 100. The inner
        // max avoids a division by zero, and the outer min caps the result if the iteration
        // exceeds the configured count.
        state["progressPercent"] = std::min(100, iteration * 100 / std::max(1, scenario.iterations));
        state["completedMilestoneIds"].push_back(json::toStd(QStringLiteral("ms-%1").arg(iteration)));
        // Both fields describe the iteration just closed. The rejection notes stay in the state
        // while the iteration is redone and go only once it has been approved and carried out.
        state.erase("iterationSummary");
        state.erase("lastRejectionNotes");
        // Using >= also ends the run when the configured count is 0 or has dropped below the
        // current iteration; a test for equality would run on without end.
        if (iteration >= scenario.iterations) {
            state.erase("currentTopic");
            state.erase("currentMilestoneId");
            state["completedAt"] = ProjectStore::nowMs();
            state["iterationSummary"] = "Every iteration was approved and its plans carried out.";
            store.addLog(projectId, QStringLiteral("AUTOPILOT_COMPLETED"),
                         QStringLiteral("Autopilot completed"));
            return setClassic(s, projectId, "completed");
        }
        // From here on the state describes the next iteration, so number, topic and milestone id
        // must move together. After iteration 1 they read 2, scope and ms-2.
        const int next = iteration + 1;
        state["iterationNumber"] = next;
        state["currentTopic"] = kTopics[topicIndex(next)];
        state["currentMilestoneId"] = json::toStd(QStringLiteral("ms-%1").arg(next));
        ceoLog(store, projectId, "AUTOPILOT_STARTED",
               QStringLiteral("Iteration %1 started: %2")
                   .arg(next)
                   .arg(QLatin1String(kTopicTitles[topicIndex(next)])),
               next);
        return setClassic(s, projectId, "running");
    }
}

// ---- second-generation steps ---------------------------------------------------------------

void stepV2(BackendStandin& s, const QString& projectId) {
    // Each step does one phase: design, execute once per milestone, repair, containerize,
    // runtime-verify, acceptance-verify, security-review. With three milestones an undisturbed run
    // takes nine steps from start to completed.
    ProjectStore& store = ProjectStore::of(s);
    Json& state = v2State(store, projectId);
    const AutopilotScenario scenario = AutopilotMachines::of(s).scenario(projectId);
    const QString status = statusOf(state);
    const QString control = textOf(state, "control");
    // Tested before anything else, so a stop wins over the phase work and over an earlier pause
    // request. Clearing control keeps the old request from showing in the stopped state.
    if (status == QLatin1String("stopping")) {
        feed(state, QStringLiteral("Stopped: containers and background processes shut down"));
        state["control"] = "run";
        return setV2(s, projectId, "stopped");
    }
    if (status != QLatin1String("running"))
        return;
    // A pause takes the place of the step that was due. The phase and milestone count stay as they
    // are, so after a resume the next step does the work that was held back.
    if (control == QLatin1String("pause")) {
        feed(state, QStringLiteral("Paused after the current step"));
        state["control"] = "run";
        return setV2(s, projectId, "paused");
    }
    const QString phase = textOf(state, "phase");
    const int total = state.value("milestonesTotal", 3);
    int done = state.value("milestonesDone", 0);
    // Most phases below move on without calling setV2(), so the clock is restarted here. Otherwise
    // it would keep the start time, and once stepMs had passed the ticker would step on every
    // tick.
    clockOf(s).v2Since[projectId] = ProjectStore::nowMs();
    if (phase == QLatin1String("design")) {
        feed(state, QStringLiteral("✅ Architecture and %1 milestones written to ARCHITECTURE.md").arg(total));
        state["phase"] = "execute";
        state["currentMilestone"] = kMilestones[0];
        feed(state, QStringLiteral("Building ") + QString::fromUtf8(kMilestones[0]));
    } else if (phase == QLatin1String("execute")) {
        // Counts the current milestone as finished before the next is chosen. With a total of 3,
        // done becomes 1 and picks entry 1, then 2 and entry 2, then 3, which leads to repair.
        state["milestonesDone"] = ++done;
        feed(state, QStringLiteral("✅ Finished ") + textOf(state, "currentMilestone"));
        if (done < total) {
            // The min keeps the index inside the three names should milestonesTotal ever be larger
            // than 3.
            state["currentMilestone"] = kMilestones[std::min(done, 2)];
            feed(state, QStringLiteral("Building ") + textOf(state, "currentMilestone"));
        } else {
            state["phase"] = "repair";
            state["currentMilestone"] = "";
            feed(state, QStringLiteral("Running the build and the tests"));
        }
    } else if (phase == QLatin1String("repair")) {
        // This machine has no iterations, so any positive failAtIteration means a failure in the
        // repair phase, whatever the number.
        if (scenario.failAtIteration > 0 && !state.value("failedOnce", false)) {
            state["failedOnce"] = true;
            feed(state, QStringLiteral("❌ The build still fails after three repair rounds"));
            return setV2(s, projectId, "failed");
        }
        feed(state, QStringLiteral("⚠️ Two failing tests repaired"));
        state["phase"] = "containerize";
        feed(state, QStringLiteral("Writing the Dockerfile and docker-compose.yml"));
    } else if (phase == QLatin1String("containerize")) {
        state["phase"] = "runtime-verify";
        feed(state, QStringLiteral("Starting the stack to check that it runs"));
    } else if (phase == QLatin1String("runtime-verify")) {
        feed(state, QStringLiteral("RUNTIME_OK: every service answered its health check"));
        state["phase"] = "acceptance-verify";
    } else if (phase == QLatin1String("acceptance-verify")) {
        feed(state, QStringLiteral("ACCEPTANCE_OK: 12 of 12 acceptance criteria hold"));
        state["phase"] = "security-review";
    } else {
        // Takes security-review and also a missing or unknown phase, so a running state always
        // reaches an end.
        feed(state, QStringLiteral("SECURITY_OK: no hard-coded secrets found"));
        feed(state, QStringLiteral("✅ Run completed"));
        return setV2(s, projectId, "completed");
    }
}

// The shared 422 body of both start commands, with one array entry for each issue of the scenario.
Json notReadyBody(const QStringList& issues) {
    Json list = Json::array();
    for (const QString& issue : issues)
        list.push_back(json::toStd(issue));
    return Json{{"error", "Project not ready"}, {"issues", list}};
}

// The iteration a decision was taken on, when the client says; none lets any through.
std::optional<qint64> decidedIteration(const HttpRequest& r) {
    // An empty body counts as an empty object. With exceptions turned off, malformed JSON yields a
    // discarded value that fails the object test, so it too gives no iteration. The same goes for
    // 2.0 or "2", since only integer numbers are accepted.
    const Json body = r.body.isEmpty() ? Json::object() : Json::parse(r.body.toStdString(), nullptr, false);
    if (!body.is_object() || !body.contains("iterationNumber") ||
        !body["iterationNumber"].is_number_integer())
        return std::nullopt;
    return body["iterationNumber"].get<qint64>();
}

void install(BackendStandin& s) {
    const QString PS = QStringLiteral("/api/v1/projects/{id}");
    BackendStandin* standin = &s;
    auto store = [standin]() -> ProjectStore& { return ProjectStore::of(*standin); };

    // ---- classic autopilot ---------------------------------------------------------------
    s.route("GET", PS + "/ceo/status",
            authed([store](const HttpRequest&, const Params& p, HttpResponder* out) {
                // Comes before classicState(), since even this read creates the idle entry when
                // there is none.
                if (!store().findProject(p.at("id")))
                    return notFound(out);
                replyJson(out, 200, classicState(store(), p.at("id")));
            }));

    s.route("POST", PS + "/ceo/{command}",
            authed([standin, store](const HttpRequest& r, const Params& p, HttpResponder* out) {
                const QString id = p.at("id");
                const QString command = p.at("command");
                if (!store().findProject(id))
                    return notFound(out);
                // state is the live entry, while status and iteration are copies taken before the
                // command. The checks below therefore see the old status even after setClassic()
                // has run, and the final reply shows the new state.
                Json& state = classicState(store(), id);
                const QString status = statusOf(state);
                const qint64 iteration = state.value("iterationNumber", 0);
                const AutopilotScenario scenario = AutopilotMachines::of(*standin).scenario(id);
                auto conflict = [out](const QString& why) { replyError(out, 409, why); };
                if (command == QLatin1String("start")) {
                    // Readiness is checked before the running check, so a project with open issues
                    // gets 422 even while its autopilot is live.
                    if (!scenario.notReadyIssues.isEmpty())
                        return replyJson(out, 422, notReadyBody(scenario.notReadyIssues));
                    if (classicLive(status))
                        return conflict(QStringLiteral("The Autopilot is already running"));
                    // These two flags are carried over because the assignment below replaces the
                    // whole state. Everything else is dropped, including failedOnce and setupDone,
                    // so a configured failure or block happens again in the new run.
                    const bool frozen = state.value("spineFrozen", false);
                    const bool architecture = state.value("architectureDone", false);
                    state = Json{{"status", "running"},
                                 {"iterationNumber", 1},
                                 {"currentTopic", kTopics[0]},
                                 {"currentMilestoneId", "ms-1"},
                                 {"topicsCovered", Json::array()},
                                 {"completedMilestoneIds", Json::array()},
                                 {"progressPercent", 0},
                                 {"spineFrozen", frozen},
                                 {"architectureDone", architecture}};
                    ceoLog(store(), id, "AUTOPILOT_STARTED",
                           QStringLiteral("Autopilot started: Architecture"), 1);
                    // The status is already running at this point; the call is needed to start the
                    // clock.
                    setClassic(*standin, id, "running");
                } else if (command == QLatin1String("retry")) {
                    if (status == QLatin1String("idle") || status == QLatin1String("completed"))
                        return conflict(QStringLiteral("Nothing to retry"));
                    // Removes the traces of the failure or block but keeps iterationNumber, so the
                    // run goes on with the same iteration and not from the beginning.
                    state.erase("failureReason");
                    state.erase("blockKind");
                    state.erase("blockReason");
                    state.erase("pendingEnvSetup");
                    // A retry from blocked counts as the set-up being done; stepClassic() would
                    // otherwise return to blocked at its next step.
                    if (status == QLatin1String("blocked"))
                        state["setupDone"] = true;
                    ceoLog(store(), id, "AUTOPILOT_STARTED", QStringLiteral("Autopilot retried"),
                           int(iteration));
                    setClassic(*standin, id, "running");
                } else if (command == QLatin1String("approve") || command == QLatin1String("reject")) {
                    if (status != QLatin1String("awaiting_approval"))
                        return conflict(QStringLiteral("No iteration is awaiting approval"));
                    const auto decided = decidedIteration(r);
                    // Guards against a late decision: if the client decides on iteration 1 while
                    // iteration 2 is waiting, it gets a 409 and nothing changes. A body without a
                    // usable number skips this test.
                    if (decided && *decided != iteration)
                        return conflict(
                            QStringLiteral("Iteration %1 is no longer awaiting approval").arg(*decided));
                    if (command == QLatin1String("approve")) {
                        ceoLog(store(), id, "CEO_APPROVED",
                               QStringLiteral("Iteration %1 approved").arg(iteration), int(iteration));
                        // Only the status changes here. Progress, topics and the next iteration
                        // follow when stepClassic() handles executing.
                        setClassic(*standin, id, "executing");
                    } else {
                        // A reject needs no valid body: an empty or malformed one, or notes that
                        // are not a string, leaves the notes empty and the log says "no notes".
                        const Json body = Json::parse(r.body.toStdString(), nullptr, false);
                        const std::string notes =
                            body.is_object() && body.contains("notes") && body["notes"].is_string()
                                ? body["notes"].get<std::string>()
                                : std::string();
                        state["lastRejectionNotes"] = notes;
                        ceoLog(store(), id, "CEO_REJECTED",
                               QStringLiteral("Iteration %1 rejected: %2")
                                   .arg(iteration)
                                   .arg(notes.empty() ? QStringLiteral("no notes")
                                                      : QString::fromStdString(notes)),
                               int(iteration));
                        // The iteration number stays, so the next step proposes plans for the same
                        // iteration again.
                        setClassic(*standin, id, "running");
                    }
                } else {
                    return replyError(out, 404, QStringLiteral("Unknown command ") + command);
                }
                replyJson(out, 200, Json{{"status", "ok"}, {"state", state}});
            }));

    s.route("POST", PS + "/ceo/setup-env/approve",
            authed([standin, store](const HttpRequest& r, const Params& p, HttpResponder* out) {
                const QString id = p.at("id");
                if (!store().findProject(id))
                    return notFound(out);
                Json& state = classicState(store(), id);
                // Both tests are needed: blocked says that the run waits, and blockKind says that
                // it waits for this kind of approval.
                if (statusOf(state) != QLatin1String("blocked") ||
                    textOf(state, "blockKind") != QLatin1String("env_setup"))
                    return replyError(out, 409, QStringLiteral("No environment set-up is pending"));
                const Json body =
                    r.body.isEmpty() ? Json::object() : Json::parse(r.body.toStdString(), nullptr, false);
                // Copies the proposal out of the state, falling back to an empty list when it is
                // missing or has another shape.
                const Json proposal = state.value("pendingEnvSetup", Json::object());
                const Json pending =
                    proposal.is_object() ? proposal.value("installables", Json::array()) : Json::array();
                // The client may send back the list it was shown. The arrays are compared with
                // their order, so the same two names swapped count as a change; a body without the
                // list passes.
                if (body.is_object() && body.contains("installables") && body["installables"] != pending)
                    return replyError(out, 409, QStringLiteral("The proposed set-up has changed"));
                if (const auto decided = decidedIteration(r);
                    decided && *decided != state.value("iterationNumber", 0))
                    return replyError(out, 409, QStringLiteral("The proposed set-up has changed"));
                QStringList names;
                // get<std::string>() throws on any other JSON type, which is why the stored
                // proposal has to hold strings only.
                for (const Json& item : pending)
                    names << QString::fromStdString(item.get<std::string>());
                state.erase("blockKind");
                state.erase("blockReason");
                state.erase("pendingEnvSetup");
                // Lets stepClassic() past the block for the rest of this run, until a new start
                // rebuilds the state.
                state["setupDone"] = true;
                store().addLog(id, QStringLiteral("MICRO_LOG"),
                               names.isEmpty() ? QStringLiteral("Installing the host toolchain")
                                               : QStringLiteral("Installing ") + names.join(", "));
                setClassic(*standin, id, "running");
                replyJson(out, 200, Json{{"status", "ok"}});
            }));

    s.route("POST", PS + "/ceo/architecture/approve",
            authed([store](const HttpRequest&, const Params& p, HttpResponder* out) {
                if (!store().findProject(p.at("id")))
                    return notFound(out);
                // Sets the flag in any status and leaves the machine where it is. The flag
                // outlives a later start, which copies it over.
                classicState(store(), p.at("id"))["architectureDone"] = true;
                store().addLog(p.at("id"), QStringLiteral("DECISION_MADE"),
                               QStringLiteral("Architecture approved"));
                replyJson(out, 200, Json{{"status", "ok"}});
            }));

    // ---- second-generation autopilot -------------------------------------------------------
    s.route("GET", PS + "/autopilot/v2/status",
            authed([store](const HttpRequest&, const Params& p, HttpResponder* out) {
                if (!store().findProject(p.at("id")))
                    return notFound(out);
                replyJson(out, 200, v2State(store(), p.at("id")));
            }));

    s.route("POST", PS + "/autopilot/v2/{action}",
            authed([standin, store](const HttpRequest& r, const Params& p, HttpResponder* out) {
                const QString id = p.at("id");
                if (!store().findProject(id))
                    return notFound(out);
                // Applies to every action, the verify ones included, and is checked before any
                // state is created or changed.
                if (r.header("X-Client-Platform").isEmpty())
                    return replyError(out, 400, QStringLiteral("X-Client-Platform is required"));
                Json& state = v2State(store(), id);
                const QString action = p.at("action");
                const QString status = statusOf(state);
                const AutopilotScenario scenario = AutopilotMachines::of(*standin).scenario(id);
                // The two names do the same: both need a ready project with no live run, and both
                // begin again at the design phase.
                if (action == QLatin1String("start") || action == QLatin1String("restart")) {
                    if (!scenario.notReadyIssues.isEmpty())
                        return replyJson(out, 422, notReadyBody(scenario.notReadyIssues));
                    if (v2Live(status))
                        return replyError(out, 409, QStringLiteral("A run is already live"));
                    // Assigns through the reference, so the stored entry itself is replaced and
                    // the old feed goes with it. setV2() afterwards starts the clock.
                    state =
                        Json{{"status", "running"},
                             {"control", "run"},
                             {"phase", "design"},
                             {"currentMilestone", ""},
                             {"milestonesDone", 0},
                             {"milestonesTotal", 3},
                             {"feed",
                              Json::array({"🚀 Run started",
                                           "Designing the architecture from the saved vision and scope"})}};
                    setV2(*standin, id, "running");
                    return replyJson(out, 200, state);
                }
                if (action.startsWith(QLatin1String("verify-"))) {
                    // Skips the seven characters of "verify-", so verify-runtime gives runtime,
                    // the key looked up below.
                    const QString kind = action.mid(7);
                    static const std::map<QString, const char*> marks = {
                        {"runtime", "RUNTIME_OK: the stack starts and answers"},
                        {"acceptance", "ACCEPTANCE_OK: the acceptance criteria hold"},
                        {"security", "SECURITY_OK: no hard-coded secrets found"}};
                    auto mark = marks.find(kind);
                    if (mark == marks.end())
                        return replyError(out, 400, QStringLiteral("Unknown verification ") + kind);
                    // A verification answers at once by adding two feed lines. It leaves status,
                    // phase and clock alone, and so is refused while the ticker may still be
                    // writing to the feed of a run.
                    if (v2Live(status))
                        return replyError(out, 409, QStringLiteral("A run is live"));
                    feed(state, QStringLiteral("Verifying ") + kind);
                    feed(state, QString::fromUtf8(mark->second));
                    return replyJson(out, 200, Json{{"status", "ok"}, {"kind", json::toStd(kind)}});
                }
                if (action == QLatin1String("pause")) {
                    if (status != QLatin1String("running"))
                        return replyError(out, 409, QStringLiteral("The run is not running"));
                    // Only leaves the request. The status stays running until stepV2() reads it at
                    // the next due step, so the reply to a pause still shows running.
                    state["control"] = "pause";
                } else if (action == QLatin1String("resume")) {
                    if (status != QLatin1String("paused"))
                        return replyError(out, 409, QStringLiteral("The run is not paused"));
                    state["control"] = "run";
                    feed(state, QStringLiteral("Resumed"));
                    // Restarts the clock, so the held-back phase runs a full stepMs after the
                    // resume and not on the next tick.
                    setV2(*standin, id, "running");
                } else if (action == QLatin1String("stop")) {
                    // Also accepts a paused run: stopping is a status that the ticker steps, so
                    // the run still reaches stopped without a resume.
                    if (!v2Live(status))
                        return replyError(out, 409, QStringLiteral("No run is live"));
                    state["control"] = "stop";
                    feed(state, QStringLiteral("Stopping after the current step"));
                    setV2(*standin, id, "stopping");
                } else {
                    return replyError(out, 400, QStringLiteral("Unknown action ") + action);
                }
                replyJson(out, 200, state);
            }));
}

} // namespace

AutopilotMachines& AutopilotMachines::of(BackendStandin& standin) {
    return standin.store<AutopilotMachines>();
}

// A project without an entry gets a default-built scenario. The result is a copy, so later changes
// to the map show only at the next call, which each step and command makes.
AutopilotScenario AutopilotMachines::scenario(const QString& projectId) const {
    auto it = scenarios.find(projectId);
    return it == scenarios.end() ? AutopilotScenario{} : it->second;
}

// Advances both machines by one step at once, without looking at the clocks or stepMs. A project
// that has no state yet gets idle entries, and machines waiting for the user stay put.
void AutopilotMachines::step(BackendStandin& standin, const QString& projectId) {
    stepClassic(standin, projectId);
    stepV2(standin, projectId);
}

void AutopilotMachines::startTicking(BackendStandin& standin, int ms) {
    // Set before the early return, so a second call changes the pace of the running ticker without
    // creating another timer.
    stepMs = ms;
    if (ticker)
        return;
    ticker = new QTimer(&standin);
    // Due steps are looked for once a second, so this is the finest pace: a stepMs of 200 still
    // gives about one step a second, and 2500 is noticed at around three seconds.
    ticker->setInterval(1000);
    BackendStandin* s = &standin;
    QObject::connect(ticker, &QTimer::timeout, &standin, [s] {
        AutopilotMachines& machines = AutopilotMachines::of(*s);
        MachineClock& since = clockOf(*s);
        const qint64 now = ProjectStore::nowMs();
        ProjectStore& store = ProjectStore::of(*s);
        // stepClassic() looks up a key that is already in the map, so it changes the entry but
        // inserts nothing during the loop. A project without a clock entry reads as 0 and is due
        // at once.
        for (auto& [projectId, state] : store.autopilot) {
            const QString status = statusOf(state);
            // Decisions wait for the user.
            if ((status == QLatin1String("running") || status == QLatin1String("executing")) &&
                now - since.classicSince[projectId] >= machines.stepMs)
                stepClassic(*s, projectId);
        }
        // Paused is left out, so such a run stands still until resumed; stopping is included
        // because only a step turns it into stopped.
        for (auto& [projectId, state] : store.autopilotV2) {
            const QString status = statusOf(state);
            if ((status == QLatin1String("running") || status == QLatin1String("stopping")) &&
                now - since.v2Since[projectId] >= machines.stepMs)
                stepV2(*s, projectId);
        }
    });
    ticker->start();
}

KS_STANDIN_MODULE(autopilot_machines, install)

} // namespace ks::inline standin
