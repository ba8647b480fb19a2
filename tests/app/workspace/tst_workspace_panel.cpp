#include "api/project_api.h"
#include "auth/id_token_source.h"
#include "autopilot/register_autopilot.h"
#include "chat_history_state/chat_history_cubit.h"
#include "chat_state/focus_nav.h"
#include "groups/register_groups.h"
#include "groups/tag_cloud_panel.h"
#include "groups/tag_explorer_overlay.h"
#include "groups_state/board_meeting_cubit.h"
#include "home/notes_board.h"
#include "home_state/notes_base_cubit.h"
#include "integrations/integrations_settings_section.h"
#include "main/chat_folder_follow.h"
#include "main/workspace_wing.h"
#include "project/host_file_browser.h"
#include "project/host_repos_tab.h"
#include "project_state/project_cubit.h"
#include "routes/group_store.h"
#include "routes/morvik_store.h"
#include "routes/project_store.h"
#include "routes/tag_store.h"
#include "routes/workspace_store.h"
#include "shared/clock.h"
#include "shared/preferences.h"
#include "support/chat_fixture.h"
#include "support/strip_settling.h"
#include "task_plans/task_plan_monitor.h"
#include "task_plans/task_plans_part.h"
#include "task_plans_state/task_plan_cubit.h"
#include "task_plans_state/task_plan_focus.h"
#include "timeline/project_notes_tab.h"
#include "timeline/register_timeline.h"
#include "ui/icon_button.h"
#include "ui/scrolling_strip.h"
#include "ui/snack.h"
#include "ui/ws_ai_create_panel.h"
#include "workspace/focus_mini_bar.h"
#include "workspace/project_poll.h"
#include "workspace/project_workspace_panel.h"
#include "workspace/tab_poller.h"
#include "workspace/tab_sub_header.h"
#include "workspace/welcome_intro_screen.h"
#include "workspace/workspace_error_view.h"
#include "workspace/workspace_tab_entry.h"
#include "workspace/workspace_tab_ids.h"
#include "workspace/workspace_tab_registry.h"

#include <QAbstractButton>
#include <QLabel>
#include <QNetworkReply>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <tuple>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {
// The panel's strip of tabs: its scrolling row, its chevrons, and the part of the row in view.
struct Strip {
    explicit Strip(QWidget* panel)
        : scroller(panel->findChild<QScrollArea*>(QStringLiteral("workspaceTabs"))),
          more(qobject_cast<QAbstractButton*>(
              panel->findChild<QWidget*>(QStringLiteral("workspaceTabsMore")))),
          back(qobject_cast<QAbstractButton*>(
              panel->findChild<QWidget*>(QStringLiteral("workspaceTabsBack")))) {}
    std::tuple<QScrollArea*, QAbstractButton*, QAbstractButton*> parts() const {
        return {scroller, more, back};
    }
    QRect inView() const {
        return QRect(-scroller->widget()->x(), 0, scroller->viewport()->width(),
                     scroller->widget()->height());
    }
    // Each entry cut as its place in view says.
    bool cutsSettled() const {
        const auto* strip = qobject_cast<const ScrollingStrip*>(scroller->parentWidget());
        return strip && cutsFollowTheView(*strip);
    }
    QScrollArea* scroller;
    QAbstractButton* more;
    QAbstractButton* back;
};

const QString kDefault = QStringLiteral("__default__");

Project aProject(const QString& id, const QString& name = QStringLiteral("Atlas"),
                 std::optional<QString> folder = std::nullopt) {
    Project p;
    p.projectId = id;
    p.name = name;
    p.hostProjectPath = std::move(folder);
    return p;
}

ProjectDetailLoaded detail(const Project& p, const QString& planStatus = QStringLiteral("draft"),
                           std::optional<QString> autopilot = std::nullopt) {
    ProjectDetailLoaded d;
    d.project = p;
    ProjectPlan plan;
    plan.projectPlanId = QStringLiteral("plan-1");
    plan.status = planStatus;
    d.plans.push_back(plan);
    if (autopilot) {
        AutopilotState status;
        status.status = *autopilot;
        d.autopilotStatus = status;
    }
    return d;
}

// The window around one panel: the chat's holders, the stand-in answering, virtual time.
struct Fixture {
    ChatFixture chat;
    ProjectStore& store = ProjectStore::of(chat.standin);
    VirtualClock* clock;
    WorkspaceTabRegistry tabs;
    ProjectCubit projects{chat.env.backend()};
    BoardMeetingCubit meetings;
    // The meeting holder the panel is given (a test may give it one that runs meetings).
    BoardMeetingCubit* meetingHolder = &meetings;
    ChatHistoryCubit history{chat.home, chat.env.backend(), idTokenSourceOf(chat.auth)};
    ObservableText openFile;
    Observable<int> settingsSignal{0};
    QStringList closedFiles;
    bool closeClears = false; // the window clears the open file as it is asked to close it
    std::unique_ptr<ProjectWorkspacePanel> panel;

    explicit Fixture(bool introSeen = true, bool floating = false) {
        auto owned = std::make_unique<VirtualClock>();
        clock = owned.get();
        Clock::setInstance(std::move(owned));
        if (introSeen)
            Preferences::instance().setBool(QStringLiteral("ks_intro_shown"), true);
        store.addProject(QStringLiteral("Home"), kDefault);
        store.addProject(QStringLiteral("Atlas"), QStringLiteral("p1"));
        registerWorkspaceWing(tabs);
        makePanel(floating);
    }
    ~Fixture() {
        panel.reset();
        Clock::setInstance(nullptr);
    }
    void makePanel(bool floating) {
        panel.reset();
        WorkspaceDeps deps(chat.env.backend());
        deps.projects = &projects;
        deps.chat = chat.chat;
        deps.chatHistory = &history;
        deps.meetings = meetingHolder;
        deps.agents = chat.agents;
        deps.home = chat.home;
        deps.settings = chat.settings;
        deps.auth = chat.auth;
        deps.tabs = &tabs;
        panel = std::make_unique<ProjectWorkspacePanel>(
            deps, false, &openFile,
            [this] {
                closedFiles << openFile.value().value_or(QString());
                if (closeClears)
                    openFile.set(std::nullopt);
            },
            &settingsSignal, floating);
        panel->resize(1000, 700);
        panel->show();
    }
    void open(const ProjectDetailLoaded& d) { projects.emitState(d); }
    // One round trip to the stand-in: whatever was sent before it has arrived by then.
    void settle() { await(chat.env.backend().client<ProjectApi>().listProjects()); }
    // Whether a request of the session still waits for its answer (the network clients of
    // one-off requests are the session's children too).
    bool requestsOut() {
        const auto replies = chat.env.backend().findChildren<QNetworkReply*>();
        return std::any_of(replies.begin(), replies.end(), [](QNetworkReply* r) { return r->isRunning(); });
    }
    // The count of requests once none is out: every request sent has reached the stand-in and
    // been answered, and what an answer set off has been sent and answered too. A loaded
    // machine may hold a request back in the network thread for several round trips of
    // others, so a settling read alone does not tell that the rest have arrived.
    int quiet() {
        const auto answered = [this] { return !requestsOut(); };
        int seen = -1;
        for (int round = 0; round < 20 && QTest::qWaitFor(answered); ++round) {
            settle();
            const int now = int(chat.standin.requests().size());
            if (now == seen + 1 && answered())
                return now;
            seen = now;
        }
        return int(chat.standin.requests().size());
    }
    int requests(const QByteArray& method, const QString& pattern) const {
        return int(chat.standin.requestsTo(method, pattern).size());
    }
    // Which task plan the panel's Tasks tab is about.
    const TaskPlanFocusState& taskPlans() const { return panel->part<TaskPlansPart>()->focus().state(); }
    // What Plans does when it sends the user to a task plan.
    void openTasks(std::optional<QString> taskPlanId) {
        panel->openTab(WorkspaceTabId::tasks, taskPlanId ? QVariant(*taskPlanId) : QVariant());
    }
};

} // namespace

class TstWorkspacePanel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // What fills the centre for each state of the project holder, with and without the
    // welcome still due.
    void stateTable_data() {
        QTest::addColumn<bool>("introSeen");
        QTest::addColumn<int>("state"); // index into the states below
        QTest::addColumn<ProjectWorkspacePanel::Shown>("shown");
        using S = ProjectWorkspacePanel::Shown;
        QTest::newRow("first run, list loading: welcome") << false << 0 << S::Welcome;
        QTest::newRow("list loading") << true << 0 << S::Progress;
        QTest::newRow("list failed: no message of its own") << true << 1 << S::Progress;
        QTest::newRow("list with another project") << true << 2 << S::Projects;
        QTest::newRow("list of the default project alone") << true << 3 << S::Progress;
        QTest::newRow("first run, list") << false << 2 << S::Welcome;
        QTest::newRow("opening a project") << true << 4 << S::Progress;
        QTest::newRow("first run, opening a real project") << false << 4 << S::Progress;
        QTest::newRow("first run, the default project opening behind the welcome")
            << false << 5 << S::Welcome;
        QTest::newRow("first run, the default project open behind the welcome") << false << 6 << S::Welcome;
        QTest::newRow("first run, a real project open") << false << 7 << S::Workspace;
        QTest::newRow("open project") << true << 7 << S::Workspace;
        QTest::newRow("open failed") << true << 8 << S::Error;
    }
    void stateTable() {
        QFETCH(bool, introSeen);
        QFETCH(int, state);
        QFETCH(ProjectWorkspacePanel::Shown, shown);
        Fixture f(introSeen);
        const std::vector<ProjectState> states = {
            ProjectsLoading{},
            ProjectsError{QStringLiteral("down")},
            ProjectsLoaded{{aProject(kDefault, "Home"), aProject("p1")}, false},
            ProjectsLoaded{{aProject(kDefault, "Home")}, false},
            ProjectDetailLoading{QStringLiteral("p1")},
            ProjectDetailLoading{kDefault},
            detail(aProject(kDefault, "Home")),
            detail(aProject("p1")),
            ProjectDetailError{QStringLiteral("p1"),
                               QStringLiteral("ApiException: getProject failed (HTTP 500)")},
        };
        if (state == 3) {
            // The holder knows the default project once it has opened it.
            await(f.projects.ensureDefaultProject());
            QTRY_VERIFY(std::holds_alternative<ProjectDetailLoaded>(f.projects.state()));
        }
        f.projects.emitState(states[size_t(state)]);
        QCOMPARE(f.panel->shown(), shown);
        QCOMPARE(f.panel->isIntroDue(), !introSeen);
        if (shown == ProjectWorkspacePanel::Shown::Error) {
            auto* error = f.panel->findChild<WorkspaceErrorView*>();
            QVERIFY(error && error->isVisible());
            QCOMPARE(error->message(), QStringLiteral("ApiException: getProject failed (HTTP 500)"));
            // Retry opens the failed project again.
            QTest::mouseClick(error->retryButton(), Qt::LeftButton);
            QTRY_COMPARE(f.requests("GET", "/api/v1/project/p1"), 1);
        }
        if (state == 3 && introSeen) // only the default project: it is opened, not listed
            QTRY_COMPARE(f.requests("POST", "/api/v1/project/ensure-default"), 2);
    }

    // A first run: the welcome shows while the list loads and stays over the default
    // project; "Get Started" remembers it and shows the default project's workspace.
    void welcomeGetStarted() {
        Fixture f(false);
        f.projects.emitState(ProjectsLoading{});
        auto* welcome = f.panel->findChild<WelcomeIntroScreen*>();
        QVERIFY(welcome && welcome->isVisible());
        f.open(detail(aProject(kDefault, "Home")));
        QCOMPARE(f.panel->shown(), ProjectWorkspacePanel::Shown::Welcome);
        QTest::mouseClick(welcome->getStarted(), Qt::LeftButton);
        QCOMPARE(f.panel->shown(), ProjectWorkspacePanel::Shown::Workspace);
        QVERIFY(Preferences::instance().getBool(QStringLiteral("ks_intro_shown")));
        QTRY_COMPARE(f.requests("POST", "/api/v1/project/ensure-default"), 1);

        // Stored: another window never shows the welcome.
        f.makePanel(false);
        QVERIFY(!f.panel->isIntroDue());
        QCOMPARE(f.panel->shown(), ProjectWorkspacePanel::Shown::Workspace);
    }

    void tabTable_data() {
        QTest::addColumn<QString>("projectId");
        QTest::addColumn<QStringList>("strip");
        QTest::addColumn<bool>("gear");
        QTest::newRow("default project")
            << kDefault << QStringList{"Timeline", "Folder", "Notes", "Skills", "Agents", "Morvik"} << true;
        QTest::newRow("real project")
            << QStringLiteral("p1")
            << QStringList{"Timeline", "Plans", "Notes", "Groups", "Skills", "Agents", "Autopilot", "Learn"}
            << false;
    }
    void tabTable() {
        QFETCH(QString, projectId);
        QFETCH(QStringList, strip);
        QFETCH(bool, gear);
        Fixture f;
        f.open(detail(aProject(projectId)));
        QCOMPARE(f.panel->stripLabels(), strip);
        QCOMPARE(f.panel->settingsButton() != nullptr, gear);
        QCOMPARE(f.panel->selectedTab(), WorkspaceTabId::timeline);
        QVERIFY(!f.panel->isSubHeaderShown());
        // Every content is built, also for tabs without an entry.
        for (int tab : {WorkspaceTabId::timeline, WorkspaceTabId::plans, WorkspaceTabId::notes,
                        WorkspaceTabId::tasks, WorkspaceTabId::skills, WorkspaceTabId::agents,
                        WorkspaceTabId::settings, WorkspaceTabId::learning})
            QVERIFY2(f.panel->tabContent(tab), qPrintable(QString::number(tab)));
        // A real project's settings host its integrations; the user's own workspace has none.
        QCOMPARE(f.panel->tabContent(WorkspaceTabId::settings)->findChild<IntegrationsSettingsSection*>() !=
                     nullptr,
                 !gear);
        // A plan hit of the search shows the plans with their sub-header, on either project.
        ProjectSearchResult hit;
        hit.type = QStringLiteral("plan");
        f.panel->navigateTo(hit);
        QCOMPARE(f.panel->selectedTab(), WorkspaceTabId::plans);
        QVERIFY(f.panel->isSubHeaderShown());
        QCOMPARE(f.panel->subHeader()->title(), QStringLiteral("Plans"));
        if (gear) {
            QTest::mouseClick(f.panel->settingsButton(), Qt::LeftButton);
            QCOMPARE(f.panel->selectedTab(), WorkspaceTabId::settings);
        }
        // The settings signal selects Settings on any project.
        f.panel->selectTab(WorkspaceTabId::timeline);
        f.settingsSignal.set(1);
        QCOMPARE(f.panel->selectedTab(), WorkspaceTabId::settings);
    }

    // A strip too narrow for its entries shows chevrons at its ends; pressing one scrolls the
    // entries, the one pointing to the end reached is disabled, and a wide strip shows none.
    void stripScrollCues() {
        Fixture f;
        f.open(detail(aProject("p1")));
        auto* back = f.panel->findChild<QWidget*>(QStringLiteral("workspaceTabsBack"));
        auto* more = f.panel->findChild<QWidget*>(QStringLiteral("workspaceTabsMore"));
        auto* scroller = f.panel->findChild<QScrollArea*>(QStringLiteral("workspaceTabs"));
        QVERIFY(back && more && scroller);
        f.panel->resize(2400, 700);
        QTRY_VERIFY(!more->isVisible());
        QVERIFY(!back->isVisible());
        f.panel->resize(420, 700);
        QTRY_VERIFY(more->isVisible() && more->isEnabled());
        QVERIFY(back->isVisible() && !back->isEnabled());
        const QScrollBar* bar = scroller->horizontalScrollBar();
        for (int i = 0; i < 50 && more->isEnabled(); ++i) {
            const int before = bar->value();
            QTest::mouseClick(more, Qt::LeftButton);
            QVERIFY(bar->value() > before);
        }
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(more->isVisible() && !more->isEnabled());
        QVERIFY(back->isEnabled());
        qobject_cast<QAbstractButton*>(back)->click();
        QVERIFY(bar->value() < bar->maximum());
        QVERIFY(more->isEnabled());
    }

    // A strip the user scrolled stays where it is through the project's refreshes; only a new
    // selection, or the selected tab's entry appearing, brings that entry into view.
    void stripKeepsItsScroll_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("shownTab"); // the entry brought into view, -1: the strip stays
        QTest::newRow("refreshes") << "refresh" << -1;
        QTest::newRow("another tab chosen") << "select" << int(WorkspaceTabId::timeline);
        QTest::newRow("a file opened") << "file" << int(WorkspaceTabId::file);
    }
    void stripKeepsItsScroll() {
        QFETCH(QString, change);
        QFETCH(int, shownTab);
        Fixture f;
        f.panel->resize(420, 700);
        f.open(detail(aProject("p1"), QStringLiteral("active")));
        auto* scroller = f.panel->findChild<QScrollArea*>(QStringLiteral("workspaceTabs"));
        QScrollBar* bar = scroller->horizontalScrollBar();
        const auto whole = [&](int tab) {
            WorkspaceTabEntry* e = f.panel->entry(tab);
            const QRect inView(-scroller->widget()->x(), 0, scroller->viewport()->width(),
                               scroller->widget()->height());
            return e && e->isVisible() && inView.contains(e->geometry()) && !e->isCut();
        };
        QTRY_VERIFY(whole(WorkspaceTabId::timeline) && !whole(WorkspaceTabId::notes));
        // Choosing a tab out of view brings it in.
        f.panel->selectTab(WorkspaceTabId::notes);
        QTRY_VERIFY(whole(WorkspaceTabId::notes));
        // The user scrolls the strip to its end, past the selected entry.
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
        const int scrolled = bar->value();
        QCOMPARE(scrolled, bar->maximum());
        QVERIFY(!whole(WorkspaceTabId::notes));

        if (change == QLatin1String("refresh")) {
            for (int i = 0; i < 3; ++i) {
                f.open(detail(aProject("p1"), QStringLiteral("active")));
                QCoreApplication::processEvents();
            }
            QCOMPARE(bar->value(), scrolled);
            return;
        }
        if (change == QLatin1String("select"))
            f.panel->tapEntry(WorkspaceTabId::timeline);
        else
            f.openFile.set(QStringLiteral("/work/notes/plan.md"));
        QTRY_VERIFY(bar->value() != scrolled && whole(shownTab));
        // The next refresh leaves it there too.
        const int shown = bar->value();
        f.open(detail(aProject("p1"), QStringLiteral("active")));
        QCoreApplication::processEvents();
        QCOMPARE(bar->value(), shown);
    }

    // A strip too narrow for its entries never shows one in part: an entry is whole in view or
    // not drawn and not clickable. The chevrons move by whole entries and reach every entry.
    void stripShowsWholeEntries_data() {
        QTest::addColumn<int>("width");
        QTest::newRow("narrow") << 380;
        QTest::newRow("a little short") << 640;
    }
    void stripShowsWholeEntries() {
        QFETCH(int, width);
        Fixture f;
        f.panel->resize(width, 700);
        f.open(detail(aProject("p1")));
        const Strip strip(f.panel.get());
        auto [scroller, more, back] = strip.parts();
        QTRY_VERIFY(more->isVisible() && more->isEnabled());
        const auto inView = [&strip] { return strip.inView(); };
        const auto entries = [scroller] {
            QList<WorkspaceTabEntry*> shown;
            for (WorkspaceTabEntry* e : scroller->widget()->findChildren<WorkspaceTabEntry*>())
                if (!e->isHidden())
                    shown << e;
            return shown;
        };
        // Once the row is laid out, every entry in view only in part is cut and none whole in view.
        const auto settled = [&strip] { return strip.cutsSettled(); };
        QStringList seenWhole;
        const auto check = [&] {
            QVERIFY(settled());
            for (WorkspaceTabEntry* e : entries()) {
                const QRect at = e->geometry();
                if (inView().contains(at)) {
                    QVERIFY2(!e->isCut(), qPrintable(e->label()));
                    if (!seenWhole.contains(e->label()))
                        seenWhole << e->label();
                } else if (inView().intersects(at)) {
                    // Its visible part takes no click.
                    const int selected = f.panel->selectedTab();
                    const QRect part = at.intersected(inView()).translated(scroller->widget()->pos());
                    QTest::mouseClick(scroller->viewport(), Qt::LeftButton, {}, part.center());
                    QCOMPARE(f.panel->selectedTab(), selected);
                }
            }
        };
        QTRY_VERIFY(settled());
        check();
        for (int i = 0; i < 20 && more->isEnabled(); ++i) {
            QTest::mouseClick(more, Qt::LeftButton);
            check();
        }
        QVERIFY(!more->isEnabled());
        QCOMPARE(seenWhole.size(), f.panel->stripLabels().size());
        for (int i = 0; i < 20 && back->isEnabled(); ++i) {
            QTest::mouseClick(back, Qt::LeftButton);
            check();
        }
        QCOMPARE(scroller->horizontalScrollBar()->value(), 0);
    }

    // An entry wider than the strip's view shows in part, as it cannot show whole, and takes its
    // clicks; the chevrons step over it by views and reach both ends in a few presses.
    void stripStepsOverEntriesWiderThanItsView() {
        Fixture f;
        f.open(detail(aProject("p1")));
        const Strip strip(f.panel.get());
        auto [scroller, more, back] = strip.parts();
        int widest = 0;
        for (WorkspaceTabEntry* e : scroller->widget()->findChildren<WorkspaceTabEntry*>())
            widest = std::max(widest, e->sizeHint().width());
        for (int width = 400; width > 60 && scroller->viewport()->width() >= widest - 10; width -= 20) {
            f.panel->resize(width, 700);
            QCoreApplication::processEvents();
        }
        QTRY_VERIFY(more->isVisible() && more->isEnabled());
        QVERIFY(scroller->viewport()->width() < widest);
        const auto inView = [&strip] { return strip.inView(); };
        const auto wideInViewCut = [&] {
            for (WorkspaceTabEntry* e : scroller->widget()->findChildren<WorkspaceTabEntry*>())
                if (!e->isHidden() && e->width() > inView().width() && e->geometry().intersects(inView()) &&
                    e->isCut())
                    return true;
            return false;
        };
        const int entries = int(f.panel->stripLabels().size());
        int presses = 0;
        for (; presses < 4 * entries && more->isEnabled(); ++presses) {
            QTest::mouseClick(more, Qt::LeftButton);
            QTRY_VERIFY(!wideInViewCut());
        }
        QVERIFY2(!more->isEnabled(), "the end was not reached");
        for (presses = 0; presses < 4 * entries && back->isEnabled(); ++presses) {
            QTest::mouseClick(back, Qt::LeftButton);
            QTRY_VERIFY(!wideInViewCut());
        }
        QCOMPARE(scroller->horizontalScrollBar()->value(), 0);
    }

    // The chevrons follow the strip's width after every resize, whichever came before: a
    // strip grown past its entries and then narrowed again shows both chevrons at their full
    // size, and the right one reaches every entry; the same width always shows the same strip.
    void stripFollowsItsWidth_data() {
        QTest::addColumn<QList<int>>("widths"); // panel widths; 0: the widest with no chevrons
        QTest::newRow("grown, then narrowed") << QList<int>{640, 1400, 640};
        QTest::newRow("grown, then narrowed in steps") << QList<int>{640, 1400, 1000, 800, 700};
        QTest::newRow("narrowed from wide to one pixel short") << QList<int>{1400, -1};
        QTest::newRow("grown from narrow to just fitting") << QList<int>{500, 0};
        QTest::newRow("just fitting, from wide") << QList<int>{1400, 0};
        QTest::newRow("one pixel short, from narrow") << QList<int>{500, -1, 1400, -1};
    }
    void stripFollowsItsWidth() {
        QFETCH(QList<int>, widths);
        Fixture f;
        f.panel->resize(1400, 700);
        f.open(detail(aProject("p1")));
        const Strip strip(f.panel.get());
        auto [scroller, more, back] = strip.parts();
        QWidget* row = scroller->widget();
        // The width at which the row just fits: the room the strip gives it when it is wide.
        QTRY_VERIFY(!more->isVisible() && scroller->viewport()->width() > row->minimumSizeHint().width());
        const int fits = 1400 - (scroller->viewport()->width() - row->minimumSizeHint().width());
        const auto entries = [row] {
            QList<WorkspaceTabEntry*> shown;
            for (WorkspaceTabEntry* e : row->findChildren<WorkspaceTabEntry*>())
                if (!e->isHidden())
                    shown << e;
            return shown;
        };
        const QWidget* search = f.panel->searchButton();
        for (const int asked : widths) {
            const int width = asked <= 0 ? fits + asked : asked;
            f.panel->resize(width, 700);
            const bool overflow = width < fits;
            const auto settled = [&] {
                if (more->isVisible() != overflow || back->isVisible() != overflow || !strip.cutsSettled())
                    return false;
                if (!overflow)
                    return row->width() == scroller->viewport()->width();
                // Each chevron at its full size, in its own place beside the row's view.
                return more->width() == more->sizeHint().width() &&
                       back->width() == back->sizeHint().width() &&
                       back->geometry().right() < scroller->geometry().left() &&
                       more->geometry().left() > scroller->geometry().right() &&
                       more->mapTo(f.panel.get(), QPoint(more->width() - 1, 0)).x() <
                           search->mapTo(f.panel.get(), QPoint(0, 0)).x();
            };
            QTRY_VERIFY2(settled(), qPrintable(QStringLiteral("at %1 (fits at %2): chevrons %3, more %4")
                                                   .arg(width)
                                                   .arg(fits)
                                                   .arg(more->isVisible())
                                                   .arg(QDebug::toString(more->geometry()))));
            QStringList seen;
            const auto look = [&] {
                for (WorkspaceTabEntry* e : entries())
                    if (strip.inView().contains(e->geometry()) && !e->isCut() && !seen.contains(e->label()))
                        seen << e->label();
            };
            look();
            for (int i = 0; i < 20 && overflow && more->isEnabled(); ++i) {
                QTest::mouseClick(more, Qt::LeftButton);
                look();
            }
            QCOMPARE(seen.size(), f.panel->stripLabels().size());
            scroller->horizontalScrollBar()->setValue(0);
        }
    }

    // The selected entry whole in view stays so when an entry before it grows (its dot lit)
    // or the strip narrows.
    void stripKeepsTheSelectedEntryInView_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("a dot lit before it") << "dot";
        QTest::newRow("the strip narrows") << "narrower";
    }
    void stripKeepsTheSelectedEntryInView() {
        QFETCH(QString, change);
        Fixture f;
        f.panel->resize(640, 700);
        f.open(detail(aProject("p1")));
        const Strip strip(f.panel.get());
        auto [scroller, more, back] = strip.parts();
        QTRY_VERIFY(more->isVisible());
        WorkspaceTabEntry* dotted = f.panel->entry(WorkspaceTabId::autopilot);
        QList<WorkspaceTabEntry*> shown;
        for (WorkspaceTabEntry* e : scroller->widget()->findChildren<WorkspaceTabEntry*>())
            if (!e->isHidden())
                shown << e;
        WorkspaceTabEntry* last =
            *std::max_element(shown.begin(), shown.end(),
                              [](WorkspaceTabEntry* a, WorkspaceTabEntry* b) { return a->x() < b->x(); });
        QVERIFY(dotted && !dotted->isHidden() && dotted->x() < last->x());
        const auto whole = [&] { return strip.inView().contains(last->geometry()) && !last->isCut(); };
        // A look at Autopilot puts its dot (a new project's) out.
        f.panel->tapEntry(WorkspaceTabId::autopilot);
        QVERIFY(!dotted->hasBadge());
        f.panel->tapEntry(last->id());
        QTRY_VERIFY(whole());
        QCOMPARE(scroller->horizontalScrollBar()->value(), scroller->horizontalScrollBar()->maximum());
        const int before = dotted->width();
        const int from = last->x();
        if (change == QLatin1String("dot")) {
            f.open(detail(aProject("p1"), "draft", QStringLiteral("awaiting_approval")));
            QVERIFY(dotted->hasBadge());
            QTRY_VERIFY(dotted->width() > before && last->x() > from);
        } else {
            const int view = scroller->viewport()->width();
            f.panel->resize(600, 700);
            QTRY_VERIFY(scroller->viewport()->width() < view);
        }
        QTRY_VERIFY(whole());
        QVERIFY(!more->isEnabled());
    }

    // The default project's Folder tab browses the folder pinned as the chat agent's
    // workspace, and says how to pin one while none is.
    void folderTabFollowsThePinnedFolder() {
        Fixture f;
        f.open(detail(aProject(kDefault)));
        f.panel->selectTab(WorkspaceTabId::folder);
        auto* tab = qobject_cast<HostReposTab*>(f.panel->tabContent(WorkspaceTabId::folder));
        QVERIFY(tab);
        QVERIFY(tab->isVisible());
        QVERIFY(!tab->browser());
        const QList<QLabel*> labels = tab->findChildren<QLabel*>();
        QVERIFY(std::any_of(labels.cbegin(), labels.cend(),
                            [](QLabel* l) { return l->text() == QStringLiteral("No folder open"); }));
        QTemporaryDir folder;
        f.chat.chat->setPinnedHostPath(folder.path());
        QTRY_VERIFY(tab->browser());
        QCOMPARE(tab->browser()->inputs().root, folder.path());
        QVERIFY(tab->browser()->inputs().active);
        f.panel->selectTab(WorkspaceTabId::timeline);
        QVERIFY(!tab->browser()->inputs().active);
        // A real project has no such entry.
        f.open(detail(aProject(QStringLiteral("p1"))));
        QVERIFY(!f.panel->stripLabels().contains(QStringLiteral("Folder")));
    }

    // The Groups tab of a real project shows the user's tag cloud under its grid of groups
    // (a project without groups shows neither); a chip opens the explorer of that tag.
    void groupsTabShowsTheTagCloud() {
        Fixture f;
        TagStore::of(f.chat.standin).seedDemo();
        GroupStore::of(f.chat.standin).demo = true; // the project gets its demo groups
        f.open(detail(aProject(QStringLiteral("p1"))));
        f.panel->selectTab(WorkspaceTabId::groups);
        QWidget* content = f.panel->tabContent(WorkspaceTabId::groups);
        QVERIFY(content);
        TagCloudPanel* cloud = nullptr;
        QTRY_VERIFY((cloud = content->findChild<TagCloudPanel*>()));
        QTRY_VERIFY(!cloud->shownTags().isEmpty());
        QVERIFY(cloud->shownTags().contains(QStringLiteral("ops")));
        QTRY_VERIFY(cloud->isVisible());
        QTest::mouseClick(cloud->chip(QStringLiteral("ops")), Qt::LeftButton);
        TagExplorerOverlay* explorer = nullptr;
        QTRY_VERIFY((explorer = f.panel->window()->findChild<TagExplorerOverlay*>()));
        QTRY_VERIFY(!explorer->isLoading());
        QVERIFY(explorer->result());
        QCOMPARE(explorer->result()->size(), size_t(2)); // a project and a group carry "ops"
    }

    // "+ Note" while the Notes tab shows the agents' notes of a category: the new note's form
    // comes in front, in the board's place.
    void noteAddShowsTheForm() {
        Fixture f;
        ProjectDetailLoaded d = detail(aProject("p1"));
        for (const char* text : {"RISK: cache", "Question: why"}) {
            ProgressLog note = ProgressLog::fromJson(
                Json{{"logId", text}, {"content", text}, {"createdAt", "2025-03-05T09:00:00"}});
            note.sourceType = QStringLiteral("NOTE");
            d.logs.push_back(note);
        }
        f.open(d);
        f.panel->tapEntry(WorkspaceTabId::notes);
        auto* tab = qobject_cast<ProjectNotesTab*>(f.panel->tabContent(WorkspaceTabId::notes));
        QVERIFY(tab);
        QTRY_COMPARE(tab->tabLabels().size(), 4);
        tab->setCurrentIndex(2);
        auto* board = qobject_cast<NotesBoard*>(tab->board());
        QVERIFY(board && !board->isVisible());
        QTest::mouseClick(f.panel->addButton(), Qt::LeftButton);
        QTRY_VERIFY(board->isCreating());
        QTRY_VERIFY(board->createPanel() && board->createPanel()->isVisible());
        QCOMPARE(tab->currentIndex(), 0);
    }

    // The sub-header's add button bumps the selected tab's trigger only; Tasks has none.
    void subHeaderAdds() {
        Fixture f;
        f.open(detail(aProject("p1")));
        f.panel->tapEntry(WorkspaceTabId::plans);
        QCOMPARE(f.panel->addButton()->text(), QStringLiteral("Plan"));
        auto* plans = static_cast<Observable<int>*>(f.panel->addTrigger(WorkspaceTabId::plans));
        auto* notes = static_cast<Observable<int>*>(f.panel->addTrigger(WorkspaceTabId::notes));
        QTest::mouseClick(f.panel->addButton(), Qt::LeftButton);
        QTest::mouseClick(f.panel->addButton(), Qt::LeftButton);
        QCOMPARE(plans->value(), 2);
        QCOMPARE(notes->value(), 0);
        f.openTasks(std::nullopt);
        QCOMPARE(f.panel->subHeader()->title(), QStringLiteral("Tasks"));
        QVERIFY(f.panel->addButton()->isHidden());
        // Tapping Groups twice asks its tab to reload twice and clears its badge.
        Q_EMIT f.meetings.stateChanged(); // a meeting state that is not acted on
        f.meetings.emitState(BoardMeetingComplete{});
        QVERIFY(f.panel->hasBadge(QString::fromLatin1(kGroupsBadge)));
        QVERIFY(f.panel->entry(WorkspaceTabId::groups)->hasBadge());
        f.panel->tapEntry(WorkspaceTabId::groups);
        f.panel->tapEntry(WorkspaceTabId::groups);
        QCOMPARE(f.panel->refreshTrigger(WorkspaceTabId::groups)->value(), 2);
        QVERIFY(!f.panel->entry(WorkspaceTabId::groups)->hasBadge());
        // A completed meeting while Groups shows sets no badge but still refreshes.
        const int before = f.requests("GET", "/api/v1/project/{id}");
        f.meetings.emitState(BoardMeetingComplete{});
        QVERIFY(!f.panel->hasBadge(QString::fromLatin1(kGroupsBadge)));
        QTRY_VERIFY(f.requests("GET", "/api/v1/project/{id}") > before);
    }

    void completedMeetingMarksItsOwnProject_data() {
        QTest::addColumn<bool>("elsewhere"); // another project is shown when the meeting ends
        QTest::newRow("its project shown") << false;
        QTest::newRow("another project shown") << true;
    }
    // A board meeting that completes marks Groups and reads the project and its notes again
    // for the project it was held in: with another project shown, that project is left as it
    // is, and the meeting's own project shows the mark when it is opened again.
    void completedMeetingMarksItsOwnProject() {
        QFETCH(bool, elsewhere);
        Fixture f;
        f.store.addProject(QStringLiteral("Beacon"), QStringLiteral("p2"));
        const Json group{{"groupId", "g1"},       {"name", "Launch board"}, {"memberAgentNames", {"a", "b"}},
                         {"discussionRounds", 1}, {"autoTrigger", false},   {"projectId", "p1"}};
        GroupStore::of(f.chat.standin).groups.push_back(group);
        BoardMeetingCubit live(f.chat.env.backend(), nullptr);
        f.meetingHolder = &live;
        f.makePanel(false);
        const auto panelFirst = qScopeGuard([&f] { f.panel.reset(); });
        const QString groupsBadge = QString::fromLatin1(kGroupsBadge);
        f.open(detail(aProject("p1")));
        live.selectGroup(AgentGroup::fromJson(group), QStringLiteral("p1"));
        await(live.startFromPending(QStringLiteral("Pricing"), std::nullopt));
        if (elsewhere)
            f.open(detail(aProject("p2", "Beacon")));
        f.quiet();
        const int p1Reads = f.requests("GET", "/api/v1/project/p1");
        const int p2Reads = f.requests("GET", "/api/v1/project/p2");
        const int noteReads = f.requests("GET", "/api/v1/note");
        for (int tick = 0; tick < 20 && !std::holds_alternative<BoardMeetingComplete>(live.state()); ++tick) {
            QSignalSpy polled(&live, &CubitBase::stateChanged);
            f.clock->advance(BoardMeetingCubit::kPollMs);
            QTRY_VERIFY(!polled.isEmpty());
        }
        QVERIFY(std::holds_alternative<BoardMeetingComplete>(live.state()));
        QCOMPARE(live.stateProjectId(), std::optional<QString>(QStringLiteral("p1")));
        QCOMPARE(f.panel->hasBadge(groupsBadge), !elsewhere);
        if (elsewhere) {
            f.quiet();
            QCOMPARE(f.requests("GET", "/api/v1/project/p2"), p2Reads);
            QCOMPARE(f.requests("GET", "/api/v1/note"), noteReads);
            // Back on the meeting's project, its Groups entry carries the mark.
            f.open(detail(aProject("p1")));
            QTRY_VERIFY(f.panel->hasBadge(groupsBadge));
            QVERIFY(f.panel->entry(WorkspaceTabId::groups)->hasBadge());
            // Once: after the user has seen it, coming back again brings no new mark.
            f.panel->tapEntry(WorkspaceTabId::groups);
            f.open(detail(aProject("p2", "Beacon")));
            f.open(detail(aProject("p1")));
            QCoreApplication::processEvents();
            QVERIFY(!f.panel->hasBadge(groupsBadge));
        } else {
            QTRY_VERIFY(f.requests("GET", "/api/v1/project/p1") > p1Reads);
            QTRY_VERIFY(f.requests("GET", "/api/v1/note") > noteReads);
        }
    }

    void searchNavigation_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("tab");
        QTest::newRow("log") << "LOG" << WorkspaceTabId::timeline;
        QTest::newRow("decision") << "decision" << WorkspaceTabId::timeline;
        QTest::newRow("plan") << "plan" << WorkspaceTabId::plans;
        QTest::newRow("note") << "NOTE" << WorkspaceTabId::notes;
        QTest::newRow("task") << "TASK" << WorkspaceTabId::tasks;
        QTest::newRow("anything else") << "MILESTONE" << WorkspaceTabId::agents;
    }
    void searchNavigation() {
        QFETCH(QString, type);
        QFETCH(int, tab);
        Fixture f;
        f.open(detail(aProject("p1")));
        f.panel->selectTab(WorkspaceTabId::agents);
        ProjectSearchResult hit;
        hit.type = type;
        hit.title = QStringLiteral("Kickoff");
        f.panel->navigateTo(hit);
        QCOMPARE(f.panel->selectedTab(), tab);
    }

    // The open-project refresh: every 5 s after each state with work, one more 2 s after the
    // first state without, then none. No work, no timer at all.
    void detailCadence() {
        Fixture f;
        Json& plan = f.store.addPlan(QStringLiteral("p1"), QStringLiteral("Ship"));
        plan["status"] = "active";
        const QString route = QStringLiteral("/api/v1/project/{id}");
        QSignalSpy states(&f.projects, &CubitBase::stateChanged);
        f.open(detail(aProject("p1"), QStringLiteral("active")));
        f.clock->advance(4999);
        QCOMPARE(f.requests("GET", route), 0);
        f.clock->advance(1);
        QTRY_COMPARE(f.requests("GET", route), 1);
        QTRY_COMPARE(states.count(), 2);
        // The refresh brought a state with work again: the next one 5 s after it.
        f.clock->advance(5000);
        QTRY_COMPARE(f.requests("GET", route), 2);
        QTRY_COMPARE(states.count(), 3);
        // The plan finishes: the next refresh finds no work; one follow-up 2 s later, then quiet.
        plan["status"] = "completed";
        f.clock->advance(5000);
        QTRY_COMPARE(f.requests("GET", route), 3);
        QTRY_COMPARE(states.count(), 4);
        f.clock->advance(1999);
        QCOMPARE(f.requests("GET", route), 3);
        f.clock->advance(1);
        QTRY_COMPARE(f.requests("GET", route), 4);
        QTRY_COMPARE(states.count(), 5);
        f.clock->advance(60'000);
        f.settle();
        QCOMPARE(f.requests("GET", route), 4);
        // Awaiting approval counts as work too.
        f.open(detail(aProject("p1"), QStringLiteral("draft"), QStringLiteral("awaiting_approval")));
        f.clock->advance(5000);
        QTRY_COMPARE(f.requests("GET", route), 5);
    }

    // While a plan runs, each reading of the open project's poll asks for the project (its
    // detail, plans, logs and autopilot status) and its notes. With the panel off screen it
    // reads nothing; back on screen it reads once at once, then on its period again.
    void projectPollReadsWhileSeen() {
        Fixture f;
        Json& plan = f.store.addPlan(QStringLiteral("p1"), QStringLiteral("Ship"));
        plan["status"] = "active";
        f.open(detail(aProject("p1"), QStringLiteral("active")));
        const QStringList reading = {"GET /api/v1/note", "GET /api/v1/project/p1",
                                     "GET /api/v1/project/p1/logs", "GET /api/v1/project/p1/plans",
                                     "GET /api/v1/projects/p1/ceo/status"};
        const QString latestPlan = QStringLiteral("GET /api/v1/task/project/p1/latest");
        // What reached the stand-in from `from` on, but the fixture's settling reads.
        const auto askedSince = [&](qsizetype from) {
            QStringList asked;
            const QList<HttpRequest>& log = f.chat.standin.requests();
            for (qsizetype i = from; i < log.size(); ++i) {
                const QString path = QString::fromLatin1(log[i].rawPath).section(QLatin1Char('?'), 0, 0);
                if (path != QLatin1String("/api/v1/project"))
                    asked << QString::fromLatin1(log[i].method) + QLatin1Char(' ') + path;
            }
            asked.sort();
            return asked;
        };
        int start = f.quiet();
        f.clock->advance(5000);
        // The task plans' own 5 s poll reads the latest plan on the same tick.
        QTRY_COMPARE(askedSince(start).size(), reading.size() + 1);
        f.quiet();
        QStringList expected = reading;
        expected << latestPlan;
        expected.sort();
        QCOMPARE(askedSince(start), expected);

        f.panel->hide();
        start = f.quiet();
        f.clock->advance(60'000);
        f.quiet();
        QCOMPARE(askedSince(start), QStringList());
        f.panel->show();
        QTRY_COMPARE(askedSince(start).size(), reading.size());
        f.quiet();
        QCOMPARE(askedSince(start), reading);
        start = f.quiet();
        f.clock->advance(5000);
        QTRY_COMPARE(askedSince(start).size(), reading.size() + 1);
    }

    // The open project's poll comes with the families that follow work on the server: a panel
    // whose registry holds none of them reads nothing again, however much work runs.
    void projectPollComesWithItsFamilies() {
        Fixture f;
        f.tabs = WorkspaceTabRegistry();
        f.makePanel(false);
        QVERIFY(!f.panel->part<ProjectPoll>());
        Json& plan = f.store.addPlan(QStringLiteral("p1"), QStringLiteral("Ship"));
        plan["status"] = "active";
        f.open(detail(aProject("p1"), QStringLiteral("active"), QStringLiteral("running")));
        QCOMPARE(f.panel->shown(), ProjectWorkspacePanel::Shown::Workspace);
        f.clock->advance(60'000);
        f.quiet();
        QCOMPARE(f.requests("GET", QStringLiteral("/api/v1/project/{id}")), 0);
        QCOMPARE(f.clock->activeTimerCount(), 0);
    }

    // While a chat reply streams the timeline's logs are read every 5 s; when it ends, once
    // at the next tick and once 2 s later. The latest task plan is read at once and on ticks.
    void streamFollowUps() {
        Fixture f;
        const QString logs = QStringLiteral("/api/v1/project/{id}/logs");
        const QString latest = QStringLiteral("/api/v1/task/project/{id}/latest");
        f.open(detail(aProject("p1")));
        QTRY_COMPARE(f.requests("GET", latest), 1);
        f.clock->advance(5000);
        QTRY_COMPARE(f.requests("GET", latest), 2);
        QCOMPARE(f.requests("GET", logs), 0);
        f.chat.repo()->activeStreamId = QStringLiteral("stream-1");
        f.clock->advance(5000);
        QTRY_COMPARE(f.requests("GET", logs), 1);
        f.clock->advance(5000);
        QTRY_COMPARE(f.requests("GET", logs), 2);
        f.chat.repo()->activeStreamId.reset();
        f.clock->advance(5000);
        QTRY_COMPARE(f.requests("GET", logs), 3);
        f.clock->advance(2000);
        QTRY_COMPARE(f.requests("GET", logs), 4);
        f.clock->advance(10'000);
        f.settle();
        QCOMPARE(f.requests("GET", logs), 4);
        // The project list stops the task-plan timer. The reads of the ticks so far (at once, then
        // every 5 s up to 32 s) are all in first: settling waits for its own request only, which
        // may overtake one of them on another connection.
        const int reads = 7;
        QTRY_COMPARE(f.requests("GET", latest), reads);
        f.projects.emitState(ProjectsLoaded{{aProject(kDefault), aProject("p1")}, false});
        f.clock->advance(20'000);
        f.settle();
        QCOMPARE(f.requests("GET", latest), reads);
    }

    // An idle project with another tab on screen asks for nothing but the latest task plan,
    // which the strip's Tasks entry follows. Tasks on screen reads the plan at once and its
    // monitor follows the 5 s ticks; off screen again, the monitor's plan is not read.
    void hiddenTabsAskForNothing() {
        Fixture f;
        const QString latest = QStringLiteral("/api/v1/task/project/{id}/latest");
        const QString plan = QStringLiteral("/api/v1/task/plan/{planId}");
        const auto others = [&] {
            return int(f.chat.standin.requests().size()) - f.requests("GET", latest) -
                   f.requests("GET", QStringLiteral("/api/v1/project"));
        };
        f.store.addTaskPlan(QStringLiteral("p1"), QStringLiteral("Cache routes"));
        f.open(detail(aProject("p1")));
        QTRY_COMPARE(f.requests("GET", latest), 1);
        // The monitor of the latest plan reads its plan once when it is made.
        QTRY_COMPARE(f.requests("GET", plan), 1);
        f.quiet();
        const int quiet = others();
        f.clock->advance(60'000);
        f.quiet();
        QCOMPARE(others(), quiet);
        QVERIFY(f.requests("GET", latest) > 1);
        f.panel->selectTab(WorkspaceTabId::tasks);
        QTRY_COMPARE(f.requests("GET", plan), 2);
        // A tick while that read is still out is skipped: the clock moves once it has landed.
        auto* monitor = f.panel->findChild<TaskPlanMonitor*>();
        QVERIFY(monitor);
        QTRY_VERIFY(!monitor->holder()->state().isLoading);
        f.clock->advance(5000);
        QTRY_COMPARE(f.requests("GET", plan), 3);
        f.panel->selectTab(WorkspaceTabId::timeline);
        f.quiet();
        const int hidden = others();
        f.clock->advance(60'000);
        f.quiet();
        QCOMPARE(others(), hidden);
        QCOMPARE(f.requests("GET", plan), 3);
        f.projects.emitState(ProjectsLoaded{{aProject(kDefault), aProject("p1")}, false});
        f.quiet();
        const int reads = f.requests("GET", latest);
        f.clock->advance(20'000);
        f.settle();
        QCOMPARE(f.requests("GET", latest), reads);
    }

    // A minute of an idle project, whichever tab is on screen, over a stand-in seeded as the
    // run command seeds it (groups with a past meeting, a course with lessons, notes, skills,
    // tags): the only reads are those of the latest task plan, which the strip's Tasks entry
    // follows every 5 s whatever is shown.
    void idleMinuteAsksOnlyForTheLatestTaskPlan_data() {
        QTest::addColumn<int>("tab");
        QTest::newRow("timeline") << WorkspaceTabId::timeline;
        QTest::newRow("plans") << WorkspaceTabId::plans;
        QTest::newRow("notes") << WorkspaceTabId::notes;
        QTest::newRow("tasks") << WorkspaceTabId::tasks;
        QTest::newRow("groups") << WorkspaceTabId::groups;
        QTest::newRow("skills") << WorkspaceTabId::skills;
        QTest::newRow("agents") << WorkspaceTabId::agents;
        QTest::newRow("north star") << WorkspaceTabId::autopilot;
        QTest::newRow("settings") << WorkspaceTabId::settings;
        QTest::newRow("learning") << WorkspaceTabId::learning;
    }
    void idleMinuteAsksOnlyForTheLatestTaskPlan() {
        QFETCH(int, tab);
        Fixture f;
        GroupStore::of(f.chat.standin).demo = true;
        MorvikStore::of(f.chat.standin).seedEveryProject = true;
        WorkspaceStore::of(f.chat.standin).seedDemoNotes();
        WorkspaceStore::of(f.chat.standin).seedDemoSkills();
        TagStore::of(f.chat.standin).seedDemo();
        f.open(detail(aProject("p1")));
        f.panel->selectTab(tab);
        QCOMPARE(f.panel->selectedTab(), tab);
        const int start = f.quiet();
        const QString latestPlan = QStringLiteral("/api/v1/task/project/{id}/latest");
        const auto latest = [&] { return f.requests("GET", latestPlan); };
        const int before = latest();
        for (int second = 0; second < 60; second += 5) {
            f.clock->advance(5000);
            f.quiet();
        }
        const auto asked = [&] {
            QStringList others;
            const QList<HttpRequest>& log = f.chat.standin.requests();
            for (qsizetype i = start; i < log.size(); ++i) {
                const QString path = QString::fromLatin1(log[i].rawPath);
                if (path != QLatin1String("/api/v1/task/project/p1/latest") &&
                    path != QLatin1String("/api/v1/project")) // the fixture's own settling
                    others << QString::fromLatin1(log[i].method) + QLatin1Char(' ') + path;
            }
            return others;
        };
        // The last tick's read may reach the stand-in after the settling read has overtaken it.
        QTRY_COMPARE(latest() - before, 12);
        f.quiet();
        QCOMPARE(asked(), QStringList());
        QCOMPARE(latest() - before, 12);
    }

    void syncMessages_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("document") << 200 << QStringLiteral("✓ Synced & refreshed");
        QTest::newRow("no document") << 404 << QStringLiteral("⚠️ Nothing to sync");
        QTest::newRow("service down") << 500 << QStringLiteral("⚠️ Project service unavailable");
    }
    void syncMessages() {
        QFETCH(int, status);
        QFETCH(QString, message);
        Fixture f;
        if (status != 200)
            f.chat.standin.script("GET", QStringLiteral("/api/v1/project/{id}/context"),
                                  StandinReply::json(status, R"({"error":"x"})"));
        f.projects.emitState(detail(aProject("p1")));
        const int refreshes = f.requests("GET", "/api/v1/project/{id}");
        QTest::mouseClick(f.panel->syncButton(), Qt::LeftButton);
        QTRY_COMPARE(Snack::lastText(), message);
        // The project and the list are read again either way.
        QTRY_VERIFY(f.requests("GET", "/api/v1/project/{id}") > refreshes);
        QTRY_VERIFY(f.requests("GET", "/api/v1/project") >= 1);
    }

    void pinnedFolder_data() {
        QTest::addColumn<QString>("projectId");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("pinned");
        QTest::addColumn<QString>("after");
        QTest::newRow("a pin inside the folder stays") << "p1"
                                                       << "D:\\Work\\App"
                                                       << "d:/work/app/src/"
                                                       << "d:/work/app/src/";
        QTest::newRow("the folder itself stays") << "p1"
                                                 << "D:\\Work\\App\\"
                                                 << "d:/work/app"
                                                 << "d:/work/app";
        QTest::newRow("another pin follows the folder") << "p1"
                                                        << "D:\\Work\\App"
                                                        << "D:\\Other"
                                                        << "D:\\Work\\App";
        QTest::newRow("a sibling with the same prefix") << "p1"
                                                        << "D:\\Work\\App"
                                                        << "D:\\Work\\Apps"
                                                        << "D:\\Work\\App";
        QTest::newRow("no folder clears the pin") << "p1"
                                                  << ""
                                                  << "D:\\Other"
                                                  << "";
        QTest::newRow("the default project leaves it") << kDefault << ""
                                                       << "D:\\Other"
                                                       << "D:\\Other";
    }
    void pinnedFolder() {
        QFETCH(QString, projectId);
        QFETCH(QString, folder);
        QFETCH(QString, pinned);
        QFETCH(QString, after);
        Fixture f;
        f.chat.chat->setPinnedHostPath(pinned);
        f.open(detail(aProject(projectId, "Atlas", folder.isEmpty() ? std::nullopt : std::optional(folder))));
        QCOMPARE(f.chat.chat->pinnedHostPath().value_or(QString()), after);
    }

    // The dots of the strip: a new real project, an autopilot awaiting approval.
    void badges() {
        Fixture f;
        f.open(detail(aProject(kDefault)));
        QVERIFY(!f.panel->hasBadge(QString::fromLatin1(WorkspaceBadge::newProject)));
        f.open(detail(aProject("p1"), "draft", QStringLiteral("awaiting_approval")));
        QVERIFY(f.panel->entry(WorkspaceTabId::autopilot)->hasBadge());
        QVERIFY(f.panel->hasBadge(QString::fromLatin1(kApprovalBadge)));
        QVERIFY(f.panel->hasBadge(QString::fromLatin1(WorkspaceBadge::newProject)));
        f.panel->tapEntry(WorkspaceTabId::autopilot);
        QVERIFY(!f.panel->entry(WorkspaceTabId::autopilot)->hasBadge());
        // With Autopilot selected a later approval state sets no dot.
        f.open(detail(aProject("p1"), "draft", QStringLiteral("awaiting_approval")));
        QVERIFY(!f.panel->hasBadge(QString::fromLatin1(kApprovalBadge)));
        // Another tab selected: the dot comes back.
        f.panel->tapEntry(WorkspaceTabId::timeline);
        f.open(detail(aProject("p1"), "draft", QStringLiteral("awaiting_approval")));
        QVERIFY(f.panel->entry(WorkspaceTabId::autopilot)->hasBadge());
    }

    // A task plan waiting for review puts Tasks in the strip with a dot, where the reply that
    // drafted it points; the entry opens its monitor and is gone again on another project.
    void taskPlanEntryLeadsToTheMonitor() {
        Fixture f;
        const QString latest = QStringLiteral("/api/v1/task/project/{id}/latest");
        f.open(detail(aProject("p1")));
        QTRY_COMPARE(f.requests("GET", latest), 1);
        f.settle();
        QVERIFY(f.panel->entry(WorkspaceTabId::tasks)->isHidden());
        QVERIFY(!f.panel->stripLabels().contains(QStringLiteral("Tasks")));

        const QString planId = json::toQString(
            f.store.addTaskPlan(QStringLiteral("p1"), QStringLiteral("Add a sign-in page"))["taskPlanId"]
                .get<std::string>());
        f.clock->advance(5000);
        QTRY_VERIFY(f.taskPlans().latest);
        WorkspaceTabEntry* tasks = f.panel->entry(WorkspaceTabId::tasks);
        QVERIFY(tasks->isVisible());
        QVERIFY(tasks->hasBadge());
        QCOMPARE(f.panel->stripLabels().mid(0, 5),
                 (QStringList{"Timeline", "Plans", "Notes", "Tasks", "Groups"}));
        QTest::mouseClick(tasks, Qt::LeftButton);
        QCOMPARE(f.panel->selectedTab(), WorkspaceTabId::tasks);
        QVERIFY(!tasks->hasBadge());
        QVERIFY(f.panel->tabContent(WorkspaceTabId::tasks)
                    ->findChild<QWidget*>(QStringLiteral("taskPlanMonitor")));
        QCOMPARE(f.taskPlans().latest->taskPlanId, planId);

        f.open(detail(aProject("p2")));
        QVERIFY(f.panel->entry(WorkspaceTabId::tasks)->isHidden());
    }

    // A project change resets the tab and the task plans but keeps the notes holder of a
    // project opened again.
    void projectChangeKeepsHolders() {
        Fixture f;
        f.open(detail(aProject("p1")));
        QPointer<NotesBaseCubit> notes = projectNotesOf(*f.panel);
        QVERIFY(notes);
        f.openTasks(QStringLiteral("tp-9"));
        QCOMPARE(f.panel->selectedTab(), WorkspaceTabId::tasks);
        QVERIFY(f.panel->tabContent(WorkspaceTabId::tasks)
                    ->findChild<QWidget*>(QStringLiteral("taskPlanMonitor")));
        f.projects.emitState(ProjectsLoaded{{aProject(kDefault), aProject("p1")}, false});
        QCOMPARE(f.panel->shown(), ProjectWorkspacePanel::Shown::Projects);
        QVERIFY(!f.taskPlans().chosen);
        f.open(detail(aProject("p1")));
        QCOMPARE(f.panel->selectedTab(), WorkspaceTabId::timeline);
        QCOMPARE(projectNotesOf(*f.panel), notes.data());
        f.open(detail(aProject("p2")));
        QTRY_VERIFY(!notes);
    }

    // A panel made while a project is open (the window came back from its settings) keeps
    // the tab the user picks at the next refresh, and goes on polling the running work.
    void panelMadeWhileOpen() {
        Fixture f;
        f.open(detail(aProject("p1"), QStringLiteral("active")));
        f.makePanel(false);
        QCOMPARE(f.panel->shown(), ProjectWorkspacePanel::Shown::Workspace);
        QVERIFY(projectNotesOf(*f.panel));
        f.panel->tapEntry(WorkspaceTabId::notes);
        f.open(detail(aProject("p1"), QStringLiteral("active")));
        QCOMPARE(f.panel->selectedTab(), WorkspaceTabId::notes);
        const int before = f.requests("GET", "/api/v1/project/{id}");
        f.clock->advance(5000);
        QTRY_COMPARE(f.requests("GET", "/api/v1/project/{id}"), before + 1);
    }

    // Floating mode: the chat and its history are tabs; "history" from the composer opens
    // and selects History, a second one closes it and selects Chat.
    void floatingHistory() {
        Fixture f(true, true);
        QCOMPARE(f.panel->selectedTab(), WorkspaceTabId::chat);
        QCOMPARE(f.panel->shown(), ProjectWorkspacePanel::Shown::ChatShell);
        QVERIFY(f.panel->miniBar()->isVisible());
        f.open(detail(aProject("p1")));
        QCOMPARE(f.panel->selectedTab(), WorkspaceTabId::chat);
        FocusNav::instance().go(QStringLiteral("history"));
        QTRY_COMPARE(f.panel->selectedTab(), WorkspaceTabId::history);
        QVERIFY(f.panel->isHistoryTabOpen());
        QVERIFY(FocusNav::instance().historyOpen.value());
        f.panel->selectTab(WorkspaceTabId::timeline);
        QCOMPARE(f.panel->shown(), ProjectWorkspacePanel::Shown::Workspace);
        QCOMPARE(f.panel->stripLabels().mid(0, 3), (QStringList{"Chat", "History", "Timeline"}));
        f.panel->selectTab(WorkspaceTabId::history);
        FocusNav::instance().go(QStringLiteral("history"));
        QTRY_COMPARE(f.panel->selectedTab(), WorkspaceTabId::chat);
        QVERIFY(!f.panel->isHistoryTabOpen());
        QVERIFY(!FocusNav::instance().historyOpen.value());
        // A starting meeting brings the chat forward.
        f.panel->selectTab(WorkspaceTabId::notes);
        f.meetings.emitState(BoardMeetingGroupPending{});
        QCOMPARE(f.panel->selectedTab(), WorkspaceTabId::chat);
    }

    // The File tab: named after the path's last segment; closing it asks the window; a
    // cleared path returns to Timeline.
    void fileTab_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("label");
        QTest::newRow("windows path") << "C:\\src\\app\\readme.md"
                                      << "readme.md";
        QTest::newRow("trailing separator") << "/src/app/docs/"
                                            << "docs";
    }
    void fileTab() {
        QFETCH(QString, path);
        QFETCH(QString, label);
        Fixture f;
        f.open(detail(aProject("p1")));
        f.openFile.set(path);
        QCOMPARE(f.panel->selectedTab(), WorkspaceTabId::file);
        QCOMPARE(f.panel->entry(WorkspaceTabId::file)->label(), label);
        QVERIFY(f.panel->entry(WorkspaceTabId::file)->isVisible());
        QVERIFY(f.panel->findChild<QWidget*>(QStringLiteral("workspaceFileView"))->isVisible());
        // Another tab keeps the preview underneath; closing the entry asks the window.
        f.panel->tapEntry(WorkspaceTabId::notes);
        QTest::mouseClick(f.panel->entry(WorkspaceTabId::file)->closeButton(), Qt::LeftButton);
        QCOMPARE(f.closedFiles, QStringList{path});
        f.openFile.set(std::nullopt);
        QCOMPARE(f.panel->selectedTab(), WorkspaceTabId::notes);
        QVERIFY(f.panel->entry(WorkspaceTabId::file)->isHidden());
        f.openFile.set(path);
        f.openFile.set(std::nullopt);
        QCOMPARE(f.panel->selectedTab(), WorkspaceTabId::timeline);

        // The preview's own close mark: the window clears the path inside its click, and the
        // preview goes only once that click has returned.
        f.closeClears = true;
        f.openFile.set(path);
        auto* preview = f.panel->findChild<QWidget*>(QStringLiteral("workspaceFileView"));
        QPointer<QToolButton> close = preview->findChild<QToolButton*>(QStringLiteral("previewClose"));
        QVERIFY(close);
        bool clicking = true;
        bool goneInClick = false;
        QObject::connect(close, &QObject::destroyed, [&] { goneInClick = clicking; });
        QTest::mouseClick(close, Qt::LeftButton);
        clicking = false;
        QVERIFY(!goneInClick);
        QCOMPARE(f.panel->selectedTab(), WorkspaceTabId::timeline);
        QTRY_VERIFY(!close);
        QVERIFY(!f.panel->findChild<QWidget*>(QStringLiteral("workspaceFileView")));
    }

    void pathUnder_data() {
        QTest::addColumn<QString>("child");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<bool>("under");
        QTest::newRow("same, other case and separators") << "d:/work/app/"
                                                         << "D:\\Work\\App" << true;
        QTest::newRow("inside") << "D:\\Work\\App\\src"
                                << "D:\\Work\\App" << true;
        QTest::newRow("prefix of a sibling") << "D:\\Work\\Apps"
                                             << "D:\\Work\\App" << false;
        QTest::newRow("outside") << "/home/me"
                                 << "/home/you" << false;
    }
    void pathUnder() {
        QFETCH(QString, child);
        QFETCH(QString, parent);
        QFETCH(bool, under);
        QCOMPARE(ChatFolderFollow::isPathUnder(child, parent), under);
    }

    // A later registration of the same tab replaces the earlier one; the strip follows order.
    void registryReplacesById() {
        WorkspaceTabRegistry tabs;
        WorkspaceTabSpec a;
        a.id = 7;
        a.order = 7;
        a.label = QStringLiteral("Old");
        tabs.add(a);
        WorkspaceTabSpec b;
        b.id = 2;
        b.order = 2;
        b.label = QStringLiteral("First");
        tabs.add(b);
        a.label = QStringLiteral("New");
        tabs.add(a);
        QCOMPARE(tabs.tabs().size(), size_t(2));
        QCOMPARE(tabs.tabs().front()->label, QStringLiteral("First"));
        QCOMPARE(tabs.find(7)->label, QStringLiteral("New"));
    }

    // A tab's poll runs only while its content is on screen and wanted.
    void pollerRunsWhileVisible() {
        TestEnv env;
        auto owned = std::make_unique<VirtualClock>();
        VirtualClock* clock = owned.get();
        Clock::setInstance(std::move(owned));
        QWidget window;
        auto* tab = new QWidget(&window);
        int ticks = 0;
        auto* poller = new TabPoller(tab, 3000, [&] { ++ticks; });
        QVERIFY(!poller->isRunning());
        window.show();
        QVERIFY(poller->isRunning());
        clock->advance(6000);
        QCOMPARE(ticks, 2);
        tab->hide();
        QVERIFY(!poller->isRunning());
        QCOMPARE(clock->activeTimerCount(), 0);
        clock->advance(9000);
        QCOMPARE(ticks, 2);
        // Back on screen it reads once at once, then on its period.
        tab->show();
        QCOMPARE(ticks, 3);
        clock->advance(3000);
        QCOMPARE(ticks, 4);
        poller->setWanted(false);
        clock->advance(9000);
        QCOMPARE(ticks, 4);
        Clock::setInstance(nullptr);
    }
};

KS_TEST_MAIN(TstWorkspacePanel)
} // namespace KS_TEST_UNIT

#include "tst_workspace_panel.moc"
