#include "api/backend_session.h"
#include "api/project_api.h"
#include "project_state/project_indexing_cubit.h"
#include "routes/project_store.h"
#include "shared/clock.h"
#include "support/test_env.h"

#include <QTest>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {
// The phase's integer value indexes the name array, so the array has to keep the enum's order. In
// "%3%" the last sign is literal: percent 10 prints as "10%". An unset eta prints as "-", which
// keeps it distinct from an eta of 0.
QString describe(const IndexingState& s) {
    static const char* const phases[] = {"hidden", "preparing", "built", "failed"};
    return QStringLiteral("%1 '%2' %3% eta=%4 %5/%6")
        .arg(QLatin1String(phases[int(s.phase)]), s.projectName)
        .arg(s.percent)
        .arg(s.etaSeconds ? QString::number(*s.etaSeconds) : QStringLiteral("-"))
        .arg(s.filesDone)
        .arg(s.filesTotal);
}

struct Fixture {
    TestEnv env;
    BackendStandin& standin = env.standin();
    // Not owned: the pointer is valid until the destructor installs another clock instance.
    VirtualClock* clock = nullptr;
    ProjectIndexingCubit cubit{env.backend()};
    QStringList states;
    int polls = 0;

    // The members are built before this body runs, so the cubit already exists when the virtual
    // clock is installed. Polling starts later, when a test selects or links a project, and
    // therefore runs on the virtual clock.
    Fixture() {
        auto owned = std::make_unique<VirtualClock>();
        clock = owned.get();
        Clock::setInstance(std::move(owned));
        env.backend().setToken(QStringLiteral("tok"));
        ProjectStore::of(standin).addProject(QStringLiteral("Kite"), QStringLiteral("p1"));
        // Connected after construction, so the list starts with the first change and not with the
        // initial state.
        QObject::connect(&cubit, &CubitBase::stateChanged, &cubit,
                         [this] { states << describe(cubit.state()); });
    }
    // Puts real time back for the next test; the virtual clock goes with the swap.
    ~Fixture() { Clock::setInstance(std::make_unique<SystemClock>()); }
    int statusReads() const {
        return int(standin.requestsTo("GET", QStringLiteral("/api/v1/project/{id}/index-status")).size());
    }
    // The next poll and its answer.
    void nextPoll() {
        // Read before the clock moves, so the check below asks for one more request than before,
        // whatever the number was.
        const int before = statusReads();
        clock->advance(ProjectIndexingCubit::kPollMs);
        QTRY_COMPARE(statusReads(), before + 1);
        // The request being counted does not mean its answer has been handled; this gives pending
        // events a turn.
        QCoreApplication::processEvents();
    }
    // Queues a reply for a single request. The trailing 1 is the use count; linkGrace leaves it
    // out so that one reply serves five polls.
    void answer(const char* body, int status = 200) {
        standin.script("GET", "/api/v1/project/{id}/index-status", StandinReply::json(status, body), 1);
    }
};
} // namespace

class TstProjectIndexing : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The value -1 stands for "no estimate". Remainders are cut, not rounded: 150 s is 2 min 30 s
    // and gives "~2m left", and 3725 s is 1 h 2 min 5 s and gives "~1h 2m left".
    void etaLabel_data() {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("label");
        QTest::newRow("none") << qint64(-1) << "";
        QTest::newRow("zero") << qint64(0) << "";
        QTest::newRow("seconds") << qint64(45) << "~45s left";
        QTest::newRow("a minute") << qint64(60) << "~1m left";
        QTest::newRow("minutes") << qint64(150) << "~2m left";
        QTest::newRow("an hour") << qint64(3600) << "~1h 0m left";
        QTest::newRow("hours") << qint64(3725) << "~1h 2m left";
    }
    void etaLabel() {
        QFETCH(qint64, seconds);
        IndexingState s;
        if (seconds >= 0)
            s.etaSeconds = seconds;
        QTEST(s.etaLabel(), "label");
    }

    // Selecting a project whose index is idle settles at once and polls no more.
    void idleIndexSettlesAtOnce() {
        Fixture f;
        f.answer(R"j({"indexing": false, "status": "FRESH", "projectName": "Kite (server)"})j");
        f.cubit.onProjectSelected("p1", "Kite");
        // The hidden state comes from the selection itself, before the answer. The name in the
        // answer then replaces the one passed in.
        QTRY_COMPARE(f.states,
                     (QStringList{"hidden '' -1% eta=- 0/0", "built 'Kite (server)' -1% eta=- 0/0"}));
        // Ten intervals pass, yet the count stays at the single read made on selection.
        f.clock->advance(10 * ProjectIndexingCubit::kPollMs);
        QCoreApplication::processEvents();
        QCOMPARE(f.statusReads(), 1);
        // The same project again only takes the name.
        f.cubit.onProjectSelected("p1", "Kite 2");
        QCOMPARE(f.states.size(), 2);
    }

    void indexingProgressThenFailure() {
        Fixture f;
        f.answer(
            R"({"indexing": true, "progress": {"percent": 10.7, "etaSeconds": 90, "filesDone": 4, "filesTotal": 40}})");
        f.cubit.onProjectSelected("p1", "Kite");
        // Waits until the first answer has been shown, so that the next one queued belongs to the
        // next poll.
        QTRY_COMPARE(f.states.size(), 2);
        f.answer(
            R"({"indexing": true, "progress": {"percent": 10, "etaSeconds": 90, "filesDone": 4, "filesTotal": 41}})");
        // 10.7 was cut to 10, so the new percent of 10 is no change either.
        f.nextPoll(); // only the total changed: nothing shown
        // Numbers too large for their fields count as absent, as a text does.
        f.answer(
            R"({"indexing": true, "progress": {"percent": 1e300, "etaSeconds": -1e300, "filesDone": 7, "filesTotal": 18446744073709551615}})");
        // 18446744073709551615 is 2^64 - 1. The percent falls back to -1, the eta to unset and the
        // total to 0, while the valid filesDone of 7 still gets through.
        f.nextPoll();
        f.answer(R"({"indexing": true, "progress": {"percent": "x"}})");
        f.nextPoll();
        f.answer(R"({"indexing": false, "status": "ERROR"})");
        f.nextPoll();
        // The last answer is read by the holder a moment after the stand-in sent it.
        QTRY_COMPARE(f.states,
                     (QStringList{"hidden '' -1% eta=- 0/0", "preparing 'Kite' 10% eta=90 4/40",
                                  "preparing 'Kite' -1% eta=- 7/0", "preparing 'Kite' -1% eta=- 0/0",
                                  "failed 'Kite' -1% eta=- 0/0"}));
        // Failure ends the polling: one read on selection plus four polls makes 5, and it stays
        // there.
        f.clock->advance(10 * ProjectIndexingCubit::kPollMs);
        QCoreApplication::processEvents();
        QCOMPARE(f.statusReads(), 5);
    }

    // After a link, four idle polls keep the preparation shown; a 500 counts as no answer.
    void linkGrace() {
        Fixture f;
        f.standin.script("GET", "/api/v1/project/{id}/index-status", StandinReply::json(500, "{}"));
        // Linking starts in the preparing phase, where selecting starts hidden. The first read
        // follows at once, so four more polls bring the total to 5, and the fifth unanswered read
        // hides the display.
        f.cubit.onProjectLinked("p1", "Kite");
        QTRY_COMPARE(f.statusReads(), 1);
        for (int i = 0; i < 4; ++i)
            f.nextPoll();
        QTRY_COMPARE(f.states,
                     (QStringList{"preparing 'Kite' -1% eta=- 0/0", "hidden 'Kite' -1% eta=- 0/0"}));
        f.clock->advance(10 * ProjectIndexingCubit::kPollMs);
        QCoreApplication::processEvents();
        QCOMPARE(f.statusReads(), 5);
    }

    // The stand-in's own indexing round after a re-index request, to the end.
    void standinRound() {
        Fixture f;
        // Nothing is scripted here; the project store answers by itself. Each poll moves it on by
        // 10 of 40 files and takes 30 s off the eta, so the fourth poll after the first read
        // reports the end.
        ProjectStore::of(f.standin).startIndexing("p1");
        f.cubit.onProjectLinked("p1", "Kite");
        QTRY_COMPARE(f.states.size(), 2);
        for (int i = 0; i < 4; ++i)
            f.nextPoll();
        // The last answer is read by the holder a moment after the stand-in sent it.
        QTRY_COMPARE(f.states,
                     (QStringList{"preparing 'Kite' -1% eta=- 0/0", "preparing 'Kite' 0% eta=120 0/40",
                                  "preparing 'Kite' 25% eta=90 10/40", "preparing 'Kite' 50% eta=60 20/40",
                                  "preparing 'Kite' 75% eta=30 30/40", "built 'Kite' -1% eta=- 0/0"}));
    }

    // Answers for a project no longer followed, or after closing, are dropped.
    void staleAnswersDropped() {
        Fixture f;
        f.standin.script("GET", "/api/v1/project/p1/index-status",
                         StandinReply::json(200, R"({"indexing": false, "status": "FRESH"})"), 1);
        f.cubit.onProjectSelected("p1", "Kite");
        // Selected before the answer for p1 can be handled. That answer says FRESH and would show
        // up as a "built" line if it were taken.
        f.cubit.onProjectSelected("p2", "Owl");
        QTRY_COMPARE(f.states.size(), 3);
        // One more round trip after both answers were sent.
        await(f.env.backend().client<ProjectApi>().getIndexStatus("p1"));
        // Closing adds no state, and neither does the interval that passes after it: the list
        // still holds the three hidden lines.
        f.cubit.closeIndexing();
        f.clock->advance(ProjectIndexingCubit::kPollMs);
        QCOMPARE(f.states, (QStringList{"hidden '' -1% eta=- 0/0", "hidden '' -1% eta=- 0/0",
                                        "hidden 'Owl' -1% eta=- 0/0"}));
    }
};

KS_TEST_GUILESS_MAIN(TstProjectIndexing)
} // namespace KS_TEST_UNIT

#include "tst_project_indexing.moc"
