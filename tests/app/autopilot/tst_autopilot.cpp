#include "api/backend_session.h"
#include "api/project_api.h"
#include "autopilot/architecture_approve_button.h"
#include "autopilot/autopilot_panel.h"
#include "autopilot/autopilot_v2_panel.h"
#include "autopilot/busy_button.h"
#include "autopilot/ceo_approval_banner.h"
#include "autopilot/ceo_awaiting_view.h"
#include "autopilot/ceo_blocked_view.h"
#include "autopilot/ceo_idle_view.h"
#include "autopilot/ceo_log_tile.h"
#include "autopilot/ceo_reject_sheet.h"
#include "autopilot/ceo_running_view.h"
#include "autopilot/north_star_tab.h"
#include "autopilot_state/autopilot_v2_cubit.h"
#include "autopilot_state/ceo_commands.h"
#include "autopilot_state/north_star_reading.h"
#include "project_state/project_cubit.h"
#include "routes/autopilot_machines.h"
#include "routes/project_store.h"
#include "shared/clock.h"
#include "support/test_env.h"
#include "theme/app_theme.h"
#include "timeline/timeline_tab.h"
#include "ui/not_ready_dialog.h"
#include "ui/snack.h"
#include "ui/start_autopilot_button.h"

#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <cmath>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {

// The route pattern with {id} left literal: the backend's request log is looked up by pattern, not
// by the filled-in path.
const QString kCeoStatus = QStringLiteral("/api/v1/projects/{id}/ceo/status");

// Moves time by hand for the test's own services; the system clock comes back afterwards.
class VirtualTime {
public:
    // Declare it after the environment and before the panel under test: the panel's timers are
    // then made on this clock, and the panel is destroyed before the clock is taken away.
    VirtualTime() {
        auto clock = std::make_unique<VirtualClock>();
        // The raw pointer has to be taken before the move, because afterwards the unique_ptr is
        // empty and Clock owns the object.
        m_clock = clock.get();
        Clock::setInstance(std::move(clock));
    }
    ~VirtualTime() { Clock::setInstance(nullptr); }
    VirtualClock* operator->() { return m_clock; }

private:
    // Not owned: Clock holds the object, so this pointer is good only until the destructor resets
    // the instance.
    VirtualClock* m_clock;
};

// Builds a loaded state by hand, so a test can emit it from the cubit without any request. An
// empty optional stands for a project that has no autopilot status at all.
ProjectDetailLoaded detail(const QString& id, std::optional<AutopilotState> status) {
    ProjectDetailLoaded d;
    d.project.projectId = id;
    d.project.name = QStringLiteral("Atlas");
    d.autopilotStatus = std::move(status);
    return d;
}

// A project at the stand-in whose classic autopilot the test drives.
struct Fixture {
    TestEnv env;
    // Must stay below env: it is built from env's backend and has to be destroyed before it.
    ProjectCubit projects{env.backend()};
    QString id = QStringLiteral("p1");

    // The project is stored under the same id that the helpers below use as their key; a different
    // id would leave setStatus and step working on another project.
    Fixture() {
        env.backend().setToken(QStringLiteral("tok"));
        ProjectStore::of(env.standin()).addProject(QStringLiteral("Atlas"), id);
    }
    ProjectStore& store() { return ProjectStore::of(env.standin()); }
    // Changes only what the backend will answer next. A panel on screen keeps its old view until a
    // poll or refreshDetailSilent reads the status again.
    void setStatus(const char* json) { store().autopilot[id] = Json::parse(json); }
    // A running total over the life of the environment, so tests note it first and compare the
    // difference.
    int statusReads() { return int(env.standin().requestsTo("GET", kCeoStatus).size()); }
    // Waits until the detail has been loaded. Callers then take ProjectDetailLoaded out of the
    // state with std::get, which throws if the load ended in any other state.
    void open() { await(projects.selectProject(id)); }
    // Opens the project and shows its panel in `window`, both at `size`.
    AutopilotPanel* showPanel(QWidget& window, QSize size) {
        // The panel needs the loaded project record, so the project is opened before the panel is
        // built.
        open();
        window.resize(size);
        // The window owns the panel. Callers declare the window after the Fixture, so the panel
        // goes while the cubit it points to still exists. It is made before window.show(), which
        // then shows it too; a child added to a visible window needs its own show().
        auto* panel = new AutopilotPanel(&projects, std::get<ProjectDetailLoaded>(projects.state()).project,
                                         false, &window);
        panel->resize(size);
        window.show();
        return panel;
    }
    // Moves the backend's state machine on by one step. As with setStatus, the panel learns of it
    // only when it reads again.
    void step() { AutopilotMachines::of(env.standin()).step(env.standin(), id); }
    // The path is the part after "ceo/", for instance "reject" or "setup-env/approve". With no
    // such request yet the result is a null Json, so a test can wait for is_object() to see the
    // request arrive.
    Json lastBody(const char* path) {
        const auto requests = env.standin().requestsTo("POST", QStringLiteral("/api/v1/projects/{id}/ceo/") +
                                                                   QLatin1String(path));
        return requests.isEmpty() ? Json() : Json::parse(requests.last().body.toStdString());
    }
};

} // namespace

// Qt Test calls each slot once, or once per row when a slot of the same name ending in _data
// supplies rows; the QFETCH names must match the column names there. As the class has Q_OBJECT in
// a .cpp file, the .moc include at the end is required.
class TstAutopilot : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Which view and which poll period each status of the classic loop gets.
    void statusToView_data() {
        // A period of 0 in the table means that nothing polls: the code under test returns an
        // empty optional there, which the test turns into 0 with value_or.
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("view");
        QTest::addColumn<int>("period");
        using V = AutopilotPanel::View;
        // The null string, unlike an empty one, selects a project with no status. It has to behave
        // just like "idle".
        QTest::newRow("none") << QString() << int(V::Idle) << 30'000;
        QTest::newRow("idle") << "idle" << int(V::Idle) << 30'000;
        // A status word the client does not know falls back to the idle view and its slow poll,
        // rather than to an error or to no polling.
        QTest::newRow("unknown counts as idle") << "paused" << int(V::Idle) << 30'000;
        QTest::newRow("running") << "running" << int(V::Running) << 10'000;
        QTest::newRow("executing") << "executing" << int(V::Running) << 10'000;
        QTest::newRow("awaiting") << "awaiting_approval" << int(V::AwaitingApproval) << 10'000;
        QTest::newRow("blocked") << "blocked" << int(V::Blocked) << 10'000;
        QTest::newRow("completed") << "completed" << int(V::Completed) << 0;
        QTest::newRow("failed") << "failed" << int(V::Failed) << 0;
    }
    void statusToView() {
        QFETCH(QString, status);
        QFETCH(int, view);
        QFETCH(int, period);
        std::optional<AutopilotState> s;
        // The test is for null, not for empty, so that only the "none" row leaves the optional
        // unset.
        if (!status.isNull()) {
            s = AutopilotState{};
            s->status = status;
        }
        // First the two static mapping functions alone, then below the same expectations on a real
        // panel, so a failure tells a wrong mapping from a panel that does not apply it.
        QCOMPARE(int(AutopilotPanel::viewFor(s)), view);
        QCOMPARE(AutopilotPanel::periodFor(s).value_or(0), period);

        TestEnv env;
        ProjectCubit projects(env.backend());
        AutopilotPanel panel(&projects, detail(QStringLiteral("p1"), s).project, false);
        // The cubit has not loaded anything yet and the constructor gets only the project, so the
        // panel starts with the spinner whatever the row's status is.
        QCOMPARE(panel.view(), AutopilotPanel::View::Spinner);
        // Emitting the state directly keeps the backend out of it: the panel must react to the
        // cubit's signal alone.
        projects.emitState(detail(QStringLiteral("p1"), s));
        QCOMPARE(int(panel.view()), view);
        QCOMPARE(panel.pollPeriodMs().value_or(0), period);
        // The banner exists only while an approval is awaited; in the other views the pointer is
        // null.
        QCOMPARE(panel.banner() != nullptr, view == int(AutopilotPanel::View::AwaitingApproval));
        // Loading leaves only a spinner and the poll as it was.
        projects.emitState(ProjectDetailLoading{QStringLiteral("p1")});
        QCOMPARE(panel.view(), AutopilotPanel::View::Spinner);
        QCOMPARE(panel.pollPeriodMs().value_or(0), period);
    }

    // A failure or block reason of several lines shows whole in its box, as do the set-up
    // card's lines, at a narrow and a wide panel: each wrapped label gets the height its width
    // needs.
    void wrappedTextsShowWhole_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("width");
        // Long enough to need several lines even in the wide panel. It is pasted into JSON as it
        // stands, so it must not contain quotes or backslashes.
        const QString reason =
            QStringLiteral("The group chat on the architecture topic ended without an answer from the "
                           "planner agent after three attempts; the last error was a time-out while the "
                           "repository was being indexed, and the loop stopped so that nothing is lost.");
        const QString failed = QStringLiteral(R"({"status":"failed","failureReason":"%1"})").arg(reason);
        // The one installable is long as well, so the set-up card has a wrapping line of its own
        // besides the reason.
        const QString blocked =
            QStringLiteral(R"({"status":"blocked","blockKind":"env_setup","blockReason":"%1",)"
                           R"("pendingEnvSetup":{"installables":["Node.js 20 LTS with npm and the build )"
                           R"(tools it needs to compile native modules on this host"],"etaMinutes":4}})")
                .arg(reason);
        QTest::newRow("failed, narrow") << failed << 520;
        QTest::newRow("failed, wide") << failed << 1200;
        QTest::newRow("host set-up, narrow") << blocked << 520;
        QTest::newRow("host set-up, wide") << blocked << 1200;
    }
    void wrappedTextsShowWhole() {
        QFETCH(QString, status);
        QFETCH(int, width);
        TestEnv env;
        ProjectCubit projects(env.backend());
        const auto s = AutopilotState::fromJson(Json::parse(status.toStdString()));
        AutopilotPanel panel(&projects, detail(QStringLiteral("p1"), s).project, false);
        // The size is fixed before the view exists, so the labels are first laid out at the width
        // the row asks for.
        panel.resize(width, 760);
        panel.show();
        projects.emitState(detail(QStringLiteral("p1"), s));
        QVERIFY(panel.currentView());
        // The view shows on the next pass of the event loop, as a user would see it.
        QTRY_VERIFY(panel.currentView()->isVisible());
        QList<QLabel*> wrapped;
        // Collects only labels that can wrap, have text and are not hidden inside the panel; the
        // others would say nothing about cut-off lines.
        for (QLabel* label : panel.currentView()->findChildren<QLabel*>()) {
            if (label->wordWrap() && !label->text().isEmpty() && label->isVisibleTo(&panel))
                wrapped << label;
        }
        // Without this lower bound an empty list would let the loop below pass having checked
        // nothing. A blocked view must have at least three such labels, a failed one at least one.
        QVERIFY(wrapped.size() >= (s.isBlocked() ? 3 : 1));
        for (QLabel* label : std::as_const(wrapped)) {
            // heightForWidth gives the height the wrapped text needs at the label's present width,
            // so a smaller height means cut-off lines. Layouts settle over several passes of the
            // event loop, hence the retry, and a width of 0 means the label has not been laid out
            // yet.
            QTRY_VERIFY2(label->width() > 0 && label->height() >= label->heightForWidth(label->width()),
                         qPrintable(label->text().left(40) + QStringLiteral(": %1 px high, needs %2 at %3 px")
                                                                 .arg(label->height())
                                                                 .arg(label->heightForWidth(label->width()))
                                                                 .arg(label->width())));
        }
    }

    // Idle polls every 30 s, running every 10 s; going on to awaiting approval keeps the
    // running timer's phase; once completed nothing polls.
    void pollCadence() {
        Fixture f;
        // In place before the panel is built, so its poll timer counts virtual time: nothing falls
        // due between two calls of advance, however slow the machine is.
        VirtualTime time;
        f.setStatus("{\"status\":\"idle\"}");
        f.open();
        AutopilotPanel panel(&f.projects, std::get<ProjectDetailLoaded>(f.projects.state()).project, false);
        panel.show(); // it polls while it is seen
        QCOMPARE(panel.pollPeriodMs(), std::optional<int>(30'000));
        // Opening the project has already read the status, so the count does not start at zero.
        const int before = f.statusReads();
        // One second short of the 30 s period. The short real wait gives a request sent too early
        // the time to reach the backend; without it the count could be compared before the request
        // got there.
        time->advance(29'000);
        QTest::qWait(50);
        QCOMPARE(f.statusReads(), before);
        // The tick's read is applied before the test's own: applied later, its answer would
        // overwrite the newer one.
        QSignalSpy ticked(&f.projects, &CubitBase::stateChanged);
        // 29 s + 1 s makes the full 30 s, so exactly one poll falls due.
        time->advance(1'000);
        QTRY_COMPARE(f.statusReads(), before + 1);
        QTRY_VERIFY(ticked.count() >= 1);

        f.setStatus("{\"status\":\"running\",\"iterationNumber\":1}");
        // This refresh is a status read too and is counted like a poll; the counts below allow for
        // it.
        await(f.projects.refreshDetailSilent(f.id));
        QCOMPARE(panel.view(), AutopilotPanel::View::Running);
        QCOMPARE(panel.pollPeriodMs(), std::optional<int>(10'000));
        // Noted after the refresh that made the panel switch to running, so only what follows is
        // counted.
        const int running = f.statusReads();
        // 6 s into the 10 s period: no tick yet, but the timer has a phase that the next change of
        // view must not reset.
        time->advance(6'000);
        f.setStatus("{\"status\":\"awaiting_approval\",\"iterationNumber\":1}");
        await(f.projects.refreshDetailSilent(f.id));
        QCOMPARE(panel.view(), AutopilotPanel::View::AwaitingApproval);
        // 4 s more completes the running timer's period: no restart at the change.
        QSignalSpy tickedAgain(&f.projects, &CubitBase::stateChanged);
        time->advance(4'000);
        // Two more reads: the test's own refresh after 6 s and the tick at 6 + 4 = 10 s. A timer
        // restarted at the change would stand at only 4 s and the count would stop at running + 1.
        QTRY_COMPARE(f.statusReads(), running + 2);
        QTRY_VERIFY(tickedAgain.count() >= 1);

        f.setStatus("{\"status\":\"completed\",\"iterationNumber\":1}");
        await(f.projects.refreshDetailSilent(f.id));
        QCOMPARE(panel.view(), AutopilotPanel::View::Completed);
        QVERIFY(!panel.pollPeriodMs());
        const int done = f.statusReads();
        // Twelve times the 10 s period of the live views, so a timer left running would show up in
        // the count.
        time->advance(120'000);
        QTest::qWait(50);
        QCOMPARE(f.statusReads(), done);
    }

    // A refused start opens "Project Not Ready": the backend's issues as rows for a 422, none
    // for an HTML error page.
    void refusedStart_data() {
        // A flag picks how the refusal is produced; the issues column is both what the backend is
        // told to list and what the dialog must show.
        QTest::addColumn<bool>("html");
        QTest::addColumn<QStringList>("issues");
        QTest::newRow("422 with issues") << false << QStringList{"Write the vision", "Add a milestone"};
        QTest::newRow("500 with HTML") << true << QStringList{};
    }
    void refusedStart() {
        QFETCH(bool, html);
        QFETCH(QStringList, issues);
        Fixture f;
        // The HTML row replaces the backend's answer with a scripted one. The other row leaves the
        // request to the state machine, which refuses by itself once its scenario has issues to
        // report.
        if (html)
            f.env.standin().script("POST", QStringLiteral("/api/v1/projects/{id}/ceo/start"),
                                   StandinReply::text(500, "<html><body>Bad gateway</body></html>"));
        else
            AutopilotMachines::of(f.env.standin()).scenarios[f.id].notReadyIssues = issues;
        QWidget window;
        auto* panel = f.showPanel(window, {800, 700});
        auto* idle = qobject_cast<CeoIdleView*>(panel->currentView());
        // The store was given no status for this project, so the idle view with its start button
        // is expected. A failed cast stops the test here instead of dereferencing null.
        QVERIFY(idle);
        QTest::mouseClick(idle->startButton(), Qt::LeftButton);
        // Checked right after the click with no event loop in between: the button must be disabled
        // within the click itself, or a fast second press could start twice.
        QVERIFY(!idle->startButton()->isEnabled());
        // The dialog opens only when the answer has arrived and is a child of the window, which is
        // why it can be found there.
        QTRY_VERIFY(window.findChild<NotReadyDialog*>());
        auto* dialog = window.findChild<NotReadyDialog*>();
        QCOMPARE(dialog->issues(), issues);
        // One label per issue, found by object name. For the HTML page this must be zero: its
        // markup must not turn up as a row.
        QCOMPARE(dialog->findChildren<QLabel*>(QStringLiteral("notReadyIssue")).size(), issues.size());
        // The panel's form: a closing line on where to complete the steps, and "Got it".
        QCOMPARE(dialog->actionText(), QStringLiteral("Got it"));
        QVERIFY(dialog->findChild<QLabel*>(QStringLiteral("notReadyClosing"))->isVisibleTo(dialog));
        // Still one request after the refusal, so the panel does not try the start again by
        // itself.
        QCOMPARE(f.env.standin().requestsTo("POST", QStringLiteral("/api/v1/projects/{id}/ceo/start")).size(),
                 1);
        // The same view object is asked again: a refusal gives the button back without rebuilding
        // the view.
        QTRY_VERIFY(idle->startButton()->isEnabled());
        QCOMPARE(panel->view(), AutopilotPanel::View::Idle);
        dialog->accept();
    }

    // The reject sheet: prefilled with the last notes, at most 200 characters, trimmed notes
    // sent (empty ones as ""), with the iteration the sheet was opened for.
    void rejectSheet_data() {
        // A null "previous" leaves the field out of the status, and an empty "typed" leaves the
        // prefilled text alone.
        QTest::addColumn<QString>("previous");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("sent");
        QTest::newRow("prefill trimmed") << "  More on scaling  " << QString() << "More on scaling";
        QTest::newRow("empty") << QString() << QString() << "";
        QTest::newRow("typed and trimmed") << QString() << "  Split the gateway "
                                           << "Split the gateway";
    }
    void rejectSheet() {
        QFETCH(QString, previous);
        QFETCH(QString, typed);
        QFETCH(QString, sent);
        Fixture f;
        Json state = Json::parse(
            "{\"status\":\"awaiting_approval\",\"iterationNumber\":2,\"iterationSummary\":\"Two plans\"}");
        // Without earlier notes the key is absent from the JSON, not present with an empty value.
        if (!previous.isNull())
            state["lastRejectionNotes"] = previous.toStdString();
        // Stored before showPanel, because opening the project is the read that brings this status
        // to the panel.
        f.store().autopilot[f.id] = state;
        QWidget window;
        auto* panel = f.showPanel(window, {900, 700});
        auto* view = qobject_cast<CeoAwaitingView*>(panel->currentView());
        QVERIFY(view);
        QTest::mouseClick(view->rejectButton(), Qt::LeftButton);
        QTRY_VERIFY(window.findChild<CeoRejectSheet*>());
        auto* sheet = window.findChild<CeoRejectSheet*>();
        // The editor shows the earlier notes untouched, with the two spaces at each end; trimming
        // happens only on the way out, as the "sent" comparison shows.
        QCOMPARE(sheet->notesEdit()->toPlainText(), previous.isNull() ? QString() : previous);
        if (!typed.isEmpty())
            sheet->notesEdit()->setPlainText(typed);
        QTest::mouseClick(sheet->rejectButton(), Qt::LeftButton);
        // The click only starts the request. Until it arrives lastBody returns a null Json, which
        // is not an object.
        QTRY_VERIFY(f.lastBody("reject").is_object());
        const Json body = f.lastBody("reject");
        QCOMPARE(QString::fromStdString(body["notes"].get<std::string>()), sent);
        // The 2 comes from the status the view was showing when the sheet was opened.
        QCOMPARE(body["iterationNumber"].get<qint64>(), qint64(2));
        // Checks the order of the keys, not only their presence: sorted by name, "iterationNumber"
        // would come before "notes".
        QCOMPARE(QString::fromStdString(body.begin().key()), QStringLiteral("notes"));
    }

    void rejectSheetLimit() {
        TestEnv env;
        // A marker that differs from the empty string, since empty notes are a valid thing to
        // send. If it is still there at the end, the callback was never called.
        QString sent = QStringLiteral("unset");
        CeoRejectSheet sheet(3, QString(), {true, QStringLiteral("Notes / feedback (optional)"), QString()},
                             false, [&sent](QString notes) { sent = notes; });
        sheet.show();
        sheet.notesEdit()->setFocus();
        // Typed key by key, so each character passes the limit check; the 200th must still be
        // accepted.
        QTest::keyClicks(sheet.notesEdit(), QString(200, QLatin1Char('a')));
        QCOMPARE(sheet.notesEdit()->toPlainText().size(), 200);
        QCOMPARE(sheet.counterText(), QStringLiteral("200/200"));
        // The 201st character is dropped and the text before it stays as it was.
        QTest::keyClicks(sheet.notesEdit(), QStringLiteral("b"));
        QCOMPARE(sheet.notesEdit()->toPlainText(), QString(200, QLatin1Char('a')));
        // A paste past the limit is refused too.
        sheet.notesEdit()->setPlainText(QString(250, QLatin1Char('c')));
        // The old 200 letters remain: text that is too long is rejected as a whole, not cut to its
        // first 200 characters.
        QCOMPARE(sheet.notesEdit()->toPlainText(), QString(200, QLatin1Char('a')));
        QTest::mouseClick(sheet.cancelButton(), Qt::LeftButton);
        QCOMPARE(sent, QStringLiteral("unset"));
    }

    // The classic loop end to end against the stand-in's machine: a decision names the
    // iteration on screen, a second press while it runs sends nothing, a rejection goes
    // back to running, the set-up approval lists exactly what it installs.
    void classicRoad() {
        Fixture f;
        // Two iterations, the second of which first stops for a host set-up. One run thus passes
        // through start, approval, execution, block, set-up approval and completion.
        AutopilotMachines::of(f.env.standin()).scenarios[f.id].blockAtIteration = 2;
        AutopilotMachines::of(f.env.standin()).scenarios[f.id].iterations = 2;
        QWidget window;
        auto* panel = f.showPanel(window, {900, 800});
        QTest::mouseClick(qobject_cast<CeoIdleView*>(panel->currentView())->startButton(), Qt::LeftButton);
        QTRY_COMPARE(panel->view(), AutopilotPanel::View::Running);
        auto* running = qobject_cast<CeoRunningView*>(panel->currentView());
        QCOMPARE(running->title(), QStringLiteral("Iteration 1 in progress"));
        QCOMPARE(running->topicLine(), QStringLiteral("📋 Architecture"));
        QVERIFY(running->hasForceRetry());

        // From here on each step of the machine is followed by an awaited refresh; otherwise the
        // panel would show the change only at its next poll, up to 10 s of real time later.
        f.step();
        await(f.projects.refreshDetailSilent(f.id));
        QCOMPARE(panel->view(), AutopilotPanel::View::AwaitingApproval);
        QCOMPARE(panel->banner()->text(), QStringLiteral("⏸️ Autopilot Iteration 1 awaiting approval"));
        auto* awaiting = qobject_cast<CeoAwaitingView*>(panel->currentView());
        // The view and the banner both offer the approval. Pressing one must disable the other at
        // once, before any answer.
        QTest::mouseClick(awaiting->approveButton(), Qt::LeftButton);
        QVERIFY(!panel->banner()->approveButton()->isEnabled());
        // The button is already disabled, so this press must have no effect; the request count of
        // 1 below is the proof.
        QTest::mouseClick(panel->banner()->approveButton(), Qt::LeftButton);
        QTRY_COMPARE(panel->view(), AutopilotPanel::View::Running);
        QCOMPARE(
            f.env.standin().requestsTo("POST", QStringLiteral("/api/v1/projects/{id}/ceo/approve")).size(),
            1);
        QCOMPARE(f.lastBody("approve")["iterationNumber"].get<qint64>(), qint64(1));
        // Approved but not finished: the iteration is still number 1, now with its plans being
        // carried out, and the forced retry offered in the planning phase is gone.
        QCOMPARE(qobject_cast<CeoRunningView*>(panel->currentView())->title(),
                 QStringLiteral("Iteration 1 — executing plans"));
        QVERIFY(!qobject_cast<CeoRunningView*>(panel->currentView())->hasForceRetry());

        // The loop moved on while the user looked elsewhere: an approval of iteration 1 is
        // refused by the backend instead of approving iteration 2 unseen.
        f.step();
        f.step();
        // Sets the status directly, so that iteration 2 is certain to be the one awaiting approval
        // when the late decision on iteration 1 arrives.
        f.setStatus("{\"status\":\"awaiting_approval\",\"iterationNumber\":2}");
        // Goes through the command instead of a button, because no view would still offer
        // iteration 1. await passes the backend's refusal on as an exception.
        QVERIFY_THROWS_EXCEPTION(ApiException, await(CeoCommands::approveIteration(f.projects, f.id, 1)));

        // A host set-up: what is listed is what is approved.
        f.setStatus("{\"status\":\"running\",\"iterationNumber\":2}");
        // Iteration 2 is the one the scenario blocks, so this step ends in the set-up block and
        // not in an approval.
        f.step();
        await(f.projects.refreshDetailSilent(f.id));
        QCOMPARE(panel->view(), AutopilotPanel::View::Blocked);
        auto* blocked = qobject_cast<CeoBlockedView*>(panel->currentView());
        QCOMPARE(blocked->title(), QStringLiteral("Autopilot paused — host setup needed"));
        QCOMPARE(blocked->installables(), (QStringList{"Node.js 20 LTS", "Docker Engine 26"}));
        QTest::mouseClick(blocked->approveSetupButton()->button(), Qt::LeftButton);
        // Approving and retrying are alternatives, so starting one disables the other straight
        // away.
        QVERIFY(!blocked->retryButton()->button()->isEnabled());
        QTRY_COMPARE(panel->view(), AutopilotPanel::View::Running);
        const Json setup = f.lastBody("setup-env/approve");
        // The request carries the list itself, the same two entries in the same order as shown, so
        // the backend can tell what the user agreed to.
        QCOMPARE(setup["installables"], Json::parse("[\"Node.js 20 LTS\",\"Docker Engine 26\"]"));

        // The block comes once per run: with the set-up approved, the same iteration goes on to
        // its normal approval.
        f.step();
        await(f.projects.refreshDetailSilent(f.id));
        QCOMPARE(panel->view(), AutopilotPanel::View::AwaitingApproval);
        // The command is called directly because the buttons were covered with iteration 1.
        await(CeoCommands::approveIteration(f.projects, f.id, 2));
        // The scenario has only two iterations, so this step after the second approval completes
        // the run.
        f.step();
        await(f.projects.refreshDetailSilent(f.id));
        QCOMPARE(panel->view(), AutopilotPanel::View::Completed);
        QVERIFY(!panel->pollPeriodMs());
    }

    // An architecture approval under way lives through the refreshes that come while it runs:
    // the card, its busy form and the decision buttons stay, a second press sends nothing, and
    // a failure that arrives after several refreshes is shown and lets the user try again.
    void architectureApprovalOutlivesRefreshes() {
        Fixture f;
        // A status in which the view shows the architecture card next to the usual decision
        // buttons; the summary differs from the later one, so the refresh has something to change.
        f.setStatus(R"({"status":"awaiting_approval","iterationNumber":1,"spineFrozen":true,)"
                    R"("architectureDone":false,"iterationSummary":"Two plans"})");
        const QString approvePath = QStringLiteral("/api/v1/projects/{id}/ceo/architecture/approve");
        // The reply is kept open until releaseHeld(), which leaves the approval pending for as
        // long as the test needs. Its status of 500 turns it into a failure once it ends.
        f.env.standin().script("POST", approvePath,
                               StandinReply::stream({{0, R"({"message":"Architecture review is locked"})"}},
                                                    StandinReply::End::Hold, 500));
        QWidget window;
        auto* panel = f.showPanel(window, {900, 800});
        auto* view = qobject_cast<CeoAwaitingView*>(panel->currentView());
        QVERIFY(view);
        // A QPointer becomes null when its widget is deleted. A raw pointer could not tell a kept
        // card from a new one that happens to get the same address.
        QPointer<ArchitectureApproveButton> card = view->architectureCard();
        QVERIFY(card);
        QPointer<QPushButton> decide = view->approveButton();
        QPushButton* approve = card->approveButton()->button();
        QTest::mouseClick(approve, Qt::LeftButton);
        // Waits until the backend has the request, so the refreshes below really happen while it
        // is under way.
        QTRY_COMPARE(f.env.standin().requestsTo("POST", approvePath).size(), 1);
        QVERIFY(card->approveButton()->isBusy());

        // Refreshes while it runs, one of them with new activity and a new summary.
        f.store().addLog(f.id, QStringLiteral("CEO_REVIEW"), QStringLiteral("Reviewed the plans"));
        f.setStatus(R"({"status":"awaiting_approval","iterationNumber":1,"spineFrozen":true,)"
                    R"("architectureDone":false,"iterationSummary":"Three plans"})");
        await(f.projects.refreshDetailSilent(f.id));
        await(f.projects.refreshDetailSilent(f.id));
        // The view must be updated in place. If it were rebuilt, the pending approval would lose
        // the button that has to show its result.
        QCOMPARE(panel->currentView(), view);
        QCOMPARE(view->architectureCard(), card.data());
        QCOMPARE(view->approveButton(), decide.data());
        QVERIFY(card->approveButton()->isBusy());
        QVERIFY(!approve->isEnabled());
        // A press on the disabled button; the request count is checked only after the release,
        // when a second request would have arrived.
        QTest::mouseClick(approve, Qt::LeftButton);
        // The tile for the new log entry shows that the refresh did reach the view, so the widgets
        // were kept although the content changed.
        QVERIFY(view->findChild<CeoLogTile*>());

        f.env.standin().releaseHeld();
        QTRY_VERIFY(!card->approveButton()->isBusy());
        // What failed, and the server's own words.
        QCOMPARE(Snack::lastText(),
                 QStringLiteral("Failed to approve architecture: Architecture review is locked"));
        QVERIFY(approve->isEnabled());
        // One request in all, so neither the second press nor the failure caused another.
        QCOMPARE(f.env.standin().requestsTo("POST", approvePath).size(), 1);

        // Approved: the card goes, the rest of the view stays.
        f.env.standin().clearScripts();
        // With the script gone the backend handles the approval itself, and the same button is
        // used for the second try.
        QTest::mouseClick(approve, Qt::LeftButton);
        // The pointer turning null means the card was deleted, not just hidden.
        QTRY_VERIFY(!card);
        QCOMPARE(panel->currentView(), view);
        QCOMPARE(view->approveButton(), decide.data());
    }

    // A set-up block offers "Approve setup & resume" whether or not it lists what to install,
    // and approves exactly what it lists; a block of any other kind offers only a retry.
    void blockedViewForms_data() {
        // The first two rows separate a missing proposal from an empty list: both give a set-up
        // that can be approved with nothing listed.
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("approvable");
        QTest::addColumn<QStringList>("installables");
        QTest::addColumn<QString>("retry");
        const QString setup = QStringLiteral("Autopilot paused — host setup needed");
        QTest::newRow("set-up without a proposal")
            << R"({"status":"blocked","blockKind":"env_setup","blockReason":"Docker is missing"})" << setup
            << true << QStringList{} << "I'll install it — Retry";
        QTest::newRow("set-up with an empty list")
            << R"({"status":"blocked","blockKind":"env_setup","pendingEnvSetup":{"installables":[]}})"
            << setup << true << QStringList{} << "I'll install it — Retry";
        QTest::newRow("set-up with a proposal")
            << R"({"status":"blocked","blockKind":"env_setup","pendingEnvSetup":{"installables":["Go 1.22"]}})"
            << setup << true << QStringList{"Go 1.22"} << "I'll install it — Retry";
        // No approval button for this kind, so the row ends after the checks of text and layout.
        QTest::newRow("another kind")
            << R"({"status":"blocked","blockKind":"decision"})"
            << "Autopilot paused — needs your input" << false << QStringList{} << "Retry Autopilot";
    }
    void blockedViewForms() {
        QFETCH(QString, status);
        QFETCH(QString, title);
        QFETCH(bool, approvable);
        QFETCH(QStringList, installables);
        QFETCH(QString, retry);
        Fixture f;
        f.store().autopilot[f.id] = Json::parse(status.toStdString());
        QWidget window;
        auto* panel = f.showPanel(window, {900, 700});
        auto* blocked = qobject_cast<CeoBlockedView*>(panel->currentView());
        QVERIFY(blocked);
        QCOMPARE(blocked->title(), title);
        QCOMPARE(blocked->installables(), installables);
        // The card is left out altogether when there is nothing to list, so no empty box appears.
        QCOMPARE(blocked->findChild<QWidget*>(QStringLiteral("installCard")) != nullptr,
                 !installables.isEmpty());
        QCOMPARE(blocked->retryButton()->button()->text(), retry);
        QCOMPARE(blocked->approveSetupButton() != nullptr, approvable);
        // Every button shows whole, side by side or, in a narrow panel, wrapped.
        for (int width : {900, 340}) {
            // The panel is not in a layout of the window, so both have to be resized by hand.
            window.resize(width, 700);
            panel->resize(width, 700);
            for (BusyButton* button : {blocked->approveSetupButton(), blocked->retryButton()}) {
                // The approval button is null for a block that is not a set-up.
                if (!button)
                    continue;
                QPushButton* b = button->button();
                // A widget's geometry is given in its parent's coordinates, so it must lie inside
                // the parent's rectangle; a button pushed past the edge at 340 px fails here. The
                // retry leaves the layout time to wrap.
                QTRY_VERIFY2(b->isVisible() && b->parentWidget()->rect().contains(b->geometry()),
                             qPrintable(b->text() + QStringLiteral(" at %1 px").arg(width)));
            }
        }
        if (!approvable)
            return;
        QTest::mouseClick(blocked->approveSetupButton()->button(), Qt::LeftButton);
        QVERIFY(!blocked->retryButton()->button()->isEnabled());
        QTRY_COMPARE(panel->view(), AutopilotPanel::View::Running);
        // Started as an array so that an empty list is compared as [] and not as null: the request
        // must carry the key even when nothing is listed.
        Json sent = Json::array();
        for (const QString& item : installables)
            sent.push_back(item.toStdString());
        QCOMPARE(f.lastBody("setup-env/approve")["installables"], sent);
        QTRY_COMPARE(Snack::lastText(),
                     QStringLiteral("Installing toolchain — autopilot will resume when it's done."));
    }

    // One autopilot at a time: while one kind is under way a start of the other sends nothing
    // and says which one runs; once it has settled the other starts. The classic loop is
    // started from the timeline's empty state, the second generation from its panel.
    void oneAutopilotAtATime_data() {
        // An empty "refusal" means the start must go through. Both statuses are given in every
        // row, as the rule depends on the pair and not on the kind being started.
        QTest::addColumn<QString>("starting");
        QTest::addColumn<QString>("classic");
        QTest::addColumn<QString>("secondGeneration");
        QTest::addColumn<QString>("refusal");
        const QString v2Runs = QStringLiteral(
            "Autopilot V2 is running on this project. Stop it before starting the classic Autopilot.");
        const QString classicRuns = QStringLiteral("The classic Autopilot is running on this project. "
                                                   "Autopilot V2 can start once it has completed or failed.");
        QTest::newRow("classic while V2 runs") << "classic"
                                               << R"({"status":"idle"})"
                                               << R"({"status":"running","phase":"execute"})" << v2Runs;
        // A paused run is still under way: it could be resumed beside the other loop, so it blocks
        // the start just like a running one.
        QTest::newRow("classic while V2 is paused") << "classic"
                                                    << R"({"status":"idle"})"
                                                    << R"({"status":"paused"})" << v2Runs;
        // Stopped counts as settled, so it no longer holds back the classic loop.
        QTest::newRow("classic after V2 stopped") << "classic"
                                                  << R"({"status":"idle"})"
                                                  << R"({"status":"stopped"})" << QString();
        QTest::newRow("V2 while classic runs") << "v2"
                                               << R"({"status":"running","iterationNumber":1})"
                                               << R"({"status":"idle"})" << classicRuns;
        QTest::newRow("V2 while classic awaits approval")
            << "v2"
            << R"({"status":"awaiting_approval","iterationNumber":1})"
            << R"({"status":"idle"})" << classicRuns;
        QTest::newRow("V2 after classic completed") << "v2"
                                                    << R"({"status":"completed","iterationNumber":3})"
                                                    << R"({"status":"idle"})" << QString();
    }
    void oneAutopilotAtATime() {
        QFETCH(QString, starting);
        QFETCH(QString, classic);
        QFETCH(QString, secondGeneration);
        QFETCH(QString, refusal);
        Fixture f;
        // Both statuses are stored before the project is opened, so the first read already sees
        // the pair.
        f.store().autopilot[f.id] = Json::parse(classic.toStdString());
        f.store().autopilotV2[f.id] = Json::parse(secondGeneration.toStdString());
        f.open();
        QWidget window;
        window.resize(900, 700);
        window.show();
        QString path;
        if (starting == QLatin1String("classic")) {
            path = QStringLiteral("/api/v1/projects/{id}/ceo/start");
            // With no log entries the timeline shows its empty body, the only one this test takes
            // a start button from. The window is already visible, so the tab needs its own show()
            // below.
            auto* tab = new TimelineTab(
                &f.projects, std::get<ProjectDetailLoaded>(f.projects.state()).project, false, &window);
            tab->resize(window.size());
            tab->show();
            QCOMPARE(tab->body(), TimelineTab::Body::Empty);
            QVERIFY(tab->startButton());
            QTest::mouseClick(tab->startButton(), Qt::LeftButton);
            if (!refusal.isEmpty()) {
                QTRY_COMPARE(Snack::lastText(), refusal);
                // The button is fetched anew on each try and checked for null, so the test does
                // not depend on the tab keeping the same button object after the refusal.
                QTRY_VERIFY(tab->startButton() && tab->startButton()->isEnabled());
            }
        } else {
            path = QStringLiteral("/api/v1/projects/{id}/autopilot/v2/start");
            auto* panel = new AutopilotV2Panel(f.env.backend(), f.id, false, &window);
            // Grants desktop access, because otherwise the start would end at the access notice
            // and never reach the check for a running classic loop.
            panel->setDesktopAccess([] { return true; });
            panel->resize(window.size());
            panel->show();
            QTRY_COMPARE(panel->view(), AutopilotV2Panel::View::Idle);
            QTest::mouseClick(panel->startButton(), Qt::LeftButton);
            if (!refusal.isEmpty()) {
                QTRY_COMPARE(panel->messageText(), refusal);
                // Once the holder is no longer busy the start is over, so the count of zero below
                // cannot be spoilt by a request still to come.
                QTRY_VERIFY(!panel->holder()->state().busy);
                QCOMPARE(panel->view(), AutopilotV2Panel::View::Idle);
            }
        }
        // The accepted start has to be waited for. For a refused one the message was awaited
        // above, so zero can be checked at once.
        if (refusal.isEmpty())
            QTRY_COMPARE(f.env.standin().requestsTo("POST", path).size(), 1);
        else
            QCOMPARE(f.env.standin().requestsTo("POST", path).size(), 0);
    }

    // A failed status read keeps the last status on screen, marked stale, and reads again
    // later and later; it never falls back to the idle view of a live run.
    void v2StaleStatus() {
        TestEnv env;
        // Installed before the panel, so that the whole series of growing poll periods runs on
        // virtual time.
        VirtualTime time;
        env.backend().setToken(QStringLiteral("tok"));
        ProjectStore::of(env.standin()).addProject(QStringLiteral("Atlas"), QStringLiteral("p1"));
        ProjectStore::of(env.standin()).autopilotV2[QStringLiteral("p1")] = Json::parse(
            "{\"status\":\"running\",\"phase\":\"execute\",\"milestonesDone\":1,\"milestonesTotal\":3}");
        AutopilotV2Panel panel(env.backend(), QStringLiteral("p1"), false);
        panel.show(); // it polls while it is seen
        AutopilotV2Cubit* holder = panel.holder();
        QTRY_COMPARE(panel.view(), AutopilotV2Panel::View::Running);
        QCOMPARE(holder->pollPeriodMs(), 8'000);
        const QString path = QStringLiteral("/api/v1/projects/{id}/autopilot/v2/status");
        // The trailing 2 limits the script to the next two reads; the third gets the stored
        // running status again.
        env.standin().script("GET", path, StandinReply::text(500, "<html>down</html>"), 2);
        const int reads = int(env.standin().requestsTo("GET", path).size());
        // The first failing read. The period then doubles from 8 s to 16 s, and with the second
        // failure to 32 s.
        time->advance(8'000);
        QTRY_VERIFY(holder->state().stale);
        // The view stays on the last known status; only the note tells the user that it is old.
        QCOMPARE(panel.view(), AutopilotV2Panel::View::Running);
        QVERIFY(panel.showsStaleNote());
        QCOMPARE(holder->pollPeriodMs(), 16'000);
        time->advance(16'000);
        QTRY_COMPARE(int(env.standin().requestsTo("GET", path).size()), reads + 2);
        // The longer period is set when the failed answer has been handled, which is later than
        // the moment the request is counted. Advancing before that would still use the old timer.
        QTRY_COMPARE(holder->pollPeriodMs(), 32'000);
        // Third read, first good answer: the mark goes and the period returns to 8 s in one go
        // rather than halving step by step.
        time->advance(32'000);
        QTRY_VERIFY(!holder->state().stale);
        QCOMPARE(holder->pollPeriodMs(), 8'000);
        QVERIFY(!panel.showsStaleNote());
    }

    // A live run's status is read only while its panel is seen: hidden for a minute, nothing
    // is read; shown again, it reads once at once and then every 8 s.
    void v2PollsOnlyWhileSeen() {
        TestEnv env;
        VirtualTime time;
        env.backend().setToken(QStringLiteral("tok"));
        ProjectStore::of(env.standin()).addProject(QStringLiteral("Atlas"), QStringLiteral("p1"));
        ProjectStore::of(env.standin()).autopilotV2[QStringLiteral("p1")] =
            Json::parse("{\"status\":\"running\",\"phase\":\"execute\"}");
        const QString path = QStringLiteral("/api/v1/projects/{id}/autopilot/v2/status");
        auto reads = [&env, &path] { return int(env.standin().requestsTo("GET", path).size()); };
        // A read of the test's own: one a tick started before it would have gone out first.
        auto readsAfterOwn = [&env, &reads] {
            // Awaiting this direct read gives earlier requests time to be recorded; one is then
            // subtracted for the read itself. This takes the place of a fixed real-time wait.
            await(env.backend().client<ProjectApi>().getAutopilotV2Status(QStringLiteral("p1")));
            return reads() - 1;
        };
        QWidget window;
        auto* tab = new QWidget(&window); // the workspace tab the panel is shown in
        auto* panel = new AutopilotV2Panel(env.backend(), QStringLiteral("p1"), false, tab);
        window.show();
        QTRY_COMPARE(panel->view(), AutopilotV2Panel::View::Running);
        QVERIFY(panel->isPolling());
        const int seen = reads();
        // One full period of the live run, so exactly one poll is due.
        time->advance(AutopilotV2Cubit::kPollMs);
        QTRY_COMPARE(reads(), seen + 1);

        // Hides the parent and not the panel: the panel must notice that it can no longer be seen
        // even though nobody called hide() on it.
        tab->hide(); // another tab is chosen
        QVERIFY(!panel->isPolling());
        const int hidden = reads();
        // Advanced in small steps so that a timer re-arming itself could come due again and again:
        // at 8 s a poll left running could tick up to seven times in this minute.
        for (int second = 0; second < 60; ++second)
            time->advance(1'000);
        QCOMPARE(readsAfterOwn(), hidden);
        // The timer has to be stopped, not merely ignored when it fires, so the clock must have
        // none left.
        QCOMPARE(time->activeTimerCount(), 0);

        // Counted again, since the test's own read above has raised the total.
        const int before = reads();
        tab->show();
        // The clock has not moved since the tab was shown, so this read is the immediate one and
        // not a tick.
        QTRY_COMPARE(reads(), before + 1);
        QVERIFY(panel->isPolling());
        // The regular period starts afresh from the moment the panel is seen again.
        time->advance(AutopilotV2Cubit::kPollMs);
        QTRY_COMPARE(reads(), before + 2);
    }

    // The running view's header and controls for each live state.
    void v2RunningView_data() {
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("controls"); // R resume, P pause, S stop; lower case: disabled
        QTest::addColumn<QStringList>("phases");
        // Seven phases, all still ahead: the expected marks when the status names no phase or one
        // the panel does not know.
        const QStringList none(7, QStringLiteral("later"));
        // The unknown phase "bogus" must not mark anything as done or current, and "paused" wins
        // over the control value "run".
        QTest::newRow("paused") << QByteArray(
                                       "{\"status\":\"paused\",\"control\":\"run\",\"phase\":\"bogus\"}")
                                << "Paused"
                                << "RS" << none;
        // Still running, but with a pause requested. "containerize" is the fourth of seven phases,
        // so three are done and three lie ahead; Pause is disabled as it has already been pressed,
        // while Stop stays usable.
        QTest::newRow("pausing")
            << QByteArray("{\"status\":\"running\",\"control\":\"pause\",\"phase\":\"containerize\"}")
            << "Pausing — finishing the current step…"
            << "pS" << QStringList{"done", "done", "done", "current", "later", "later", "later"};
        // Once a stop is under way both buttons stay visible but disabled, so neither request can
        // be made again.
        QTest::newRow("stopping") << QByteArray("{\"status\":\"stopping\",\"phase\":\"design\"}")
                                  << "Stopping — finishing the current step…"
                                  << "ps" << QStringList{"current", "later", "later", "later",
                                                         "later",   "later", "later"};
        // Without a phase the milestone's name becomes the header, and the separate milestone text
        // stays empty.
        QTest::newRow("milestone") << QByteArray(
                                          "{\"status\":\"running\",\"currentMilestone\":\"M2 · Core\"}")
                                   << "M2 · Core"
                                   << "PS" << none;
    }
    void v2RunningView() {
        QFETCH(QByteArray, status);
        QFETCH(QString, header);
        QFETCH(QString, controls);
        QFETCH(QStringList, phases);
        TestEnv env;
        // Scripted before the panel is built, because the panel reads the status on its own, here
        // even without being shown.
        env.standin().script("GET", QStringLiteral("/api/v1/projects/{id}/autopilot/v2/status"),
                             StandinReply::json(200, status));
        env.backend().setToken(QStringLiteral("tok"));
        ProjectStore::of(env.standin()).addProject(QStringLiteral("Atlas"), QStringLiteral("p1"));
        AutopilotV2Panel panel(env.backend(), QStringLiteral("p1"), false);
        QTRY_COMPARE(panel.view(), AutopilotV2Panel::View::Running);
        QCOMPARE(panel.headerLine(), header);
        // Builds one string from the buttons in the fixed order R, P, S. A missing button adds no
        // letter, so "RS" says there is no pause button and "pS" says there is one but it is
        // disabled.
        QString shown;
        if (panel.resumeButton())
            shown += panel.resumeButton()->isEnabled() ? QLatin1Char('R') : QLatin1Char('r');
        if (panel.pauseButton())
            shown += panel.pauseButton()->isEnabled() ? QLatin1Char('P') : QLatin1Char('p');
        // No null check here: the running view has a stop button in every row of the table.
        shown += panel.stopButton()->isEnabled() ? QLatin1Char('S') : QLatin1Char('s');
        QCOMPARE(shown, controls);
        QCOMPARE(panel.phaseMarks(), phases);
        QVERIFY(panel.milestoneText().isEmpty());
        // The rows give no milestone counts, so there is no progress to draw.
        QVERIFY(!panel.showsProgressBar());
    }

    // The phase chips still ahead read against the page in either theme.
    void v2PhaseChipsRead_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void v2PhaseChipsRead() {
        QFETCH(bool, dark);
        TestEnv env;
        env.standin().script("GET", QStringLiteral("/api/v1/projects/{id}/autopilot/v2/status"),
                             StandinReply::json(200, R"({"status":"running","phase":"containerize"})"));
        env.backend().setToken(QStringLiteral("tok"));
        ProjectStore::of(env.standin()).addProject(QStringLiteral("Atlas"), QStringLiteral("p1"));
        AutopilotV2Panel panel(env.backend(), QStringLiteral("p1"), dark);
        QTRY_COMPARE(panel.view(), AutopilotV2Panel::View::Running);
        // Relative luminance as in the WCAG contrast formula: each sRGB channel is made linear,
        // then weighted by how bright it looks. Black gives 0 and white gives 1.
        const auto luminance = [](const QColor& c) {
            const auto channel = [](double v) {
                return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
            };
            return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
        };
        const QList<QWidget*> chips = panel.findChildren<QWidget*>(QStringLiteral("phaseChip"));
        // Chips and marks are matched by index below, so their numbers must agree.
        QCOMPARE(chips.size(), panel.phaseMarks().size());
        // Checked against the page colour and the panel colour of the theme, so the text must be
        // readable on both.
        for (const QColor& page :
             {dark ? AppTheme::darkBg() : AppTheme::lightBg(), AppTheme::panelBg(dark)}) {
            for (int i = 0; i < chips.size(); ++i) {
                // Only phases still ahead are measured; the check says nothing about the chips of
                // done and current ones.
                if (panel.phaseMarks()[i] != QLatin1String("later"))
                    continue;
                for (QLabel* label : chips[i]->findChildren<QLabel*>()) {
                    const double a = luminance(label->palette().color(QPalette::WindowText));
                    const double b = luminance(page);
                    // The lighter value goes on top, so the order of text and page does not
                    // matter. Black on white gives 1.05 / 0.05 = 21, equal colours give 1.
                    const double ratio = (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
                    // For scale, the grey #949494 on white comes to about 3.03 and would just
                    // pass.
                    QVERIFY2(ratio >= 3.0, qPrintable(label->text() + QStringLiteral(": %1").arg(ratio)));
                }
            }
        }
    }

    void v2FeedMarks_data() {
        // Three marks are possible here: "ok", "warn" and "dot" for a line with no recognised
        // sign.
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("mark");
        QTest::newRow("check") << "✅ Finished M1"
                               << "ok";
        QTest::newRow("token") << "SECURITY_OK: clean"
                               << "ok";
        // The check mark takes precedence when a line has both signs.
        QTest::newRow("both") << "✅ passed ❌ flaky"
                              << "ok";
        // The variation selector U+FE0F is written as an escape because it is invisible in the
        // source. The sign counts as a warning only with it; the next row has the bare sign and
        // gets the plain dot.
        QTest::newRow("warning with selector")
            << QString::fromUtf8("\u26A0\uFE0F Two tests repaired") << "warn";
        QTest::newRow("warning without selector") << QString::fromUtf8("\u26A0 plain") << "dot";
        QTest::newRow("cross") << "❌ Build failed"
                               << "warn";
        QTest::newRow("plain") << "Building M2"
                               << "dot";
    }
    void v2FeedMarks() {
        QFETCH(QString, line);
        QFETCH(QString, mark);
        QCOMPARE(AutopilotV2Panel::feedMark(line), mark);
    }

    // Start, pause, resume and stop against the stand-in's machine; without desktop access
    // nothing is sent. Starting with a preferred stack keeps the stored choices.
    void v2Road() {
        TestEnv env;
        env.backend().setToken(QStringLiteral("tok"));
        ProjectStore& store = ProjectStore::of(env.standin());
        store.addProject(QStringLiteral("Atlas"), QStringLiteral("p1"));
        // techStackJson is a string that itself contains JSON, hence the double escaping.
        // "frontend" stands before "db" on purpose of comparison below: that order must survive
        // the start.
        store.techStacks[QStringLiteral("p1")] =
            Json::parse("{\"techStackJson\":\"{\\\"frontend\\\":\\\"React\\\",\\\"db\\\":\\\"Postgres\\\"}\","
                        "\"summary\":\"old\"}");
        QWidget window;
        auto* panel = new AutopilotV2Panel(env.backend(), QStringLiteral("p1"), false, &window);
        window.resize(800, 600);
        panel->resize(800, 600);
        window.show();
        // Captured by reference, so changing this variable later changes the answer the same panel
        // gets on its next start.
        bool access = false;
        panel->setDesktopAccess([&access] { return access; });
        QTRY_COMPARE(panel->view(), AutopilotV2Panel::View::Idle);
        const QString start = QStringLiteral("/api/v1/projects/{id}/autopilot/v2/start");
        // Access is still refused, so this press must end in the notice and send nothing.
        QTest::mouseClick(panel->startButton(), Qt::LeftButton);
        QTRY_VERIFY(window.findChild<QDialog*>(QStringLiteral("desktopAccessDialog")));
        QPointer<QDialog> notice = window.findChild<QDialog*>(QStringLiteral("desktopAccessDialog"));
        // A sheet inside the window, like every dialog of the app, with its one answer.
        QVERIFY(!notice->isWindow());
        QVERIFY(notice->findChild<QPushButton*>(QStringLiteral("confirmNo"))->isHidden());
        // Return gives the dialog's single answer. The pointer turns null when the dialog is
        // deleted, which is what the next line waits for.
        QTest::keyClick(notice, Qt::Key_Return);
        QTRY_VERIFY(!notice);
        QVERIFY(!panel->holder()->state().busy);
        QCOMPARE(env.standin().requestsTo("POST", start).size(), 0);

        access = true;
        // The surrounding spaces are there to be trimmed; the stored summary below has none.
        panel->techStackEdit()->setPlainText(QStringLiteral("  Go + Postgres "));
        QTest::mouseClick(panel->startButton(), Qt::LeftButton);
        QTRY_COMPARE(panel->view(), AutopilotV2Panel::View::Running);
        QCOMPARE(env.standin().requestsTo("POST", start).size(), 1);
        QCOMPARE(env.standin().requestsTo("POST", start).first().header("X-Client-Platform"),
                 QByteArray("windows"));
        const Json stack =
            Json::parse(store.techStacks[QStringLiteral("p1")]["techStackJson"].get<std::string>());
        // The typed preference goes into the summary only. The choices made earlier keep both
        // their values and their order, whereas sorted keys would put "db" first.
        QCOMPARE(QString::fromStdString(stack.dump()),
                 QStringLiteral("{\"frontend\":\"React\",\"db\":\"Postgres\"}"));
        QCOMPARE(store.techStacks[QStringLiteral("p1")]["summary"].get<std::string>(),
                 std::string("Go + Postgres"));

        auto machines = [&env] {
            AutopilotMachines::of(env.standin()).step(env.standin(), QStringLiteral("p1"));
        };
        // The design step hands over to the first milestone, named as written.
        machines();
        // A reference into the store's JSON, read at once on the next line; it should not be kept
        // across another step, which may change the feed.
        const Json& feed = store.autopilotV2[QStringLiteral("p1")]["feed"];
        QVERIFY(std::find(feed.begin(), feed.end(), Json("Building M1 · Foundations")) != feed.end());
        await(panel->holder()->refresh());
        // The running view's controls are made again on each read: a click lands once they
        // are laid out, as for a user.
        QTRY_VERIFY(!panel->pauseButton()->rect().isEmpty());
        // Only asks for the pause: the panel shows "Pausing" until the machine's next step really
        // stops the work.
        QTest::mouseClick(panel->pauseButton(), Qt::LeftButton);
        QTRY_COMPARE(panel->headerLine(), QStringLiteral("Pausing — finishing the current step…"));
        machines();
        await(panel->holder()->refresh());
        QCOMPARE(panel->headerLine(), QStringLiteral("Paused"));
        QTRY_VERIFY(!panel->resumeButton()->rect().isEmpty());
        QTest::mouseClick(panel->resumeButton(), Qt::LeftButton);
        // No machine step is needed here, as resuming takes effect with the request itself.
        QTRY_COMPARE(panel->holder()->state().runStatus(), QStringLiteral("running"));
        QTRY_VERIFY(panel->stopButton() && !panel->stopButton()->rect().isEmpty());
        QTest::mouseClick(panel->stopButton(), Qt::LeftButton);
        QTRY_VERIFY(window.findChild<QDialog*>(QStringLiteral("stopRunDialog")));
        // A sheet inside the window; Enter keeps the run going: the safe answer is the default.
        QPointer<QDialog> first = window.findChild<QDialog*>(QStringLiteral("stopRunDialog"));
        QVERIFY(!first->isWindow());
        auto* keep = first->findChild<QPushButton*>(QStringLiteral("confirmNo"));
        QCOMPARE(keep->text(), QStringLiteral("Keep running"));
        QVERIFY(keep->isDefault());
        QVERIFY(!first->findChild<QPushButton*>(QStringLiteral("confirmYes"))->autoDefault());
        // Return has to land on the default button, "Keep running", so an accidental Enter does
        // not end the run.
        QTest::keyClick(first, Qt::Key_Return);
        QTRY_VERIFY(!first);
        QCOMPARE(panel->holder()->state().runStatus(), QStringLiteral("running"));
        // The first dialog is already deleted, so the search below can only find the new one.
        QTest::mouseClick(panel->stopButton(), Qt::LeftButton);
        QTRY_VERIFY(window.findChild<QDialog*>(QStringLiteral("stopRunDialog")));
        auto* stop = window.findChild<QDialog*>(QStringLiteral("stopRunDialog"))
                         ->findChild<QPushButton*>(QStringLiteral("confirmYes"));
        QCOMPARE(stop->text(), QStringLiteral("Stop"));
        stop->click();
        // As with the pause, stopping takes one more machine step before the run is settled.
        QTRY_COMPARE(panel->headerLine(), QStringLiteral("Stopping — finishing the current step…"));
        machines();
        await(panel->holder()->refresh());
        QCOMPARE(panel->view(), AutopilotV2Panel::View::Settled);
        QCOMPARE(panel->settledTitle(), QStringLiteral("Autopilot run stopped"));
        // A settled run can no longer change by itself, so polling ends with it.
        QCOMPARE(panel->holder()->pollPeriodMs(), 0);
        // The activity feed is still there in the settled view, with at least one plain line in
        // it.
        QVERIFY(panel->feedMarks().contains(QStringLiteral("dot")));
    }

    // The sheet and the activity dots keep the look their helpers gave them: a plain widget's
    // style-sheet background needs asking for, and a glyph label's icon font lives in its own
    // rule, which a later rule must add to rather than replace.
    void rejectSheetAndActivityDotsArePainted() {
        TestEnv env;
        QWidget window;
        window.resize(900, 700);
        window.show();
        CeoRejectSheet* sheet = CeoRejectSheet::open(
            &window, 2, QString(), {true, QStringLiteral("Notes / feedback (optional)"), QString()}, false,
            [](QString) {});
        // The picture is worth taking only once the sheet has a real size; before layout the
        // sampled point could lie outside it.
        QTRY_VERIFY(sheet->isVisible() && sheet->width() > 100);
        // Grabs the window, not the sheet: if the sheet did not paint its background, the pixel
        // would show what lies behind it.
        const QImage shot = window.grab().toImage();
        // Samples the middle of the sheet 6 px below its top edge, converted to window
        // coordinates, a spot expected to show bare background without text.
        QCOMPARE(shot.pixelColor(sheet->mapTo(&window, QPoint(sheet->width() / 2, 6))).name(),
                 AppTheme::panelBg(false).name());
        QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);

        ProgressLog log;
        log.type = ProgressLogType::autopilotStarted;
        log.content = QStringLiteral("Autopilot started");
        log.createdAt = QDateTime::currentDateTime();
        CeoLogTile tile(log, false, false);
        tile.show();
        QLabel* dot = nullptr;
        // Recognises the icon by its text: a single character from U+E000 up, where Unicode's
        // private use area begins and icon fonts keep their glyphs.
        for (QLabel* label : tile.findChildren<QLabel*>())
            if (label->text().size() == 1 && label->text().at(0).unicode() >= 0xe000)
                dot = label;
        QVERIFY(dot);
        // Style-sheet fonts are applied when a widget is polished, so without this call font()
        // could still return the inherited one.
        dot->ensurePolished();
        QCOMPARE(dot->font().family(), AppTheme::iconFontFamily());
    }

    // The summary rows from the vision holder's records.
    void northStarSummary() {
        VisionLoaded loaded;
        // A statement of spaces only must count as no vision at all, not as a blank line on
        // screen.
        loaded.vision = ProjectVision::fromJson(Json::parse("{\"visionStatement\":\"   \"}"));
        loaded.scope = ProjectScope::fromJson(Json::parse(
            "{\"inScope\":[{\"description\":\"a\"},{\"description\":\"b\"},{\"description\":\"c\"}],"
            "\"outOfScope\":[],\n                \"boundaries\":[\"x\"],\"openQuestions\":[\"q1\",\"q2\"]}"));
        loaded.techStack = ProjectTechStack::fromJson(Json::parse(
            "{\"techStackJson\":\"{\\\"frontend\\\":\\\"React\\\",\\\"db\\\":\\\"Postgres\\\"}\"}"));
        const char* const ids[] = {"m0", "m1", "m2", "m3", "m4"};
        // The first two of five milestones are completed and only the first is frozen, so the done
        // count and the frozen count differ.
        for (int i = 0; i < 5; ++i) {
            Json m = Json::object();
            m["milestoneId"] = ids[i];
            m["status"] = i < 2 ? "completed" : "in-progress";
            if (i == 0)
                m["frozenAt"] = 1735689600000; // 2025-01-01, as epoch ms
            loaded.milestones.push_back(ProjectMilestone::fromJson(m));
        }
        NorthStarSummary s = northStarSummaryOf(VisionState(loaded));
        QCOMPARE(s.visionText(), QStringLiteral("Not defined yet"));
        // With no vision to quote, one form of the header line stays empty and the other falls
        // back to a fixed description.
        QCOMPARE(s.headerLine(true), QString());
        QCOMPARE(s.headerLine(false), QStringLiteral("Vision, scope, tech & milestones"));
        // Three in-scope entries and two open questions are counted; the one boundary and the
        // empty out-of-scope list do not appear in the row.
        QCOMPARE(s.scopeText(), QStringLiteral("3 in-scope · 2 open Q"));
        QCOMPARE(s.techText(), QStringLiteral("frontend: React · db: Postgres"));
        QCOMPARE(s.milestoneText(), QStringLiteral("2/5 done"));
        // 2 done of 5 gives 0.4. QCOMPARE allows for rounding in doubles, so the division need not
        // be exact to the last bit.
        QCOMPARE(s.milestoneFraction(), 0.4);
        // Both hold at once: one frozen milestone is enough for anyFrozen, while the four others
        // keep the freeze on offer.
        QVERIFY(s.offersSpineFreeze() && s.anyFrozen());
        // Any row must also work before the records have arrived: the summary then gives
        // placeholders, and a freeze is not offered for milestones nobody has loaded.
        const NorthStarSummary loading = northStarSummaryOf(VisionState(VisionLoading{}));
        QCOMPARE((QStringList{loading.visionText(), loading.scopeText(), loading.techText(),
                              loading.milestoneText()}),
                 (QStringList{"Not defined yet", "Not defined yet", "Not defined yet", "None yet"}));
        QVERIFY(!loading.offersSpineFreeze());
    }

    // The tab: the mode lives as long as the content, a section replaces the overview and
    // "Back to Autopilot" brings it back with a fresh autopilot.
    void northStarTab() {
        TestEnv env;
        env.backend().setToken(QStringLiteral("tok"));
        ProjectCubit projects(env.backend());
        ProjectStore::of(env.standin()).addProject(QStringLiteral("Atlas"), QStringLiteral("p1"));
        // Read by reference through the lambda below, so it has to outlive the tab and is declared
        // before it.
        NorthStarSummary summary;
        summary.hasData = true;
        summary.visionStatement = QStringLiteral("Routes for every van");
        summary.milestones = 2;
        // Equal to the number of milestones, which leaves nothing to freeze.
        summary.milestonesFrozen = 2;
        NorthStarDeps deps{.projects = projects, .backend = env.backend()};
        deps.project.projectId = QStringLiteral("p1");
        deps.summary = [&summary] { return summary; };
        int spineMade = 0;
        // The factories must give the new widget the parent they are handed, as that parent is
        // what deletes it.
        deps.spineFreeze = [&spineMade](bool, QWidget* parent) {
            ++spineMade;
            return new QLabel(QStringLiteral("freeze"), parent);
        };
        deps.sectionView = [](const QString& section, QWidget* parent) {
            return new QLabel(section, parent);
        };
        NorthStarTab tab(std::move(deps));
        tab.resize(900, 800);
        tab.show();
        QCOMPARE(tab.headerLine(), QStringLiteral("Routes for every van"));
        QCOMPARE(tab.rowTexts().first(), QStringLiteral("Routes for every van"));
        QVERIFY(!tab.showsSpineFreeze()); // every milestone frozen
        // The second generation is the starting mode, without any click.
        QVERIFY(tab.isSecondGeneration() && tab.v2Panel());
        QCOMPARE(tab.modeDescription(), QStringLiteral("Fully autonomous — no approval gates"));
        tab.findChild<QPushButton*>(QStringLiteral("modeClassic"))->click();
        // Only the chosen mode has a panel; switching removes the other one, so the two do not
        // poll side by side.
        QVERIFY(tab.classicPanel() && !tab.v2Panel());
        QCOMPARE(tab.modeDescription(), QStringLiteral("Classic loop with approval gates"));
        // Collapses the summary, which gives the test a second setting to look for after the round
        // trip through a section.
        tab.findChild<QPushButton*>(QStringLiteral("northStarHeader"))->click();
        QVERIFY(!tab.isExpanded());

        tab.openSectionView(QStringLiteral("scope"));
        QCOMPARE(tab.sectionTitle(), QStringLiteral("North Star · Scope"));
        // Opening a section removes the autopilot panel instead of hiding it, which is why a new
        // one is expected on the way back.
        QVERIFY(!tab.classicPanel());
        QCOMPARE(tab.backButton()->toolTip(), QStringLiteral("Back to Autopilot"));
        tab.backButton()->click();
        QVERIFY(!tab.openSection());
        // The rebuilt overview comes back in classic mode and still collapsed: both settings are
        // kept in the tab and not in the widgets that were replaced.
        QVERIFY(tab.classicPanel());
        QVERIFY(!tab.isExpanded());
    }
};

KS_TEST_MAIN(TstAutopilot)
} // namespace KS_TEST_UNIT

#include "tst_autopilot.moc"
