#include "api/backend_session.h"
#include "home/project_search_overlay.h"
#include "notes_seed.h"
#include "routes/project_store.h"
#include "routes/task_plan_demo.h"
#include "shared/clock.h"
#include "support/test_env.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "ui/filter_chip.h"
#include "ui/filter_chip_row.h"
#include "ui/overlay_sheet.h"

#include <QCoro/QCoroSignal>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

namespace KS_TEST_UNIT {

using namespace ks;

// Sources the test answers by hand: each call waits until `release()`, then answers what the
// fields hold at that moment.
class FakeSources : public QObject {
    Q_OBJECT
public:
    bool gated = false;
    // Filled before the gate, so a recorded entry proves that a source was asked, not that it has
    // answered.
    QStringList calls; // "project:q", "notes:q", "sessions:q"
    std::vector<ProjectSearchResult> projectHits;
    std::vector<NoteRecord> notes;
    std::vector<ChatSession> sessions;
    bool projectFails = false;
    bool notesFail = false;

    // One signal resumes the calls that are waiting at that moment; a gated call started later
    // needs another release.
    void release() { Q_EMIT released(); }

    // The lambdas capture `this`, so the fake must outlive the cubit or panel that holds them. The
    // first argument is dropped, so the recorded calls say nothing about the project id.
    ProjectSearchSources sources() {
        ProjectSearchSources s;
        s.project = [this](QString, QString q) { return project(q); };
        s.notes = [this](QString, QString q) { return noteSearch(q); };
        s.sessions = [this](QString, QString q) { return sessionSearch(q); };
        return s;
    }

    QCoro::Task<std::vector<ProjectSearchResult>> project(QString q) {
        calls << "project:" + q;
        if (gated)
            co_await qCoro(this, &FakeSources::released);
        if (projectFails)
            throw ApiException(QStringLiteral("Search failed (HTTP 500)"), 500);
        co_return projectHits;
    }
    QCoro::Task<std::vector<NoteRecord>> noteSearch(QString q) {
        calls << "notes:" + q;
        if (gated)
            co_await qCoro(this, &FakeSources::released);
        if (notesFail)
            throw ApiException(QStringLiteral("Network error"), 0);
        co_return notes;
    }
    QCoro::Task<std::vector<ChatSession>> sessionSearch(QString q) {
        calls << "sessions:" + q;
        if (gated)
            co_await qCoro(this, &FakeSources::released);
        co_return sessions;
    }

Q_SIGNALS:
    void released();
};

namespace {
// Flattens the hits for comparison. A missing preview becomes "-", which keeps it apart from an
// empty one. Any state other than results gives an empty list, so a failed search shows up as a
// mismatch and not as an exception from the variant.
QStringList titles(const ProjectSearchState& state) {
    QStringList out;
    if (const auto* r = std::get_if<ProjectSearchResults>(&state))
        for (const ProjectSearchResult& hit : r->results)
            out << hit.type + ":" + hit.title + ":" + hit.preview.value_or("-");
    return out;
}
// The id equals the title, so notes in one test need different titles to have different ids.
NoteRecord note(const QString& title, std::vector<NoteItem> items) {
    NoteRecord n;
    n.noteId = title;
    n.title = title;
    n.items = std::move(items);
    n.createdAt = QDateTime::fromMSecsSinceEpoch(1741183389000);
    return n;
}
} // namespace

class TstProjectSearch : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void blankQueryIsIdleAndSendsNothing();
    void threeSourcesRunSideBySideAndMergeInOrder();
    void projectFailureIsAnErrorNotesFailureIsEmpty();
    void supersededSearchIsDropped();
    void typingSearchesOnce300msAfterTheLastLetter();
    void kindFilterActsOnTheShownHits();
    void packedNotesShowTheirFirstItem_data();
    void packedNotesShowTheirFirstItem();
    void iconsAndDates_data();
    void iconsAndDates();
    void backendSourcesAgainstTheStandin();
    void overlayClosesBeforeHandingOverAHit();
    void panelIsOneSurface_data();
    void panelIsOneSurface();
};

void TstProjectSearch::blankQueryIsIdleAndSendsNothing() {
    FakeSources fake;
    ProjectSearchCubit cubit(fake.sources());
    QSignalSpy states(&cubit, &CubitBase::stateChanged);
    await(cubit.search("p", "   "));
    QVERIFY(std::holds_alternative<ProjectSearchIdle>(cubit.state()));
    // The blank query still emits one state, so a listener is told to go back to idle; just the
    // sources are skipped.
    QCOMPARE(states.size(), 1);
    QVERIFY(fake.calls.isEmpty());
}

void TstProjectSearch::threeSourcesRunSideBySideAndMergeInOrder() {
    FakeSources fake;
    fake.gated = true;
    fake.projectHits = {ProjectSearchResult("PLAN", "Launch plan", std::nullopt, std::nullopt)};
    // One note for each preview rule: an obscured first item is masked, a note without items has
    // no preview, and with several items just the first is used.
    fake.notes = {note("Creds", {NoteItem{QStringLiteral("Password"), "hunter2", true, true}}),
                  note("Empty", {}),
                  note("Plain", {NoteItem{std::nullopt, "first", false, false},
                                 NoteItem{std::nullopt, "second", false, false}})};
    // An empty title makes the hit fall back to "Chat session". Without an end time the hit is
    // dated by its start, 1000 ms; the other session has both and takes its end, 5000 ms.
    ChatSession untitled;
    untitled.title = QString();
    untitled.startTime = QDateTime::fromMSecsSinceEpoch(1000);
    ChatSession ended;
    ended.title = QStringLiteral("Kickoff");
    ended.startTime = QDateTime::fromMSecsSinceEpoch(1000);
    ended.endTime = QDateTime::fromMSecsSinceEpoch(5000);
    fake.sessions = {untitled, ended};
    ProjectSearchCubit cubit(fake.sources());
    // The task is kept, not awaited here: the sources wait for the release below, so awaiting
    // first would not finish. A QCoro task starts running at the call, which is why the calls can
    // be checked right away.
    auto task = cubit.search("p", " plan ");
    // All three asked before any answered, with the query as typed.
    QCOMPARE(fake.calls, (QStringList{"project: plan ", "notes: plan ", "sessions: plan "}));
    QVERIFY(std::holds_alternative<ProjectSearchLoading>(cubit.state()));
    fake.release();
    await(std::move(task));
    // Hits come grouped by source, project then notes then sessions, and inside a group they keep
    // the order their source gave.
    QCOMPARE(titles(cubit.state()),
             (QStringList{"PLAN:Launch plan:-", "NOTE:Creds:••••••••", "NOTE:Empty:-", "NOTE:Plain:first",
                          "SESSION:Chat session:-", "SESSION:Kickoff:-"}));
    const auto& results = std::get<ProjectSearchResults>(cubit.state());
    QCOMPARE(results.query, QStringLiteral(" plan "));
    QCOMPARE(results.results.at(4).createdAt, std::optional(QDateTime::fromMSecsSinceEpoch(1000)));
    QCOMPARE(results.results.at(5).createdAt, std::optional(QDateTime::fromMSecsSinceEpoch(5000)));
    // The secret value is nowhere in the hits.
    for (const ProjectSearchResult& hit : results.results)
        QVERIFY(!hit.preview.value_or("").contains("hunter2"));
}

void TstProjectSearch::projectFailureIsAnErrorNotesFailureIsEmpty() {
    FakeSources fake;
    fake.notes = {note("N", {})};
    // The note is there to show that a failed project search discards the hits of the other
    // sources: the state is an error, not a partial result.
    fake.projectFails = true;
    ProjectSearchCubit cubit(fake.sources());
    await(cubit.search("p", "x"));
    QVERIFY(std::holds_alternative<ProjectSearchError>(cubit.state()));
    // The same cubit searches again, so this also covers leaving the error state. Now the notes
    // source throws, and the project hit must survive by itself.
    fake.projectFails = false;
    fake.notesFail = true;
    fake.projectHits = {ProjectSearchResult("TASK", "T", std::nullopt, std::nullopt)};
    await(cubit.search("p", "x"));
    QCOMPARE(titles(cubit.state()), QStringList{"TASK:T:-"});
}

void TstProjectSearch::supersededSearchIsDropped() {
    FakeSources slow;
    slow.gated = true;
    slow.projectHits = {ProjectSearchResult("LOG", "old", std::nullopt, std::nullopt)};
    FakeSources fast;
    fast.projectHits = {ProjectSearchResult("LOG", "new", std::nullopt, std::nullopt)};
    // One holder whose sources switch between the two fakes by query.
    ProjectSearchSources sources;
    sources.project = [&](QString, QString q) { return q == "pl" ? slow.project(q) : fast.project(q); };
    sources.notes = [&](QString, QString q) { return q == "pl" ? slow.noteSearch(q) : fast.noteSearch(q); };
    sources.sessions = [&](QString, QString q) {
        return q == "pl" ? slow.sessionSearch(q) : fast.sessionSearch(q);
    };
    ProjectSearchCubit cubit(sources);
    // The older search is left waiting at the gate while the newer one runs to its result, so the
    // answers arrive in the opposite order to the queries.
    auto older = cubit.search("p", "pl");
    await(cubit.search("p", "plan"));
    QCOMPARE(titles(cubit.state()), QStringList{"LOG:new:-"});
    QSignalSpy states(&cubit, &CubitBase::stateChanged);
    slow.release();
    // Awaiting the older task proves that it ran to its end; without that, zero state changes
    // could just mean it had not resumed yet.
    await(std::move(older));
    QCOMPARE(states.size(), 0);
    QCOMPARE(titles(cubit.state()), QStringList{"LOG:new:-"});
}

void TstProjectSearch::typingSearchesOnce300msAfterTheLastLetter() {
    TestEnv env;
    // The unique_ptr hands the clock to `Clock`; the raw pointer is kept to advance it and must
    // not be used once the last line replaces the instance. It is installed before the panel is
    // built, so that the typing delay runs on virtual time.
    auto* clock = new VirtualClock();
    Clock::setInstance(std::unique_ptr<Clock>(clock));
    FakeSources fake;
    ProjectSearchPanel panel("p1", fake.sources());
    panel.resize(700, 600);
    panel.show();
    QCOMPARE(panel.messageLabel()->text(), QStringLiteral("Type to search across your project"));
    // The hint has the room its wrapped lines need: one line in a panel this wide.
    QLabel* hint = panel.messageLabel();
    QTRY_VERIFY(hint->isVisible());
    QVERIFY(hint->height() >= hint->heightForWidth(hint->width()));
    QVERIFY(hint->heightForWidth(hint->width()) < 2 * hint->fontMetrics().lineSpacing());
    // The letters fall at 0, 100, 200 and 300 ms and the clock ends at 400. A delay that did not
    // restart with each letter would have fired at 300 and searched for an incomplete word.
    for (const QString letter : {"p", "l", "a", "n"}) {
        QTest::keyClicks(panel.queryField(), letter);
        clock->advance(100);
    }
    QVERIFY(fake.calls.isEmpty());
    // 100 ms have passed since the "n", so 199 more make 299, one short of the delay, and the next
    // single millisecond completes 300.
    clock->advance(199);
    QVERIFY(fake.calls.isEmpty());
    clock->advance(1);
    QCOMPARE(fake.calls, (QStringList{"project:plan", "notes:plan", "sessions:plan"}));
    // The clock instance is shared by the whole process, so the real one goes back in for the
    // tests that follow.
    Clock::setInstance(std::make_unique<SystemClock>());
}

void TstProjectSearch::kindFilterActsOnTheShownHits() {
    TestEnv env;
    FakeSources fake;
    ChatSession s;
    s.title = QStringLiteral("Standup");
    s.startTime = QDateTime::fromMSecsSinceEpoch(1000);
    fake.sessions = {s};
    ProjectSearchPanel panel("p1", fake.sources());
    panel.show();
    await(panel.holder()->search("p1", "standup"));
    QCOMPARE(panel.shownHits().size(), size_t(1));
    // "NOTE" shows the no-results text although a session hit exists.
    QTest::mouseClick(panel.chips()->chip(5), Qt::LeftButton);
    QCOMPARE(panel.kindFilter(), std::optional<QString>("NOTE"));
    QVERIFY(panel.shownHits().empty());
    QCOMPARE(panel.messageLabel()->text(), QStringLiteral("No results for 'standup'"));
    // A second tap keeps it; "All" brings the hit back without asking again.
    QTest::mouseClick(panel.chips()->chip(5), Qt::LeftButton);
    QCOMPARE(panel.kindFilter(), std::optional<QString>("NOTE"));
    QTest::mouseClick(panel.chips()->chip(0), Qt::LeftButton);
    QCOMPARE(panel.shownHits().size(), size_t(1));
    // One search asked three sources once; the filter taps added no calls because they work on the
    // hits already held.
    QCOMPARE(fake.calls.size(), 3);
    // A lower-case kind passes its filter.
    fake.sessions.clear();
    // With the sessions cleared this is the sole hit, so a count of 1 means that "log" passed the
    // "LOG" filter.
    fake.projectHits = {ProjectSearchResult("log", "deployed", std::nullopt, std::nullopt)};
    await(panel.holder()->search("p1", "deployed"));
    panel.setKindFilter(QStringLiteral("LOG"));
    QCOMPARE(panel.shownHits().size(), size_t(1));
}

void TstProjectSearch::packedNotesShowTheirFirstItem_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("preview");
    // A packed value may bring its own title, which replaces the note's. The next row has none, so
    // the record's title "Packed" stays, and the secret in its second item must not reach the hit.
    QTest::newRow("secret first")
        << R"({"title":"Vault","items":[{"label":"Key","value":"sk-live-42","obscured":true}]})"
        << "Vault"
        << "••••••••";
    QTest::newRow("plain first, secret after")
        << R"({"items":[{"value":"host db1"},{"label":"Pass","value":"sk-live-42","obscured":true}]})"
        << "Packed"
        << "host db1";
    // A value that only looks packed is the user's own text.
    QTest::newRow("not packed") << R"({"note": "braces"})"
                                << "Packed"
                                << R"({"note": "braces"})";
}

void TstProjectSearch::packedNotesShowTheirFirstItem() {
    QFETCH(QString, value);
    QFETCH(QString, title);
    QFETCH(QString, preview);
    FakeSources fake;
    // Both flags of the item itself are false, so masking has to come from the flag inside the
    // packed value.
    fake.notes = {note("Packed", {NoteItem{std::nullopt, value, false, false}})};
    ProjectSearchCubit cubit(fake.sources());
    await(cubit.search("p", "vault"));
    QCOMPARE(titles(cubit.state()), QStringList{"NOTE:" + title + ":" + preview});
    for (const QString& hit : titles(cubit.state()))
        QVERIFY2(!hit.contains("sk-live-42"), qPrintable(hit));
}

void TstProjectSearch::iconsAndDates_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("icon");
    // The lower-case row shows that a type is recognised in small letters too; the last row covers
    // a type outside the four above it.
    QTest::newRow("log") << "log" << 0xef6e;
    QTest::newRow("PLAN") << "PLAN" << 0xe55b;
    QTest::newRow("NOTE") << "NOTE" << 0xf1fc;
    QTest::newRow("SESSION") << "SESSION" << 0xe0cb;
    QTest::newRow("other") << "MEETING" << 0xef42;
}

void TstProjectSearch::iconsAndDates() {
    QFETCH(QString, type);
    QFETCH(int, icon);
    QCOMPARE(int(ProjectSearchPanel::iconFor(type)), icon);
    // Month first, without leading zeros or the year: 7 March 2025 becomes "3/7".
    QCOMPARE(ProjectSearchPanel::shortDate(QDateTime(QDate(2025, 3, 7), QTime(12, 0))),
             QStringLiteral("3/7"));
}

void TstProjectSearch::backendSourcesAgainstTheStandin() {
    TestEnv env;
    auto& s = env.standin();
    WorkspaceStore::of(s).seedDemoNotes();
    env.backend().setToken(QStringLiteral("t"));
    ProjectSearchCubit cubit(ProjectSearchSources::backend(env.backend()));
    await(cubit.search("demo-project", "deploy"));
    const QStringList hits = titles(cubit.state());
    QVERIFY2(hits.contains("PLAN:Deployment plan:Roll out behind a flag, then switch traffic blue/green"),
             qPrintable(hits.join(" | ")));
    QVERIFY(hits.contains("NOTE:Deployment plan notes:Blue/green switch after the smoke tests pass"));
    const auto searches = s.requestsTo("GET", "/api/v1/project/{id}/search");
    QCOMPARE(searches.size(), 1);
    QCOMPARE(searches.first().queryValue("q"), QStringLiteral("deploy"));
    QCOMPARE(searches.first().queryValue("limit"), QStringLiteral("20"));
    // A secret found by the search shows masked.
    await(cubit.search("demo-project", "credentials"));
    // This note's preview is not secret, so it shows as it is. The next search uses a part of the
    // secret itself as the query and checks that no hit echoes the full value.
    QVERIFY2(
        titles(cubit.state()).contains("NOTE:Database credentials:postgres://app@db.demo.local:5432/app"),
        qPrintable(titles(cubit.state()).join(" | ")));
    await(cubit.search("demo-project", "s3cr3t"));
    for (const QString& hit : titles(cubit.state()))
        QVERIFY2(!hit.contains("s3cr3t-demo-pass"), qPrintable(hit));
    // The tasks of a project's task plans are found too, so a TASK hit can open Tasks.
    ProjectStore& store = ProjectStore::of(s);
    store.addProject(QStringLiteral("Atlas"), QStringLiteral("p-atlas"));
    const QString plan = QString::fromStdString(
        store.addTaskPlan(QStringLiteral("p-atlas"), QStringLiteral("Add a CSV export"))["taskPlanId"]
            .get<std::string>());
    taskPlanDemo::fillForReview(store, plan);
    await(cubit.search("p-atlas", "geocoder"));
    // The hit is titled by the task, and its preview carries the request text of the plan that
    // holds it.
    QVERIFY2(titles(cubit.state()).contains("TASK:Retry geocoder calls with backoff:Add a CSV export"),
             qPrintable(titles(cubit.state()).join(" | ")));
    // An HTTP 500 from the project endpoint ends in the same error state as the exception thrown
    // by the fake.
    s.script("GET", "/api/v1/project/{id}/search", StandinReply::json(500, "{}"));
    await(cubit.search("demo-project", "deploy"));
    QVERIFY(std::holds_alternative<ProjectSearchError>(cubit.state()));
}

void TstProjectSearch::overlayClosesBeforeHandingOverAHit() {
    TestEnv env;
    FakeSources fake;
    fake.projectHits = {ProjectSearchResult("TASK", "Write the runbook", std::nullopt, std::nullopt)};
    QWidget window;
    window.resize(900, 700);
    window.show();
    int selected = 0;
    bool overlayGoneFirst = false;
    // The callback captures `sheet` by reference and reads it later, when a hit is chosen; by then
    // the assignment from this call is done.
    QPointer<OverlaySheet> sheet = showProjectSearchOverlay(
        &window, "p1",
        [&](const ProjectSearchResult& hit) {
            ++selected;
            // Hidden or already destroyed both count as closed, since the sheet may be deleted
            // after the callback. The QPointer turns null on deletion, which the wait further down
            // relies on.
            overlayGoneFirst = !sheet || !sheet->isVisible();
            QCOMPARE(hit.title, QStringLiteral("Write the runbook"));
        },
        fake.sources());
    QVERIFY(sheet);
    QVERIFY(sheet->content()->width() <= 700);
    auto* panel = qobject_cast<ProjectSearchPanel*>(sheet->content());
    await(panel->holder()->search("p1", "runbook"));
    panel->chooseShown(0);
    QCOMPARE(selected, 1);
    QVERIFY(overlayGoneFirst);
    QTRY_VERIFY(!sheet);
    // Escape closes another one without a hit.
    QPointer<OverlaySheet> second = showProjectSearchOverlay(
        &window, "p1", [&](const ProjectSearchResult&) { ++selected; }, fake.sources());
    QTest::keyClick(second.data(), Qt::Key_Escape);
    QTRY_VERIFY(!second);
    // So does a click on the scrim.
    QPointer<OverlaySheet> third = showProjectSearchOverlay(
        &window, "p1", [&](const ProjectSearchResult&) { ++selected; }, fake.sources());
    QTest::mouseClick(third.data(), Qt::LeftButton, {}, QPoint(5, 5));
    QTRY_VERIFY(!third);
    // Still 1 from the chosen hit: neither Escape nor the scrim click ran a callback.
    QCOMPARE(selected, 1);
}

void TstProjectSearch::panelIsOneSurface_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// Under the window's theme the chip row and the hit list lie on the dialog's own colour: no
// band of another colour between the chips and the hits.
void TstProjectSearch::panelIsOneSurface() {
    QFETCH(bool, dark);
    TestEnv env;
    AppliedTheme::instance().apply(AppTheme::build(dark, 900));
    FakeSources fake;
    fake.projectHits = {ProjectSearchResult("TASK", "Write the runbook", std::nullopt, std::nullopt)};
    ProjectSearchPanel panel("p1", fake.sources());
    panel.resize(700, 600);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    await(panel.holder()->search("p1", "runbook"));
    const QImage shot = panel.grab().toImage();
    const QColor surface = AppTheme::panelBg(dark);
    // Two sample points come from this row's geometry, the third from the fixed 700 by 600 size:
    // with one hit, (350, 560) near the bottom is empty list area.
    const QRect chips = panel.chips()->geometry();
    // Right of the last chip, just under the chip row, and far below the only hit.
    for (const QPoint at : {QPoint(chips.right() - 8, chips.center().y()),
                            QPoint(chips.right() - 8, chips.bottom() + 4), QPoint(350, 560)})
        QCOMPARE(shot.pixelColor(at).rgb(), surface.rgb());
}

KS_TEST_MAIN(TstProjectSearch)
} // namespace KS_TEST_UNIT

#include "tst_project_search.moc"
