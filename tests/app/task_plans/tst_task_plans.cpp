#include "api/backend_session.h"
#include "api/project_api.h"
#include "auth/id_token_source.h"
#include "chat_history_state/chat_history_cubit.h"
#include "groups_state/board_meeting_cubit.h"
#include "main/workspace_wing.h"
#include "project_state/project_cubit.h"
#include "routes/project_store.h"
#include "routes/route_helpers.h"
#include "routes/task_plan_demo.h"
#include "shared/clock.h"
#include "shared/observable.h"
#include "shared/preferences.h"
#include "support/chat_fixture.h"
#include "task_plans/task_plan_monitor.h"
#include "task_plans/task_plan_review.h"
#include "task_plans/task_plans_part.h"
#include "task_plans_state/task_plan_cubit.h"
#include "task_plans_state/task_plan_focus.h"
#include "ui/snack.h"
#include "workspace/project_workspace_panel.h"
#include "workspace/workspace_tab_ids.h"
#include "workspace/workspace_tab_registry.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {

// The plan itself; its task list is read from a longer route, so scripting or counting one leaves
// the other alone.
const QString kPlanRoute = QStringLiteral("/api/v1/task/plan/{planId}");

// A task as the backend sends it. Its title follows from the id, so "a" becomes "Task a"; without
// requirement ids it covers nothing.
Json taskJson(const char* id, const char* status, bool approved, Json requirementIds = Json::array()) {
    return Json{{"taskId", id},         {"title", std::string("Task ") + id},
                {"status", status},     {"approved", approved},
                {"priority", "MEDIUM"}, {"requirementIds", std::move(requirementIds)}};
}

// One monitor against the stand-in, on virtual time.
struct Fixture {
    // Declared first and so destroyed last: the store reference and the monitor both depend on it.
    TestEnv env;
    ProjectStore& store = ProjectStore::of(env.standin());
    // Not owned. The clock belongs to Clock from the constructor on, and this pointer is good only
    // until the destructor resets the instance.
    VirtualClock* clock;
    QString planId;
    // Counts the calls of the monitor's proceed callback, so a test can tell "not called" from
    // "called twice".
    int proceeded = 0;
    std::unique_ptr<QWidget> window;
    // Owned by the window as its child, and null until show() has run.
    TaskPlanMonitor* monitor = nullptr;

    // The virtual clock goes in before any monitor exists, so that polling runs on it from the
    // start. The project is added before the plan that belongs to it.
    Fixture() {
        auto owned = std::make_unique<VirtualClock>();
        clock = owned.get();
        Clock::setInstance(std::move(owned));
        env.backend().setToken(QStringLiteral("tok"));
        store.addProject(QStringLiteral("Atlas"), QStringLiteral("p1"));
        planId = standinRoutes::textOf(
            store.addTaskPlan(QStringLiteral("p1"), QStringLiteral("Cache routes")), "taskPlanId");
    }
    // The window goes first, while the clock and the backend its monitor uses are still in place.
    // Leaving it to the member destructors would take the virtual clock away under a living
    // monitor.
    ~Fixture() {
        window.reset();
        Clock::setInstance(nullptr);
    }
    Json& plan() { return *store.findTaskPlan(planId); }
    // Kept apart from the constructor because the first read starts here; a status or reply meant
    // for that read has to be set before this call.
    void show() {
        window = std::make_unique<QWidget>();
        window->resize(700, 800);
        monitor = new TaskPlanMonitor(
            planId, false, env.backend(), [this] { ++proceeded; }, window.get());
        monitor->resize(700, 800);
        window->show();
    }
    const TaskPlanState& state() const { return monitor->holder()->state(); }
    int planReads() { return int(env.standin().requestsTo("GET", kPlanRoute).size()); }
    // One round trip: whatever was sent before it has been answered by then.
    void settle() { await(env.backend().client<ProjectApi>().listProjects()); }
    // Advancing the clock fires the poll, and the round trip after it gives the request time to
    // arrive. A slow answer may still be out afterwards, so callers wait on the state too.
    void tick() {
        clock->advance(TaskPlanMonitor::kPollMs);
        settle();
    }
    // Needs show() to have run. Gives null when nothing has that name, which the tests use to
    // check that a part is absent.
    template <typename T = QWidget> T* find(const QString& name) const {
        return monitor->findChild<T*>(name);
    }
    // An empty list means that no such label exists, which differs from one label with empty text.
    QStringList texts(const QString& name) const {
        QStringList out;
        for (QLabel* l : monitor->findChildren<QLabel*>(name))
            out << l->text();
        return out;
    }
};

} // namespace

class TstTaskPlans : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The 5 s poll: it reads again until the plan has ended; a read still out is waited for
    // and a failed first read is tried again.
    void poll_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("firstRead"); // "ok", "fails", "hangs"
        // The read made by show() counts too, so a plan that goes on being polled gives 1 + 3 = 4.
        QTest::addColumn<int>("readsAfterThreeTicks");
        QTest::addColumn<bool>("polling");
        // The header names the status in words; one the client gives no meaning to stays as sent.
        QTest::addColumn<QString>("shown");
        QTest::newRow("awaiting approval")
            << "AWAITING_APPROVAL"
            << "ok" << 4 << true << QStringLiteral("Waiting for your approval");
        QTest::newRow("running") << "RUNNING"
                                 << "ok" << 4 << true << QStringLiteral("Running");
        // A status the client does not know is not taken for an end, so polling goes on.
        QTest::newRow("unknown status") << "QUEUED"
                                        << "ok" << 4 << true << QStringLiteral("QUEUED");
        // The first read already finds the plan ended, so the three ticks add nothing.
        QTest::newRow("done") << "DONE"
                              << "ok" << 1 << false << QStringLiteral("Done");
        QTest::newRow("failed") << "FAILED"
                                << "ok" << 1 << false << QStringLiteral("Failed");
        // Ends the polling like DONE and FAILED although the header has no words of its own for
        // it.
        QTest::newRow("cancelled") << "CANCELLED"
                                   << "ok" << 1 << false << QStringLiteral("CANCELLED");
        QTest::newRow("failed first read, retried")
            << "AWAITING_APPROVAL"
            << "fails" << 4 << true << QStringLiteral("Waiting for your approval");
        // The failed read is one, the retry at the first tick finds DONE and is the second; the
        // other two ticks add none.
        QTest::newRow("failed first read of a done plan") << "DONE"
                                                          << "fails" << 2 << false << QStringLiteral("Done");
        // The read never gets its answer, so the ticks skip and the count stays at 1, yet polling
        // is still on. The empty text is not compared, as there is no plan to show.
        QTest::newRow("slow first read") << "AWAITING_APPROVAL"
                                         << "hangs" << 1 << true << QStringLiteral("");
    }
    void poll() {
        QFETCH(QString, status);
        QFETCH(QString, firstRead);
        QFETCH(int, readsAfterThreeTicks);
        QFETCH(bool, polling);
        QFETCH(QString, shown);
        Fixture f;
        f.plan()["status"] = status.toStdString();
        // The last argument limits the script to one request; the retry is then answered from the
        // store.
        if (firstRead == QLatin1String("fails"))
            f.env.standin().script("GET", kPlanRoute, StandinReply::json(500, R"({"error":"boom"})"), 1);
        if (firstRead == QLatin1String("hangs"))
            f.env.standin().script("GET", kPlanRoute, StandinReply::silent(), 1);
        f.show();
        // Waiting for the loading to end would time out here, so the arrival of the request is the
        // sign that the read is under way.
        if (firstRead == QLatin1String("hangs")) {
            QTRY_COMPARE(f.planReads(), 1);
            QVERIFY(f.state().isLoading);
        } else {
            QTRY_VERIFY(!f.state().isLoading);
        }
        // With no plan to fall back on the error takes the place of the content, in the server's
        // own words, and there is no refresh button.
        if (firstRead == QLatin1String("fails")) {
            QVERIFY(!f.state().plan);
            QCOMPARE(*f.state().error, QStringLiteral("boom"));
            QCOMPARE(f.texts(QStringLiteral("taskPlanError")), QStringList{*f.state().error});
            QVERIFY(!f.find(QStringLiteral("planRefresh")));
        }
        // Each tick's reads are answered before the next tick: a tick that finds a read still
        // out skips, and on a loaded machine the plan's second read may outlast the settle.
        for (int i = 0; i < 3; ++i) {
            f.tick();
            QTRY_VERIFY(!f.state().isLoading || firstRead == QLatin1String("hangs"));
        }
        QCOMPARE(f.planReads(), readsAfterThreeTicks);
        QCOMPARE(f.monitor->isPolling(), polling);
        if (firstRead != QLatin1String("hangs")) {
            // The state keeps the status as it was sent; the wording is made for the label alone.
            QCOMPARE(f.state().plan->status, status);
            QTRY_COMPARE(f.texts(QStringLiteral("planStatus")), QStringList{shown});
        }
    }

    // A reload that fails keeps the plan on screen; the next one clears the error.
    void failedReloadKeepsPlan() {
        Fixture f;
        f.show();
        QTRY_VERIFY(f.state().plan);
        // Only the task list fails, once. The plan's own read still succeeds, so this shows that
        // one failing half makes the whole reload count as failed.
        f.env.standin().script("GET", QStringLiteral("/api/v1/task/plan/{planId}/tasks"),
                               StandinReply::json(503, "{}"), 1);
        f.tick();
        QTRY_VERIFY(f.state().error);
        QVERIFY(f.state().plan);
        QVERIFY(f.find(QStringLiteral("planHeader")));
        // The error is in the state but gets no label of its own while a plan is there to show.
        QVERIFY(!f.find(QStringLiteral("taskPlanError")));
        // The script is used up, so this read succeeds and has to clear the error.
        f.tick();
        QTRY_VERIFY(!f.state().error && !f.state().isLoading);
        QVERIFY(f.monitor->isPolling());
    }

    // A read still out when a newer one starts (after a review command, or on Refresh) may be
    // answered last: it brings the plan as it was before, and the newer answer stays shown.
    void olderReadLandingLast_data() {
        // The newer read is started in two ways: by the cubit after an approval, or by the user's
        // click on Refresh.
        QTest::addColumn<bool>("byCommand");
        QTest::newRow("approve") << true;
        QTest::newRow("refresh") << false;
    }
    void olderReadLandingLast() {
        QFETCH(bool, byCommand);
        Fixture f;
        f.store.tasks[f.planId] = {taskJson("a", "PENDING", false), taskJson("b", "PENDING", false)};
        f.show();
        QTRY_COMPARE(f.state().tasks.size(), size_t(2));
        const QString tasksRoute = QStringLiteral("/api/v1/task/plan/{planId}/tasks");
        // A copy of the list with both tasks unapproved. Taken now, because the store's own tasks
        // change before this answer is complete.
        Json before = Json::array();
        for (const Json& task : f.store.tasks[f.planId])
            before.push_back(task);
        // The old list is put in the stream, but its end is held back, so the read that gets it
        // stays out until releaseHeld().
        StandinReply held = StandinReply::stream({{0, QByteArray::fromStdString(before.dump()), false}},
                                                 StandinReply::End::Hold);
        held.headers = {{"Content-Type", "application/json; charset=utf-8"}};
        // For one request only: the older read gets the held reply and the newer one is answered
        // from the store.
        f.env.standin().script("GET", tasksRoute, held, 1);
        const auto taskReads = [&] { return int(f.env.standin().requestsTo("GET", tasksRoute).size()); };
        const int reads = taskReads();
        TaskPlanCubit* holder = f.monitor->holder();
        // Started but not awaited yet; awaiting it here would block, as its answer is held.
        QCoro::Task<void> older = holder->loadTaskPlan(f.planId);
        QTRY_COMPARE(taskReads(), reads + 1);

        if (byCommand) {
            QVERIFY(await(holder->approveTask(f.planId, QStringLiteral("a"))));
        } else {
            (*f.store.findTask(f.planId, QStringLiteral("a")))["approved"] = true;
            f.find<QAbstractButton>(QStringLiteral("planRefresh"))->click();
        }
        // The newer answer is in and shown while the older read is still out, which is the state
        // the test needs before it lets the old answer go.
        QTRY_VERIFY(f.state().tasks.at(0).approved && !f.state().isLoading);
        f.env.standin().releaseHeld();
        // Waits until the late answer has been dealt with; checked earlier, the state would prove
        // nothing.
        await(std::move(older));
        QVERIFY(f.state().tasks.at(0).approved);
        // Task b still offers its button and a shows "Approved". Had the old list won, there would
        // be two buttons and no label.
        QCOMPARE(f.monitor->findChildren<QPushButton*>(QStringLiteral("approveTask")).size(), 1);
        QCOMPARE(f.texts(QStringLiteral("approvalState")), QStringList{QStringLiteral("Approved")});
    }

    // The review: superseded tasks count as rejected whatever their flag says.
    void approvalBar() {
        Fixture f;
        // Task c has its approved flag set but is superseded. Only a counts, which gives 1 of 3.
        f.store.tasks[f.planId] = {taskJson("a", "PENDING", true), taskJson("b", "PENDING", false),
                                   taskJson("c", "SUPERSEDED", true)};
        f.show();
        QTRY_COMPARE(f.state().tasks.size(), size_t(3));
        QCOMPARE(f.texts(QStringLiteral("approvalText")),
                 QStringList{QString::fromUtf8("Review & approve — 1 of 3 approved")});
        QVERIFY(f.find<QPushButton>(QStringLiteral("proceed"))->isEnabled());
        // One label for a and one for c; the undecided b has none, but it is the one with an
        // approve button. The single undo button belongs to c.
        QCOMPARE(f.texts(QStringLiteral("approvalState")), (QStringList{"Approved", "Rejected"}));
        QCOMPARE(f.monitor->findChildren<QPushButton*>(QStringLiteral("undoTask")).size(), 1);
        QCOMPARE(f.monitor->findChildren<QPushButton*>(QStringLiteral("approveTask")).size(), 1);
        QVERIFY(!f.find(QStringLiteral("planCancel")));

        // Reject the approved one: nothing approved is left, so Proceed waits.
        f.find<QPushButton>(QStringLiteral("rejectTask"))->click();
        QTRY_COMPARE(f.texts(QStringLiteral("approvalText")),
                     QStringList{QString::fromUtf8("Review & approve — 0 of 3 approved")});
        // Proceed needs at least one approved task, while b, still undecided, leaves something for
        // Approve all to do.
        QVERIFY(!f.find<QPushButton>(QStringLiteral("proceed"))->isEnabled());
        QVERIFY(f.find<QPushButton>(QStringLiteral("approveAll"))->isEnabled());
        // Undo brings a rejected task back approved.
        f.monitor->findChildren<QPushButton*>(QStringLiteral("undoTask")).first()->click();
        QTRY_COMPARE(f.texts(QStringLiteral("approvalText")),
                     QStringList{QString::fromUtf8("Review & approve — 1 of 3 approved")});
        // Nothing else was approved in this test, so the one request is the undo: it uses the
        // approve command instead of a command of its own.
        QCOMPARE(f.env.standin()
                     .requestsTo("POST", QStringLiteral("/api/v1/task/plan/{planId}/tasks/{taskId}/approve"))
                     .size(),
                 1);
    }

    // Proceed hands the work on only when the backend took it; a refusal says why.
    void proceed_data() {
        QTest::addColumn<int>("status");
        QTest::newRow("taken") << 204;
        QTest::newRow("refused") << 500;
    }
    void proceed() {
        QFETCH(int, status);
        Fixture f;
        f.store.tasks[f.planId] = {taskJson("a", "PENDING", true)};
        const QString route = QStringLiteral("/api/v1/task/plan/{planId}/proceed");
        if (status != 204)
            f.env.standin().script("POST", route, StandinReply::json(status, R"({"error":"no"})"));
        f.show();
        QTRY_VERIFY(f.find<QPushButton>(QStringLiteral("proceed")));
        // Taken before the click, to show later that a refusal does not set off another read.
        const int reads = f.planReads();
        f.find<QPushButton>(QStringLiteral("proceed"))->click();
        QTRY_COMPARE(f.env.standin().requestsTo("POST", route).size(), 1);
        // Tells the backend that the client carries out the work, in line with the callback that
        // hands it on.
        QCOMPARE(
            f.env.standin().requestsTo("POST", route).first().queryValue(QStringLiteral("clientExecute")),
            QStringLiteral("true"));
        // Time stands still here, so no poll can bring the new status: the read that shows RUNNING
        // is made because of the command. The review bar then gives way to the running dot and the
        // cancel button.
        if (status == 204) {
            QTRY_COMPARE(f.proceeded, 1);
            QTRY_COMPARE(f.state().plan->status, QStringLiteral("RUNNING"));
            QVERIFY(f.find(QStringLiteral("pulsingDot")));
            QVERIFY(f.find(QStringLiteral("planCancel")));
            QVERIFY(!f.find(QStringLiteral("approvalBar")));
        } else {
            QTRY_VERIFY(f.state().error);
            QCOMPARE(*f.state().error, QStringLiteral("no"));
            // The refusal is told twice, as the bare reason in the state and with the failed
            // action in front in the snack.
            QCOMPARE(Snack::lastText(), QStringLiteral("Proceed failed: ") + *f.state().error);
            // Gives a read or callback that should not happen the time to show up; without it the
            // two checks below could pass too early.
            f.settle();
            QCOMPARE(f.proceeded, 0);
            QCOMPARE(f.planReads(), reads);
        }
    }

    // Coverage: explanations need no task, rejected tasks cover nothing; warnings open it.
    void coverage_data() {
        QTest::addColumn<int>("warnings");
        QTest::addColumn<QString>("header");
        QTest::addColumn<bool>("open");
        // Covered are R1 and R2 through task a, and R3 because an explanation needs no task. R4
        // has only a superseded task and R5 none, so 3 of 5.
        QTest::newRow("no warnings") << 0 << QString::fromUtf8("5 requirements · 3 covered") << false;
        QTest::newRow("one warning") << 1 << QString::fromUtf8("5 requirements · 3 covered · 1 warning")
                                     << true;
        QTest::newRow("two warnings")
            << 2 << QString::fromUtf8("5 requirements · 3 covered · 2 warnings") << true;
    }
    void coverage() {
        QFETCH(int, warnings);
        QFETCH(QString, header);
        QFETCH(bool, open);
        Fixture f;
        f.plan()["requirements"] = Json::array({Json{{"id", "R1"}, {"text", "a"}, {"type", "feature"}},
                                                Json{{"id", "R2"}, {"text", "b"}, {"type", "fix"}},
                                                Json{{"id", "R3"}, {"text", "c"}, {"type", "explain"}},
                                                Json{{"id", "R4"}, {"text", "d"}, {"type", "refactor"}},
                                                Json{{"id", "R5"}, {"text", "e"}, {"type", "feature"}}});
        Json list = Json::array();
        for (int i = 0; i < warnings; ++i)
            list.push_back("careful");
        f.plan()["planWarnings"] = list;
        // Task b names R4 and is even flagged approved, but being superseded it must not add to
        // the count.
        f.store.tasks[f.planId] = {taskJson("a", "PENDING", false, Json::array({"R1", "R2"})),
                                   taskJson("b", "SUPERSEDED", true, Json::array({"R4"}))};
        f.show();
        QTRY_VERIFY(f.find(QStringLiteral("coveragePanel")));
        QCOMPARE(f.texts(QStringLiteral("coverageText")), QStringList{header});
        QCOMPARE(f.find(QStringLiteral("coveragePanel"))->property("ksWarned").toBool(), warnings > 0);
        // The rows exist only while the panel is open: 3 covered and 2 open ones make up the five
        // requirements, and a closed panel has none.
        QCOMPARE(f.monitor->findChildren<QLabel*>(QStringLiteral("requirementCovered")).size(), open ? 3 : 0);
        QCOMPARE(f.monitor->findChildren<QLabel*>(QStringLiteral("requirementOpen")).size(), open ? 2 : 0);
        QCOMPARE(f.texts(QStringLiteral("planWarning")).size(), open ? warnings : 0);
        // The header toggles it, and the choice outlives the next read.
        QTest::keyClick(f.find(QStringLiteral("coverageHeader")), Qt::Key_Space);
        // A new read refreshes the view and would bring back the state the warnings suggest if the
        // user's choice were not kept.
        f.tick();
        QTRY_VERIFY(!f.state().isLoading);
        // The key press turned the state round: a panel opened by its warnings is now closed, and
        // one that began closed shows its 2 open rows.
        QCOMPARE(f.monitor->findChildren<QLabel*>(QStringLiteral("requirementOpen")).size(), open ? 0 : 2);
    }

    // The coverage line counts in words that agree with their numbers.
    void coverageWords_data() {
        QTest::addColumn<int>("requirements");
        QTest::addColumn<int>("warnings");
        QTest::addColumn<QString>("text");
        QTest::newRow("one of each") << 1 << 1 << QString::fromUtf8("1 requirement · 1 covered · 1 warning");
        // Zero warnings drop that part of the line, while zero requirements are still counted out.
        QTest::newRow("none") << 0 << 0 << QString::fromUtf8("0 requirements · 0 covered");
        QTest::newRow("several") << 4 << 3 << QString::fromUtf8("4 requirements · 4 covered · 3 warnings");
    }
    void coverageWords() {
        QFETCH(int, requirements);
        QFETCH(int, warnings);
        QFETCH(QString, text);
        // Built by hand, without a backend. All requirements are explanations, so they count as
        // covered with the empty task list passed below, and both numbers in the text are equal.
        TaskPlan plan;
        for (int i = 0; i < requirements; ++i)
            plan.requirements.push_back(
                Requirement{QStringLiteral("R%1").arg(i), QStringLiteral("why"), QStringLiteral("explain")});
        for (int i = 0; i < warnings; ++i)
            plan.planWarnings << QStringLiteral("careful");
        QCOMPARE(TaskPlanReview::coverageText(plan, {}), text);
    }

    // A card shows the spec, else the changes, never both; the warning mark follows the changes.
    void specOrChanges() {
        Fixture f;
        Json both = taskJson("a", "PENDING", false);
        // Has a spec and an unresolved change. The spec hides the changes section, but the mark
        // must still warn about the change.
        both["specMarkdown"] = "## Goal\nDo `it`.";
        both["changes"] = Json::array({Json{{"kind", "edit"}, {"resolved", false}}});
        Json blank = taskJson("b", "PENDING", false);
        // Only white space, which counts as no spec. With no changes either, this card shows
        // neither section.
        blank["specMarkdown"] = "  \n ";
        Json changes = taskJson("c", "DONE", true);
        changes["result"] = "All good";
        // The first change has no symbol and the second no file, to see what stands in for a
        // missing symbol. The slice has 14 lines, two more than are shown.
        changes["changes"] = Json::array(
            {Json{{"kind", "new"}, {"file", "a.h"}, {"resolved", true}},
             Json{{"kind", "edit"},
                  {"symbol", "f"},
                  {"resolved", false},
                  {"resolveNote", "which f?"},
                  {"beforeSlice", "l1\nl2\nl3\nl4\nl5\nl6\nl7\nl8\nl9\nl10\nl11\nl12\nl13\nl14"}}});
        f.store.tasks[f.planId] = {both, blank, changes};
        f.show();
        QTRY_COMPARE(f.monitor->findChildren<QWidget*>(QStringLiteral("taskCard")).size(), 3);
        const auto cards = f.monitor->findChildren<QWidget*>(QStringLiteral("taskCard"));
        QVERIFY(cards[0]->findChild<QWidget*>(QStringLiteral("specSection")));
        QVERIFY(!cards[0]->findChild<QWidget*>(QStringLiteral("changesSection")));
        QVERIFY(cards[0]->findChild<QWidget*>(QStringLiteral("unresolvedMark")));
        QVERIFY(!cards[1]->findChild<QWidget*>(QStringLiteral("specSection")));
        QVERIFY(!cards[1]->findChild<QWidget*>(QStringLiteral("changesSection")));
        QCOMPARE(f.texts(QStringLiteral("taskResult")), QStringList{"All good"});
        // One title for three cards: only the last shows its changes, and the number is that of
        // its two entries.
        QCOMPARE(f.texts(QStringLiteral("changesTitle")), QStringList{"What changes (2)"});
        // Collapsed at first; opened, its tiles show the slice cut to 12 lines.
        QVERIFY(!f.find(QStringLiteral("changeTile")));
        QTest::keyClick(f.find(QStringLiteral("changesHeader")), Qt::Key_Return);
        QCOMPARE(f.monitor->findChildren<QWidget*>(QStringLiteral("changeTile")).size(), 2);
        // A change without a symbol is labelled as concerning the file as a whole.
        QCOMPARE(f.texts(QStringLiteral("changeSymbol")), (QStringList{"(file-level)", "f"}));
        QCOMPARE(f.texts(QStringLiteral("resolveNote")), QStringList{QString::fromUtf8("⚠ which f?")});
        // The ellipsis is joined to the twelfth line, as in "l12…", so the text has 12 lines and
        // not 13.
        QCOMPARE(f.texts(QStringLiteral("beforeSlice")).first().split(QLatin1Char('\n')).size(), 12);
        QVERIFY(f.texts(QStringLiteral("beforeSlice")).first().endsWith(QString::fromUtf8("l12…")));
    }

    void dragTitle_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("chip");
        // Exactly at the limit, so it is shown without an ellipsis; one character more, in the
        // next row, is cut back to these 40.
        const QString forty(40, QLatin1Char('x'));
        QTest::newRow("40 shown whole") << forty << forty;
        QTest::newRow("41 cut") << forty + QLatin1Char('y') << forty + QString::fromUtf8("…");
        // An emoji across the cut stays whole.
        const QString emoji = QString(39, QLatin1Char('x')) + QString::fromUtf8("😀") + QStringLiteral("zz");
        // A QString stores the emoji as two units, here the 40th and 41st. Cutting after 40 units
        // would leave half a character, so both are kept before the ellipsis.
        QTest::newRow("pair at the cut") << emoji << QString(39, QLatin1Char('x')) + QString::fromUtf8("😀…");
    }
    void dragTitle() {
        QFETCH(QString, title);
        QFETCH(QString, chip);
        QCOMPARE(TaskPlanReview::dragTitle(title), chip);
    }

    // The whole road in the workspace: a plan appears in Tasks, the user approves and
    // proceeds, the chat is asked to implement the work, and the plan runs to its end.
    void proceedInWorkspace() {
        ChatFixture chat;
        ProjectStore& store = ProjectStore::of(chat.standin);
        auto owned = std::make_unique<VirtualClock>();
        VirtualClock* clock = owned.get();
        Clock::setInstance(std::move(owned));
        // A shared_ptr calls its deleter even for a null pointer, so this puts the clock back on
        // every way out, early returns from failed checks included. It is declared after the chat
        // fixture and therefore runs before that is taken down.
        const std::shared_ptr<void> systemClockAfter(nullptr, [](void*) { Clock::setInstance(nullptr); });
        Preferences::instance().setBool(QStringLiteral("ks_intro_shown"), true);
        store.addProject(QStringLiteral("Atlas"), QStringLiteral("p1"));
        const QString planId = standinRoutes::textOf(
            store.addTaskPlan(QStringLiteral("p1"), QStringLiteral("Add caching")), "taskPlanId");
        taskPlanDemo::fillForReview(store, planId);
        WorkspaceTabRegistry tabs;
        registerWorkspaceWing(tabs);
        ProjectCubit projects{chat.env.backend()};
        BoardMeetingCubit meetings;
        ChatHistoryCubit history{chat.home, chat.env.backend(), idTokenSourceOf(chat.auth)};
        ObservableText openFile;
        Observable<int> settingsSignal{0};
        WorkspaceDeps deps(chat.env.backend());
        // The dependencies are plain pointers to locals of this function, so the panel that uses
        // them lives in an inner block and is gone before them.
        deps.projects = &projects;
        deps.chat = chat.chat;
        deps.chatHistory = &history;
        deps.meetings = &meetings;
        deps.agents = chat.agents;
        deps.home = chat.home;
        deps.settings = chat.settings;
        deps.auth = chat.auth;
        deps.tabs = &tabs;
        {
            ProjectWorkspacePanel panel(
                deps, false, &openFile, [] {}, &settingsSignal, false);
            panel.resize(1000, 700);
            panel.show();
            // The loaded project is handed to the cubit directly, which spares the test opening it
            // through the interface.
            ProjectDetailLoaded detail;
            detail.project.projectId = QStringLiteral("p1");
            detail.project.name = QStringLiteral("Atlas");
            projects.emitState(detail);
            // The part must have learned of the plan before the tab is opened.
            QTRY_VERIFY(panel.part<TaskPlansPart>()->focus().state().latest);
            panel.tapEntry(WorkspaceTabId::tasks);
            TaskPlanMonitor* monitor = nullptr;
            // The assignment sits inside the condition, so the search is repeated until the
            // monitor exists. The second pair of brackets marks it as intended.
            QTRY_VERIFY((monitor = panel.tabContent(WorkspaceTabId::tasks)->findChild<TaskPlanMonitor*>()));
            QTRY_COMPARE(monitor->findChildren<QPushButton*>(QStringLiteral("approveTask")).size(), 3);
            // A task loses its approve button once approved, so index 0 is the next undecided one
            // each time. The wait in between lets the list catch up before the next click.
            monitor->findChildren<QPushButton*>(QStringLiteral("approveTask"))[0]->click();
            QTRY_COMPARE(monitor->findChildren<QPushButton*>(QStringLiteral("approveTask")).size(), 2);
            monitor->findChildren<QPushButton*>(QStringLiteral("approveTask"))[0]->click();
            QTRY_COMPARE(monitor->findChildren<QPushButton*>(QStringLiteral("approveTask")).size(), 1);
            // The third task is turned down, which leaves two approved and nothing undecided.
            monitor->findChildren<QPushButton*>(QStringLiteral("rejectTask")).last()->click();
            QTRY_COMPARE(monitor->findChildren<QPushButton*>(QStringLiteral("undoTask")).size(), 1);
            monitor->findChild<QPushButton*>(QStringLiteral("proceed"))->click();
            // The chat request is the visible effect of the proceed callback in the workspace; the
            // monitor alone sends nothing to the chat.
            QTRY_COMPARE(chat.standin.requestsTo("POST", QStringLiteral("/api/v1/chat/stream")).size(), 1);
            const Json body = json::parseObject(
                chat.standin.requestsTo("POST", QStringLiteral("/api/v1/chat/stream")).first().body);
            QCOMPARE(
                json::toQString(body["message"].get<std::string>()),
                QString::fromUtf8("Proceed — implement the approved tasks for this project now. For each "
                                  "approved task: make the file edits, then verify and run its test/build, "
                                  "and mark it done."));
            // The backend runs the two approved tasks, one after the other.
            QTRY_COMPARE(monitor->holder()->state().plan->status, QStringLiteral("RUNNING"));
            store.taskPlanPhaseAt[planId] -= 2 * taskPlanDemo::kTaskRunMs;
            // The monitor learns of the end only by reading, so one poll has to come due.
            clock->advance(TaskPlanMonitor::kPollMs);
            QTRY_COMPARE(monitor->holder()->state().plan->status, QStringLiteral("DONE"));
            clock->advance(TaskPlanMonitor::kPollMs);
            QVERIFY(!monitor->isPolling());
            // The two approved tasks have results; the rejected one was not run and has none.
            QCOMPARE(monitor->findChildren<QLabel*>(QStringLiteral("taskResult")).size(), 2);
        }
    }
};

KS_TEST_MAIN(TstTaskPlans)
} // namespace KS_TEST_UNIT

#include "tst_task_plans.moc"
