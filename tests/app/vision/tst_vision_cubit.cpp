/*
 * Checks the vision state holder against a test backend that records the requests it gets. Each
 * test builds its own TestEnv and project data, drives one VisionCubit, then compares both the
 * state it holds and the requests that arrived, since a needless save or reload counts as a
 * failure as much as a wrong value does. Reads succeed only with a token set, so tests that expect
 * data set it before loading. Milestones are addressed by position in the seeded order, where
 * index 1 is m-replan and index 2 is m-dashboard.
 */
#include "api/backend_session.h"
#include "api/project_api.h"
#include "project_state/project_change_notifier.h"
#include "routes/project_store.h"
#include "routes/vision_demo.h"
#include "support/test_env.h"
#include "vision_state/vision_cubit.h"

#include <QSignalSpy>
#include <QTest>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {

// The demo data lies under this id, so a holder built for it sees the full vision.
const QString kAtlas = QStringLiteral("p-atlas");

// The demo project with its whole vision, as scripts/run shows it.
void seedAtlas(BackendStandin& standin) {
    // The id is passed in rather than left to the store, so that request targets such as
    // "/api/v1/project/p-atlas/milestones/m-replan" can be compared as fixed text.
    ProjectStore::of(standin).addProject(QStringLiteral("Atlas"), kAtlas);
    seedVisionDemo(standin);
}

// Leaves {id} in the text on purpose: scripts and request lists go by route pattern, so
// route("brainstorm") also finds the request to "/api/v1/project/p-atlas/brainstorm?limit=10".
QString route(const char* rest) {
    return QStringLiteral("/api/v1/project/{id}/") + QLatin1String(rest);
}

// The result refers into the state the holder keeps, so do not use it across a state change; the
// tests call this again after each toggle or reload.
const VisionLoaded& loadedOf(const VisionCubit& cubit) {
    const auto* loaded = std::get_if<VisionLoaded>(&cubit.state());
    // A function that returns a reference cannot use QVERIFY, which leaves with a plain return, so
    // a wrong state ends the whole test program here.
    if (!loaded)
        qFatal("the vision holder is not loaded");
    return *loaded;
}

// One load reads the vision once, so this count serves as the number of loads. A direct getVision
// call adds to it as well.
int readsOf(BackendStandin& standin) {
    return standin.requestsTo("GET", route("vision")).size();
}

} // namespace

// Qt Test runs each private slot as a test; a slot whose name ends in _data fills the rows for the
// slot of the same name without that ending.
class TstVisionCubit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void loadsEveryPartInTheBackendsOrder();
    void aProjectWithoutAVisionIsEmptyNotFailed();
    void aFailedPartIsKeptAsFailed_data();
    void aFailedPartIsKeptAsFailed();
    void loadPassesThroughLoading();
    void toggleShowsAtOnceAndSavesTheWholeChecklist();
    void toggleOfAMilestoneBeingSavedSendsNothing();
    void failedToggleReloads();
    void toggleOutsideALoadedStateSendsNothing();
    void completeMilestoneReloadsOnlyOnSuccess();
    void projectChangesReloadUntilClosed();
};

void TstVisionCubit::loadsEveryPartInTheBackendsOrder() {
    TestEnv env;
    seedAtlas(env.standin());
    env.backend().setToken(QStringLiteral("t"));
    VisionCubit cubit(env.backend(), kAtlas);
    // Building the holder loads nothing by itself; it stays in VisionInitial until loadAll or a
    // project change moves it on.
    QVERIFY(std::holds_alternative<VisionInitial>(cubit.state()));
    await(cubit.loadAll());
    const VisionLoaded& loaded = loadedOf(cubit);
    QVERIFY(!loaded.errors.any());
    // A failing QVERIFY leaves the test, so the lines below reach into the vision only when it is
    // there.
    QVERIFY(loaded.vision && loaded.vision->visionStatement);
    QCOMPARE(loaded.vision->constraints.size(), 2);
    // Item ids and categories are optional, so the comparison also tells a missing value from an
    // empty text.
    QCOMPARE(loaded.scope->inScope[0].id, std::optional<QString>("s1"));
    QCOMPARE(loaded.scope->inScope[0].category, std::optional<QString>("core"));
    // Sorted keys would give "db" first; "frontend" in front shows that the stored order survives
    // parsing.
    QCOMPARE(loaded.techStack->choices.keys(), (std::vector<QString>{"frontend", "db"}));
    QCOMPARE(loaded.milestones.size(), size_t(3));
    QCOMPARE(loaded.milestones[1].milestoneId, QStringLiteral("m-replan"));
    QCOMPARE(loaded.milestones[1].checklistItems.size(), size_t(3));
    QCOMPARE(loaded.sessions.size(), size_t(2));
    QCOMPARE(loaded.sessions[0].brainstormId, QStringLiteral("b-closures"));
    const QList<HttpRequest> brainstorms = env.standin().requestsTo("GET", route("brainstorm"));
    QCOMPARE(brainstorms.size(), 1);
    QCOMPARE(brainstorms[0].target, QByteArray("/api/v1/project/p-atlas/brainstorm?limit=10"));
}

void TstVisionCubit::aProjectWithoutAVisionIsEmptyNotFailed() {
    TestEnv env;
    // The project exists but nothing is written for it: this is the case that must not be mistaken
    // for a failed read.
    ProjectStore::of(env.standin()).addProject(QStringLiteral("Kite"), QStringLiteral("p-kite"));
    env.backend().setToken(QStringLiteral("t"));
    VisionCubit cubit(env.backend(), QStringLiteral("p-kite"));
    await(cubit.loadAll());
    const VisionLoaded& loaded = loadedOf(cubit);
    QVERIFY(!loaded.vision && !loaded.scope && !loaded.techStack);
    QVERIFY(loaded.milestones.empty() && loaded.sessions.empty());
    QVERIFY(!loaded.errors.any());
}

// A failed read leaves its part empty and says so; the other parts load as usual.
void TstVisionCubit::aFailedPartIsKeptAsFailed_data() {
    // Columns: the route whose GET is scripted, the status and body of its reply, and the name of
    // the one part that must then be marked as failed.
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("failed");
    QTest::newRow("vision 500") << route("vision") << 500 << QByteArray("{}") << "vision";
    // A reply with status 200 still fails when a field has the wrong type, here a text in place of
    // the list of users.
    QTest::newRow("vision users a text")
        << route("vision") << 200 << QByteArray(R"({"targetUsers":"all"})") << "vision";
    QTest::newRow("scope not JSON") << route("scope") << 200 << QByteArray("<html>") << "scope";
    QTest::newRow("scope 503") << route("scope") << 503 << QByteArray("{}") << "scope";
    // 1.5 is a valid JSON number, yet the version does not accept a fraction and the whole part
    // fails. The route is "tech-stack" while the part is called "techStack".
    QTest::newRow("stack version fraction")
        << route("tech-stack") << 200 << QByteArray(R"({"version":1.5})") << "techStack";
    QTest::newRow("milestones 404") << route("milestones") << 404 << QByteArray("{}") << "milestones";
    // One bad field in one row fails the whole list; the row is not dropped quietly.
    QTest::newRow("milestone date as text")
        << route("milestones") << 200 << QByteArray(R"([{"milestoneId":"m","targetDate":"2025-01-01"}])")
        << "milestones";
    QTest::newRow("brainstorm insights a text")
        << route("brainstorm") << 200 << QByteArray(R"([{"brainstormId":"b","insights":"x"}])") << "sessions";
}

void TstVisionCubit::aFailedPartIsKeptAsFailed() {
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, failed);
    TestEnv env;
    seedAtlas(env.standin());
    // Only this one route gets the scripted reply; the other four reads answer from the seeded
    // project.
    env.standin().script("GET", path, StandinReply::json(status, body));
    env.backend().setToken(QStringLiteral("t"));
    VisionCubit cubit(env.backend(), kAtlas);
    await(cubit.loadAll());
    const VisionLoaded& loaded = loadedOf(cubit);
    const VisionReadErrors& e = loaded.errors;
    // All five marks are compared, so a failure that spreads to a neighbour shows too. For the row
    // "scope 503" e.scope must be set and the other four must not.
    QCOMPARE(bool(e.vision), failed == QLatin1String("vision"));
    QCOMPARE(bool(e.scope), failed == QLatin1String("scope"));
    QCOMPARE(bool(e.techStack), failed == QLatin1String("techStack"));
    QCOMPARE(bool(e.milestones), failed == QLatin1String("milestones"));
    QCOMPARE(bool(e.sessions), failed == QLatin1String("sessions"));
    // The seeded project has all five parts, so content and error must be exact opposites: a part
    // without an error has to be there.
    QCOMPARE(bool(loaded.vision), !e.vision);
    QCOMPARE(bool(loaded.scope), !e.scope);
    QCOMPARE(bool(loaded.techStack), !e.techStack);
    QCOMPARE(loaded.milestones.empty(), bool(e.milestones));
    QCOMPARE(loaded.sessions.empty(), bool(e.sessions));
}

void TstVisionCubit::loadPassesThroughLoading() {
    TestEnv env;
    seedAtlas(env.standin());
    // No token is set yet, which is what makes the first load fail.
    VisionCubit cubit(env.backend(), kAtlas);
    std::vector<int> seen;
    // Records the position of the current state in its variant at each signal. Two loads give 1,
    // 2, 1, 2, where 2 is VisionLoaded; reordering the alternatives changes these numbers.
    connect(&cubit, &CubitBase::stateChanged, this, [&] { seen.push_back(int(cubit.state().index())); });
    // Signed out: every read fails, yet the load settles as loaded with every part failed.
    await(cubit.loadAll());
    // The same holder loads again once signed in, and the final check shows that no error of the
    // first load stays behind.
    env.backend().setToken(QStringLiteral("t"));
    await(cubit.loadAll());
    QCOMPARE(seen, (std::vector<int>{1, 2, 1, 2}));
    QVERIFY(!loadedOf(cubit).errors.any());
}

void TstVisionCubit::toggleShowsAtOnceAndSavesTheWholeChecklist() {
    TestEnv env;
    seedAtlas(env.standin());
    env.backend().setToken(QStringLiteral("t"));
    VisionCubit cubit(env.backend(), kAtlas);
    await(cubit.loadAll());
    // Counted after the first load, so that later comparisons show only the reads the toggle
    // causes.
    const int reads = readsOf(env.standin());
    QSignalSpy changed(&cubit, &CubitBase::stateChanged);
    // The task is kept instead of awaited at once, so that the test can look at the holder between
    // the press and the reply. The call has already changed the state by the time it returns.
    auto toggle = cubit.toggleChecklist(QStringLiteral("m-replan"), QStringLiteral("c4"), true);
    // Shown before the save has gone out.
    QCOMPARE(changed.size(), 1);
    // Index 1 twice: the second milestone is m-replan and its second item is c4.
    QVERIFY(loadedOf(cubit).milestones[1].checklistItems[1].done);
    QVERIFY(cubit.isSavingChecklist(QStringLiteral("m-replan")));
    await(std::move(toggle));
    QVERIFY(!cubit.isSavingChecklist(QStringLiteral("m-replan")));
    const QList<HttpRequest> puts = env.standin().requestsTo("PUT", route("milestones/{m}"));
    QCOMPARE(puts.size(), 1);
    QCOMPARE(puts[0].target, QByteArray("/api/v1/project/p-atlas/milestones/m-replan"));
    // The list is sent whole: c3 and c5 go along as they were, only c4 differs. The bytes are
    // compared, so the key order id, text, done counts too.
    QCOMPARE(puts[0].body,
             QByteArray(R"({"checklistItems":[{"id":"c3","text":"Subscribe to closure events",)"
                        R"("done":true},{"id":"c4","text":"Re-plan only the routes that cross )"
                        R"(them","done":true},{"id":"c5","text":"Notify the drivers","done":false}]})"));
    // No reload after a good save; the other milestones are untouched.
    QCOMPARE(readsOf(env.standin()), reads);
    // Still one signal: the state shown at the press is already the final one, so the good reply
    // emits nothing more.
    QCOMPARE(changed.size(), 1);
    QVERIFY(loadedOf(cubit).milestones[0].checklistItems[0].done);

    // An item id no item has (a row without id passes the empty text) saves the list unchanged.
    await(cubit.toggleChecklist(QStringLiteral("m-dashboard"), QString(), true));
    const QList<HttpRequest> after = env.standin().requestsTo("PUT", route("milestones/{m}"));
    QCOMPARE(after.size(), 2);
    QCOMPARE(after[1].body,
             QByteArray(R"({"checklistItems":[{"id":"c6","text":"Map of the fleet","done":false}]})"));
}

// A second press while the first save runs sends nothing: the milestone's steps are busy.
void TstVisionCubit::toggleOfAMilestoneBeingSavedSendsNothing() {
    TestEnv env;
    seedAtlas(env.standin());
    env.backend().setToken(QStringLiteral("t"));
    VisionCubit cubit(env.backend(), kAtlas);
    await(cubit.loadAll());
    StandinReply slow = StandinReply::json(200, R"({"milestoneId":"m-replan"})");
    // The delay keeps the first save open while the next two presses arrive.
    slow.delayMs = 300;
    env.standin().script("PUT", route("milestones/{m}"), slow);
    QSignalSpy busy(&cubit, &VisionCubit::busyChanged);
    auto first = cubit.toggleChecklist(QStringLiteral("m-replan"), QStringLiteral("c4"), true);
    // These two ask for something new, c4 off again and c5 on, and return without touching the
    // state or sending a request.
    await(cubit.toggleChecklist(QStringLiteral("m-replan"), QStringLiteral("c4"), false));
    await(cubit.toggleChecklist(QStringLiteral("m-replan"), QStringLiteral("c5"), true));
    QVERIFY(loadedOf(cubit).milestones[1].checklistItems[1].done);
    // c5 stays off although only c4 is being saved: the hold is on the milestone, not on the
    // single item.
    QVERIFY(!loadedOf(cubit).milestones[1].checklistItems[2].done);
    await(std::move(first));
    QCOMPARE(env.standin().requestsTo("PUT", route("milestones/{m}")).size(), 1);
    // One signal when the save starts and one when it ends; the two refused presses add none.
    QCOMPARE(busy.size(), 2);
    // Another milestone is not held up.
    await(cubit.toggleChecklist(QStringLiteral("m-dashboard"), QStringLiteral("c6"), true));
    QCOMPARE(env.standin().requestsTo("PUT", route("milestones/{m}")).size(), 2);
}

void TstVisionCubit::failedToggleReloads() {
    TestEnv env;
    seedAtlas(env.standin());
    env.backend().setToken(QStringLiteral("t"));
    VisionCubit cubit(env.backend(), kAtlas);
    await(cubit.loadAll());
    // A status of 500 leaves the stored checklist as it was, so the read that follows brings c4
    // back as not done.
    env.standin().script("PUT", route("milestones/{m}"), StandinReply::json(500, "{}"));
    const int reads = readsOf(env.standin());
    await(cubit.toggleChecklist(QStringLiteral("m-replan"), QStringLiteral("c4"), true));
    QCOMPARE(readsOf(env.standin()), reads + 1);
    // The backend's state replaces the optimistic one.
    QVERIFY(!loadedOf(cubit).milestones[1].checklistItems[1].done);
    // No milestone of that id: the save fails before any request, and reloads as well.
    await(cubit.toggleChecklist(QStringLiteral("m-none"), QStringLiteral("c1"), true));
    QCOMPARE(readsOf(env.standin()), reads + 2);
    QCOMPARE(env.standin().requestsTo("PUT", route("milestones/{m}")).size(), 1);
}

void TstVisionCubit::toggleOutsideALoadedStateSendsNothing() {
    TestEnv env;
    seedAtlas(env.standin());
    env.backend().setToken(QStringLiteral("t"));
    VisionCubit cubit(env.backend(), kAtlas);
    await(cubit.toggleChecklist(QStringLiteral("m-replan"), QStringLiteral("c4"), true));
    // The states are set by hand, so that none of the three toggles follows a real load whose
    // reads would show up in the last check.
    cubit.emitState(VisionLoading{});
    await(cubit.toggleChecklist(QStringLiteral("m-replan"), QStringLiteral("c4"), true));
    cubit.emitState(VisionError{QStringLiteral("x")});
    await(cubit.toggleChecklist(QStringLiteral("m-replan"), QStringLiteral("c4"), true));
    // Looks at all requests and not just at saves: outside a loaded state a toggle does not reload
    // either, unlike a toggle of an unknown milestone in a loaded one.
    QVERIFY(env.standin().requests().isEmpty());
}

void TstVisionCubit::completeMilestoneReloadsOnlyOnSuccess() {
    TestEnv env;
    seedAtlas(env.standin());
    env.backend().setToken(QStringLiteral("t"));
    VisionCubit cubit(env.backend(), kAtlas);
    await(cubit.loadAll());
    const int reads = readsOf(env.standin());
    // An empty optional means success, and a value carries the reason of a failure. The reload
    // belongs to the awaited task, so the counts below need no further waiting.
    QCOMPARE(await(cubit.completeMilestone(QStringLiteral("m-dashboard"))), std::nullopt);
    const QList<HttpRequest> puts = env.standin().requestsTo("PUT", route("milestones/{m}"));
    QCOMPARE(puts.size(), 1);
    // Sends the status alone, so the checklist and the other fields are not part of this request.
    QCOMPARE(puts[0].body, QByteArray(R"({"status":"completed"})"));
    QCOMPARE(readsOf(env.standin()), reads + 1);
    QCOMPARE(loadedOf(cubit).milestones[2].status, std::optional<QString>("completed"));

    // An id the backend does not know: nothing changes, and the caller hears why.
    QSignalSpy changed(&cubit, &CubitBase::stateChanged);
    // Nothing was shown in advance here, so unlike a failed toggle there is nothing to undo and no
    // reload is needed.
    QVERIFY(await(cubit.completeMilestone(QStringLiteral("m-unknown"))).has_value());
    QCOMPARE(changed.size(), 0);
    QCOMPARE(readsOf(env.standin()), reads + 1);
}

void TstVisionCubit::projectChangesReloadUntilClosed() {
    TestEnv env;
    seedAtlas(env.standin());
    env.backend().setToken(QStringLiteral("t"));
    // Only a holder that is given the notifier reacts to project changes; the other tests leave it
    // out and so count just their own loads.
    VisionCubit cubit(env.backend(), kAtlas, &ProjectChangeNotifier::instance());
    ProjectChangeNotifier::instance().notify();
    // The notification returns no task to await, so the test runs the event loop until the state
    // arrives.
    QTRY_VERIFY(std::holds_alternative<VisionLoaded>(cubit.state()));
    QCOMPARE(readsOf(env.standin()), 1);
    cubit.close();
    ProjectChangeNotifier::instance().notify();
    QCoreApplication::processEvents();
    // A read of our own after the event: a load the event started would have gone out first.
    await(env.backend().client<ProjectApi>().getVision(kAtlas));
    // The two reads are the reload after the first notification and the direct call above; a
    // holder still listening after close() would make it three.
    QCOMPARE(readsOf(env.standin()), 2);
    QVERIFY(std::holds_alternative<VisionLoaded>(cubit.state()));
}

KS_TEST_GUILESS_MAIN(TstVisionCubit)
} // namespace KS_TEST_UNIT

#include "tst_vision_cubit.moc"
