#include "api/backend_session.h"
#include "project_state/project_cubit.h"
#include "project_state/project_recent_store.h"
#include "project_state/project_workspace_sync_service.h"
#include "routes/autopilot_machines.h"
#include "routes/project_store.h"
#include "shared/debug_log.h"
#include "shared/errors.h"
#include "shared/preferences.h"
#include "shared/shown_error.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {
// One line per state, as the window would render it.
QString describe(const ProjectState& state) {
    // Gives each state a short text that can be compared, so a missing, extra or misplaced state
    // shows up as a plain difference between lists. For example, project p1 with one plan, no logs
    // and an idle autopilot becomes "open p1 plans=1 logs=0 autopilot=idle", with " busy" added
    // while a command runs.
    return std::visit(
        [](const auto& s) -> QString {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, ProjectsInitial>) {
                return QStringLiteral("initial");
            } else if constexpr (std::is_same_v<S, ProjectsLoading>) {
                return QStringLiteral("loading");
            } else if constexpr (std::is_same_v<S, ProjectsLoaded>) {
                QStringList ids;
                for (const Project& p : s.projects)
                    ids << p.projectId;
                return QStringLiteral("list[%1]%2").arg(ids.join(','), s.isProcessing ? " busy" : "");
            } else if constexpr (std::is_same_v<S, ProjectsError>) {
                return QStringLiteral("list error: ") + s.message;
            } else if constexpr (std::is_same_v<S, ProjectDetailLoading>) {
                return QStringLiteral("opening ") + s.projectId;
            } else if constexpr (std::is_same_v<S, ProjectDetailLoaded>) {
                return QStringLiteral("open %1 plans=%2 logs=%3 autopilot=%4%5")
                    .arg(s.project.projectId)
                    .arg(s.plans.size())
                    .arg(s.logs.size())
                    .arg(s.autopilotStatus ? s.autopilotStatus->status : QStringLiteral("none"))
                    .arg(s.isProcessing ? " busy" : "");
            } else {
                // The last branch takes whatever type is left, which has to have a projectId and a
                // message. A new state without them would not compile here and needs a branch of
                // its own.
                return QStringLiteral("open error %1: %2").arg(s.projectId, s.message);
            }
        },
        state);
}

QStringList ids(const std::vector<Project>& projects) {
    QStringList out;
    for (const Project& p : projects)
        out << p.projectId;
    return out;
}

struct Fixture {
    TestEnv env;
    BackendStandin& standin = env.standin();
    ProjectStore& store = ProjectStore::of(standin);
    ProjectCubit cubit{env.backend()};
    QStringList states;

    Fixture() {
        // New projects would otherwise get a git repository in the home folder.
        Preferences::instance().setBool(QStringLiteral("gitInitEnabled"), false);
        // Records from construction on, so a test that expects silence can check that the list is
        // empty.
        QObject::connect(&cubit, &CubitBase::stateChanged, &cubit,
                         [this] { states << describe(cubit.state()); });
        store.addProject(QStringLiteral("Home"), QStringLiteral("__default__"));
        store.addProject(QStringLiteral("Kite"), QStringLiteral("p1"));
        store.addProject(QStringLiteral("Owl"), QStringLiteral("p2"));
    }
    void signIn() { env.backend().setToken(QStringLiteral("tok")); }
    // Takes the states seen so far.
    QStringList take() { return std::exchange(states, {}); }
    // Signs in, opens the project and drops the states of that opening, so the test starts from an
    // open project with an empty list.
    void startOn(const QString& projectId) {
        signIn();
        await(cubit.selectProject(projectId));
        take();
    }
    void scriptProject(const QString& id, const QByteArray& body, int delayMs) {
        StandinReply reply = StandinReply::json(200, body);
        reply.delayMs = delayMs;
        standin.script("GET", QStringLiteral("/api/v1/project/") + id, reply);
    }
};
} // namespace

class TstProjectCubit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Start-up waits for the token, then opens the default project, which is never
    // recorded as recently opened.
    void startupWaitsForTheTokenAndOpensHome() {
        Fixture f;
        f.standin.script("GET", "/api/v1/project", StandinReply::json(200, R"([{"projectId":"p1"}])"));
        // The call can be awaited although there is no token yet: it returns without a state or a
        // request, and the work is left for the sign-in.
        await(f.cubit.startupInit());
        QVERIFY(f.states.isEmpty());
        QVERIFY(f.standin.requests().isEmpty());

        f.signIn();
        // Signing in sets off the waiting start-up, and nothing here can be awaited for it, so the
        // states are polled.
        QTRY_COMPARE(f.states, (QStringList{"loading", "opening __default__",
                                            "open __default__ plans=0 logs=0 autopilot=idle"}));
        // The scripted list holds p1 alone, yet the default project stands in front of it in the
        // cache.
        QCOMPARE(ids(f.cubit.cachedProjects()), (QStringList{"__default__", "p1"}));
        QCOMPARE(f.cubit.defaultProject()->projectId, QStringLiteral("__default__"));
        QVERIFY(!Preferences::instance().contains(QLatin1String(ProjectRecentStore::kPreferenceKey)));
    }

    void startupFailure() {
        Fixture f;
        f.signIn();
        // Just the list fails. The default project is still known afterwards, so it does not
        // depend on the list, but the window shows the error and does not open it.
        f.standin.script("GET", "/api/v1/project", StandinReply::json(503, "{}"));
        await(f.cubit.startupInit());
        QCOMPARE(f.take(),
                 (QStringList{"loading",
                              "list error: The server ran into a problem. Please try again in a moment."}));
        QCOMPARE(f.cubit.defaultProject()->projectId, QStringLiteral("__default__"));
        QVERIFY(f.cubit.cachedProjects().empty());
    }

    // A list the server garbled is said in plain words; the parser's detail goes to the log.
    void unreadableListIsSaidPlainly() {
        Fixture f;
        f.signIn();
        // Capturing has to start before the load, since the parser's message is written while the
        // answer is read.
        DebugLog::startCapture();
        // The array breaks off after a comma, so the status is 200 but the body cannot be parsed.
        f.standin.script("GET", "/api/v1/project", StandinReply::json(200, R"([{"projectId": "p1",)"));
        await(f.cubit.loadProjects());
        QCOMPARE(f.take(), (QStringList{"loading", QStringLiteral("list error: ") + unreadableAnswerText()}));
        QVERIFY(DebugLog::captured()
                    .join(QLatin1Char('\n'))
                    .contains(QStringLiteral("json.exception.parse_error")));
        DebugLog::stopCapture();
    }

    void closedHolderNeverRunsQueuedWork() {
        Fixture f;
        await(f.cubit.loadProjects());
        await(f.cubit.selectProject("p1"));
        // Two calls are waiting for the token at this point. Closing before the sign-in is the
        // point of the test: the token then arrives for a closed cubit, and neither call may send
        // a request or emit a state.
        f.cubit.close();
        f.signIn();
        QVERIFY(f.states.isEmpty());
        QVERIFY(f.standin.requests().isEmpty());
    }

    void loadSelectClose() {
        Fixture f;
        f.signIn();
        await(f.cubit.loadProjects());
        QCOMPARE(f.take(), (QStringList{"loading", "list[__default__,p1,p2]"}));
        // Taken from the list, since start-up did not run.
        QCOMPARE(f.cubit.defaultProject()->projectId, QStringLiteral("__default__"));

        // One plan and one log are added behind the cubit's back, so plans=1 logs=1 below proves
        // that opening reads them from the backend.
        f.store.addPlan("p1", "Ship");
        f.store.addLog("p1", "MICRO_LOG", "hello");
        await(f.cubit.selectProject("p1"));
        QCOMPARE(f.take(), (QStringList{"opening p1", "open p1 plans=1 logs=1 autopilot=idle"}));
        // An ordinary project is recorded as recently opened, unlike the default one in the
        // start-up test.
        QVERIFY(f.cubit.recentStore().lastOpened("p1") > 0);

        // Reopening reloads the same way.
        await(f.cubit.selectProject("p1"));
        QCOMPARE(f.take(), (QStringList{"opening p1", "open p1 plans=1 logs=1 autopilot=idle"}));

        // Closing does not lead to an empty window: with a default project known, it is opened
        // like any other.
        await(f.cubit.closeProject());
        QCOMPARE(f.take(),
                 (QStringList{"opening __default__", "open __default__ plans=0 logs=0 autopilot=idle"}));
    }

    void closeWithoutDefaultShowsTheList() {
        Fixture f;
        f.signIn();
        // Start-up did not run and this list has no __default__, so the cubit has no project to
        // fall back on and shows the list instead.
        f.standin.script("GET", "/api/v1/project", StandinReply::json(200, R"([{"projectId":"p1"}])"));
        await(f.cubit.closeProject());
        QCOMPARE(f.take(), (QStringList{"loading", "list[p1]"}));
        QVERIFY(!f.cubit.defaultProject());
    }

    void openFailures() {
        Fixture f;
        f.signIn();
        await(f.cubit.selectProject("gone"));
        QCOMPARE(f.take(), (QStringList{"opening gone", "open error gone: Project not found"}));
        // An id from outside that would climb the path goes as one segment: it names no project.
        f.standin.clearLog();
        await(f.cubit.selectProject("../p1"));
        // The second line is the outcome, after "opening". value() gives an empty string if it is
        // absent, so the comparison fails cleanly instead of reading past the end.
        QCOMPARE(f.take().value(1), QStringLiteral("open error ../p1: Project not found"));
        const auto sent = f.standin.requests();
        // The raw path is compared because decoding would turn %2F back into a slash and hide
        // whether the id was sent as one segment.
        QVERIFY(std::any_of(sent.cbegin(), sent.cend(), [](const HttpRequest& r) {
            return r.rawPath == QByteArray("/api/v1/project/..%2Fp1");
        }));
    }

    // The last open started wins; a slower earlier open never switches the window back.
    void overlappingOpens() {
        Fixture f;
        f.signIn();
        // p1's answer takes 400 ms, so p2, opened second, is ready first.
        f.scriptProject("p1", R"({"projectId":"p1"})", 400);
        auto first = f.cubit.selectProject("p1");
        auto second = f.cubit.selectProject("p2");
        await(std::move(second));
        // The slower open is awaited too, so its answer has arrived before the states are
        // compared. Without this the test could pass just because p1 was still on its way.
        await(std::move(first));
        QCOMPARE(f.take(),
                 (QStringList{"opening p1", "opening p2", "open p2 plans=0 logs=0 autopilot=idle"}));
    }

    // A refresh that finishes after another project was opened is dropped.
    void lateRefreshIsDropped() {
        Fixture f;
        f.startOn("p1");
        // Scripted after startOn, so the delay hits the refresh and not the first opening.
        f.scriptProject("p1", R"({"projectId":"p1","name":"Late"})", 400);
        auto refresh = f.cubit.refreshDetailSilent("p1");
        await(f.cubit.selectProject("p2"));
        // Lets the late answer come in while p2 is open; no state for p1 may follow.
        await(std::move(refresh));
        QCOMPARE(f.take(), (QStringList{"opening p2", "open p2 plans=0 logs=0 autopilot=idle"}));
    }

    // Of two refreshes of the open project, the later read wins even when its reply comes first.
    void overtakenRefreshIsDropped() {
        Fixture f;
        f.startOn("p1");
        StandinReply slow = StandinReply::json(200, R"({"status":"idle"})");
        slow.delayMs = 400;
        // The last argument limits the slow answer to one request. The earlier refresh uses it up
        // and will read "idle" after 400 ms, while the later one gets "running" from the store.
        f.standin.script("GET", "/api/v1/projects/{id}/ceo/status", slow, 1);
        f.store.autopilot["p1"] = Json{{"status", "running"}};
        auto earlier = f.cubit.refreshDetailSilent("p1");
        // Two status requests are expected: one from opening p1 in startOn and one from the
        // earlier refresh. Waiting for the second makes sure that the slow answer is taken before
        // the later refresh starts.
        QTRY_COMPARE(f.standin.requestsTo("GET", "/api/v1/projects/{id}/ceo/status").size(), 2);
        await(f.cubit.refreshDetailSilent("p1"));
        await(std::move(earlier));
        // One state in all: the later refresh reports "running", and the earlier one's "idle" is
        // dropped when it arrives.
        QCOMPARE(f.take(), (QStringList{"open p1 plans=0 logs=0 autopilot=running"}));
    }

    // A silent refresh emits the new detail state without an "opening" before it. The steps build
    // on each other, so the counts of plans and logs grow from one comparison to the next.
    void silentRefreshes() {
        Fixture f;
        f.startOn("p1");
        f.store.addPlan("p1", "Ship");
        f.store.autopilot["p1"] = Json{{"status", "running"}};
        await(f.cubit.refreshDetailSilent("p1"));
        QCOMPARE(f.take(), (QStringList{"open p1 plans=1 logs=0 autopilot=running"}));

        // A status that cannot be fetched keeps the one shown.
        f.standin.script("GET", "/api/v1/projects/{id}/ceo/status", StandinReply::json(500, "{}"));
        f.store.addLog("p1", "MICRO_LOG", "x");
        await(f.cubit.refreshDetailSilent("p1"));
        QCOMPARE(f.take(), (QStringList{"open p1 plans=1 logs=1 autopilot=running"}));

        // Any other failure leaves the state as it is.
        f.standin.script("GET", "/api/v1/project/{id}/plans", StandinReply::json(500, "{}"), 1);
        await(f.cubit.refreshDetailSilent("p1"));
        QVERIFY(f.take().isEmpty());

        f.store.addLog("p1", "MICRO_LOG", "y");
        // The second log brings the count to 2, while plans and autopilot stay as shown.
        await(f.cubit.refreshLogs("p1"));
        QCOMPARE(f.take(), (QStringList{"open p1 plans=1 logs=2 autopilot=running"}));

        // Outside a detail state nothing runs.
        await(f.cubit.loadProjects());
        f.take();
        f.standin.clearLog();
        await(f.cubit.refreshDetailSilent("p1"));
        await(f.cubit.refreshLogs("p1"));
        QVERIFY(f.take().isEmpty());
        QVERIFY(f.standin.requests().isEmpty());
    }

    // The open project deleted elsewhere: the window goes to the default project.
    void openProjectGoneOpensHome() {
        Fixture f;
        f.signIn();
        await(f.cubit.startupInit());
        await(f.cubit.selectProject("p1"));
        f.take();
        // Removes the project from the store without telling the cubit, so the next refresh is
        // what finds out. A project that is gone is treated differently from a server error, which
        // leaves the window where it is.
        f.store.dropProject("p1");
        await(f.cubit.refreshDetailSilent("p1"));
        QCOMPARE(f.take(),
                 (QStringList{"opening __default__", "open __default__ plans=0 logs=0 autopilot=idle"}));
        // The missing project is also taken out of the cached list.
        QCOMPARE(ids(f.cubit.cachedProjects()), (QStringList{"__default__", "p2"}));
    }

    void listRefreshKeepsTheDefaultInFront() {
        Fixture f;
        f.signIn();
        await(f.cubit.ensureDefaultProject());
        QTRY_COMPARE(f.states,
                     (QStringList{"opening __default__", "open __default__ plans=0 logs=0 autopilot=idle"}));
        f.take();
        f.standin.script("GET", "/api/v1/project", StandinReply::json(200, R"([{"projectId":"p2"}])"));
        await(f.cubit.refreshProjectsListSilently());
        // The detail state is emitted again although its own values are the same, because the list
        // behind it has changed.
        QCOMPARE(f.take(), (QStringList{"open __default__ plans=0 logs=0 autopilot=idle"}));
        QCOMPARE(ids(f.cubit.cachedProjects()), (QStringList{"__default__", "p2"}));
        // The plain list load shows the backend's list as it is.
        await(f.cubit.loadProjects());
        // The scripted answer is still in force. The silent refresh put the default project before
        // p2, while this load does not.
        QCOMPARE(ids(f.cubit.cachedProjects()), QStringList{"p2"});
        // An open that already runs is not replaced by the default project.
        await(f.cubit.selectProject("p1"));
        f.take();
        await(f.cubit.ensureDefaultProject());
        QVERIFY(f.take().isEmpty());
    }

    void createWithAi() {
        Fixture f;
        f.signIn();
        await(f.cubit.loadProjects());
        f.take();
        await(f.cubit.createProjectWithAi("A kite shop"));
        // The id is made by the backend, so it is read from the cache, where a new project is put
        // first. A fresh load further down shows the backend's order instead, with the new project
        // last.
        const QString created = f.cubit.cachedProjects().front().projectId;
        QCOMPARE(f.take(), (QStringList{"list[__default__,p1,p2] busy", "opening " + created,
                                        "open " + created + " plans=0 logs=0 autopilot=idle"}));

        await(f.cubit.loadProjects());
        f.take();
        // Has no limit, so it serves both failing calls below.
        f.standin.script("POST", "/api/v1/chat/project/ai-create", StandinReply::json(500, "{}"));
        // The caller gets the exception, and the list must also lose its busy mark, as the second
        // state shows.
        QVERIFY_THROWS_EXCEPTION(ApiException, await(f.cubit.createProjectWithAi("again")));
        QCOMPARE(f.take(), (QStringList{"list[__default__,p1,p2," + created + "] busy",
                                        "list[__default__,p1,p2," + created + "]"}));

        // From a detail state there is no busy list, and a failure emits nothing.
        await(f.cubit.selectProject("p1"));
        f.take();
        QVERIFY_THROWS_EXCEPTION(ApiException, await(f.cubit.createProjectWithAi("again")));
        QVERIFY(f.take().isEmpty());
    }

    // One fixture runs through the cases in turn, so each starts with the projects the earlier
    // ones left: p2 goes first, then p1, then the added p3.
    void deletes() {
        Fixture f;
        f.signIn();
        await(f.cubit.startupInit());
        await(f.cubit.selectProject("p1"));
        f.take();
        // Another project: the open one stays, the list shrinks.
        await(f.cubit.deleteProject("p2"));
        // The open project's state is emitted again because the list behind it became shorter.
        QCOMPARE(f.take(), (QStringList{"open p1 plans=0 logs=0 autopilot=idle"}));
        QCOMPARE(ids(f.cubit.cachedProjects()), (QStringList{"__default__", "p1"}));
        // The open one: home.
        await(f.cubit.deleteProject("p1"));
        QCOMPARE(f.take(),
                 (QStringList{"opening __default__", "open __default__ plans=0 logs=0 autopilot=idle"}));
        // A failed delete changes nothing.
        QVERIFY_THROWS_EXCEPTION(ApiException, await(f.cubit.deleteProject("p1")));
        QVERIFY(f.take().isEmpty());
        // From the list: the shortened list.
        f.store.addProject("Bee", "p3");
        await(f.cubit.loadProjects());
        f.take();
        await(f.cubit.deleteProject("p3"));
        // p1 and p2 are gone by now and p3 has just been deleted, which leaves the default
        // project.
        QCOMPARE(f.take(), (QStringList{"list[__default__]"}));
    }

    void planAndAutopilotCommands() {
        Fixture f;
        f.startOn("p1");
        await(f.cubit.createPlan("p1", "Ship"));
        // Three states: busy with the old counts, the reloaded detail still marked busy, then the
        // same without the mark. The backend logs the new plan itself, so logs rises to 1 along
        // with plans.
        QCOMPARE(f.take(), (QStringList{"open p1 plans=0 logs=0 autopilot=idle busy",
                                        "open p1 plans=1 logs=1 autopilot=idle busy",
                                        "open p1 plans=1 logs=1 autopilot=idle"}));
        const QString planId = f.store.plans["p1"].front()["projectPlanId"].get<std::string>().c_str();
        await(f.cubit.approvePlan("p1", planId));
        QCOMPARE(f.take().size(), 1);
        QCOMPARE(f.store.plans["p1"].front()["status"], Json("draft"));

        await(f.cubit.startAutopilot("p1"));
        // Starting emits one state after the reload and no busy one. The second log comes from the
        // backend.
        QCOMPARE(f.take(), (QStringList{"open p1 plans=1 logs=2 autopilot=running"}));
        // Only an iteration that awaits a decision can be rejected.
        QVERIFY_THROWS_EXCEPTION(ApiException, await(f.cubit.rejectAutopilotIteration("p1", "early")));
        QVERIFY(f.take().isEmpty());
        AutopilotMachines::of(f.standin).step(f.standin, QStringLiteral("p1"));
        QCOMPARE(f.store.autopilot["p1"]["status"], Json("awaiting_approval"));
        await(f.cubit.rejectAutopilotIteration("p1", "too big"));
        QCOMPARE(f.store.autopilot["p1"]["lastRejectionNotes"], Json("too big"));
        // The count jumps from 2 to 5 because the backend logged both during the step above and on
        // the rejection, and the cubit reads the logs once, afterwards.
        QCOMPARE(f.take(), (QStringList{"open p1 plans=1 logs=5 autopilot=running"}));

        // A refused command reaches the caller and changes nothing.
        f.standin.script("POST", "/api/v1/projects/{id}/ceo/approve", StandinReply::json(409, "{}"));
        QVERIFY_THROWS_EXCEPTION(ApiException, await(f.cubit.approveAutopilotIteration("p1")));
        QVERIFY(f.take().isEmpty());
        f.standin.script("POST", "/api/v1/project/{id}/plans", StandinReply::json(500, "{}"));
        QVERIFY_THROWS_EXCEPTION(ApiException, await(f.cubit.createPlan("p1", "x")));
        // A failed plan still shows two states, since creating one marks the project busy first
        // and has to take the mark back. The refused approval above has no such mark and emits
        // nothing.
        QCOMPARE(f.take(), (QStringList{"open p1 plans=1 logs=5 autopilot=running busy",
                                        "open p1 plans=1 logs=5 autopilot=running"}));
    }

    // The road the window takes: start-up, open, refresh, create and delete; the opened
    // project's context lands in its export folder as the window's switch asks for it.
    void windowRoad() {
        Fixture f;
        f.signIn();
        await(f.cubit.startupInit());
        await(f.cubit.selectProject("p2"));
        f.store.addPlan("p2", "Fly");
        await(f.cubit.refreshDetailSilent("p2"));
        // The sync service works on the same backend but apart from the cubit, so its work adds no
        // line to the recorded states.
        ProjectWorkspaceSyncService sync(f.env.backend());
        await(sync.syncOnSelection("p2"));
        const QString exported = f.env.supportDir() + QStringLiteral("/kestrova/projects/p2");
        // Sorted by name, so the comparison does not depend on the order in which the file system
        // lists the files.
        QCOMPARE(
            QDir(exported).entryList(QDir::Files, QDir::Name),
            (QStringList{"notes.md", "open-tasks.md", "plans-summary.md", "project.json", "recent-logs.md"}));
        // Returns a marker for a file that cannot be opened, so a missing file is not mistaken for
        // an empty one.
        auto read = [&exported](const char* name) {
            QFile file(exported + QLatin1Char('/') + QLatin1String(name));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
        };
        QCOMPARE(read("plans-summary.md"), QByteArray("# Plans\n\n## Fly [draft]\n\n"));
        QCOMPARE(read("open-tasks.md"), QByteArray("# Open Tasks\n\n"));
        QCOMPARE(read("recent-logs.md"), QByteArray("# Recent Activity\n\n"));
        QCOMPARE(read("notes.md"), QByteArray("# Notes\n\n(no notes)\n"));
        // Compares the beginning alone, which fixes the indent and the order of the first two keys
        // and leaves the remaining fields open.
        QVERIFY(read("project.json").startsWith("{\n  \"projectId\": \"p2\",\n  \"name\": \"Owl\",\n"));
        await(f.cubit.closeProject());
        await(f.cubit.loadProjects());
        await(f.cubit.createProjectWithAi("Bird feeder"));
        const QString created = f.cubit.cachedProjects().front().projectId;
        await(f.cubit.deleteProject(created));
        // take() was not called before, so this is the whole history since construction: start-up,
        // opening p2, one refresh with the new plan, closing, loading the list, creating, and
        // returning home after the delete. The file export in between leaves no trace.
        QCOMPARE(f.take(), (QStringList{
                               "loading",
                               "opening __default__",
                               "open __default__ plans=0 logs=0 autopilot=idle",
                               "opening p2",
                               "open p2 plans=0 logs=0 autopilot=idle",
                               "open p2 plans=1 logs=0 autopilot=idle",
                               "opening __default__",
                               "open __default__ plans=0 logs=0 autopilot=idle",
                               "loading",
                               "list[__default__,p1,p2]",
                               "list[__default__,p1,p2] busy",
                               "opening " + created,
                               "open " + created + " plans=0 logs=0 autopilot=idle",
                               "opening __default__",
                               "open __default__ plans=0 logs=0 autopilot=idle",
                           }));
    }
};

KS_TEST_GUILESS_MAIN(TstProjectCubit)
} // namespace KS_TEST_UNIT

#include "tst_project_cubit.moc"
