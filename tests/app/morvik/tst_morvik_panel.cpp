// The learning tab against the stand-in: course outlines, opening lessons, and the
// generation of a planned lesson followed on a virtual clock to its end, its failure or its
// time limit.

#include "morvik/morvik_panel.h"
#include "morvik/register_morvik.h"
#include "morvik_state/morvik_api.h"
#include "morvik_state/morvik_cubit.h"
#include "routes/morvik_store.h"
#include "shared/clock.h"
#include "support/fake_diagram_engine.h"
#include "support/test_env.h"
#include "ui/snack.h"
#include "workspace/workspace_tab_ids.h"
#include "workspace/workspace_tab_registry.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {

const QString kProject = QStringLiteral("p1");

// Each test builds one of these on its stack. Seed the store and script replies first, then call
// open(), since the first load runs inside it. After that a test drives time by hand: wait until
// the timers are armed, advance the clock, and poll for the effect.
struct Fixture {
    // Not owned: the constructor hands the clock to Clock. Use it only until the destructor puts
    // another clock in its place.
    VirtualClock* clock;
    TestEnv env;
    // Bound to a part of env, so env has to be declared before it.
    BackendStandin& standin = env.standin();
    // The cubit and the panel are children of window and go with it, so neither may be deleted by
    // hand or used after window.reset().
    MorvikCubit* cubit = nullptr;
    std::unique_ptr<QWidget> window;
    MorvikPanel* panel = nullptr;

    // The virtual clock is installed before open() creates a cubit or panel, so that the timers
    // they start are counted and fired by this clock and not by real time.
    Fixture() {
        auto owned = std::make_unique<VirtualClock>();
        clock = owned.get();
        Clock::setInstance(std::move(owned));
        env.backend().setToken(QStringLiteral("tok"));
    }
    // The order matters: the window goes first, taking the cubit and panel with it while the
    // virtual clock and env still exist. Then real time is put back, so that the next test does
    // not start on this one's clock.
    ~Fixture() {
        window.reset();
        Clock::setInstance(std::make_unique<SystemClock>());
    }
    void open() {
        window = std::make_unique<QWidget>();
        window->resize(1100, 800);
        cubit = new MorvikCubit(env.backend(), kProject, window.get());
        panel = new MorvikPanel(*cubit, LessonDeps{.backend = env.backend()}, false, window.get());
        panel->resize(1100, 800);
        // The lookups below skip widgets that are not visible, and a child of a hidden window
        // counts as not visible, so the window has to be shown before anything is searched for.
        window->show();
        cubit->load();
        // A failed load also ends the wait, because some tests script one. On a timeout the macro
        // returns from open() alone, and the calling test runs on.
        QTRY_VERIFY(std::holds_alternative<MorvikLoaded>(cubit->state()) ||
                    std::holds_alternative<MorvikError>(cubit->state()));
    }
    void addCourse(const QString& courseId, const QString& outline) {
        Json course = Json::object();
        course["courseId"] = courseId.toStdString();
        course["projectId"] = kProject.toStdString();
        course["title"] = "Course " + courseId.toStdString();
        course["outlineYaml"] = outline.toStdString();
        MorvikStore::of(standin).courses.push_back(course);
    }
    // Searches anew on each call, since a refresh may add or remove cards. Gives null while the
    // course has no visible card, so callers wait for it first.
    QWidget* card(const QString& courseId) const {
        for (QWidget* w : panel->findChildren<QWidget*>(QStringLiteral("courseCard"))) {
            if (w->isVisible() && w->property("courseId").toString() == courseId)
                return w;
        }
        return nullptr;
    }
    // Clicks the middle of the card's head, which toggles it: a second call for the same course
    // collapses it again.
    void expand(const QString& courseId) {
        QTRY_VERIFY(card(courseId));
        QWidget* head = card(courseId)->findChild<QWidget*>(QStringLiteral("courseHead"));
        QTest::mouseClick(head, Qt::LeftButton, {}, head->rect().center());
    }
    // Takes the first match that is not hidden. A widget scrolled out of view still counts as
    // visible in Qt, so no scrolling is needed before a lookup.
    template <typename T = QWidget> T* visible(const QString& name) const {
        for (T* w : panel->findChildren<T*>(name)) {
            if (w->isVisible())
                return w;
        }
        return nullptr;
    }
    // The key is the slug of the planned title, such as "slow-one" for "Slow one". A missing chip
    // gives a marker text instead of an empty one, so a test can compare against it and a failure
    // message shows which case occurred.
    QString chipText(const QString& key) const {
        QWidget* chip = visible(QStringLiteral("generatingChip:") + key);
        if (!chip)
            return QStringLiteral("<no chip>");
        return chip->findChild<QLabel*>(QStringLiteral("generatingText"))->text();
    }
    // The spinner is recognised by its tooltip, and the search stays inside the tile of this key,
    // so the spinner of another lesson is not taken for it.
    QWidget* miniSpinner(const QString& key) const {
        QWidget* tile = visible(QStringLiteral("planned:") + key);
        if (!tile)
            return nullptr;
        for (QWidget* w : tile->findChildren<QWidget*>()) {
            if (w->isVisible() && w->toolTip() == QStringLiteral("still generating the rest"))
                return w;
        }
        return nullptr;
    }
    // Counts the job requests of all lessons together, so the exact counts in the tests hold
    // because each of them generates a single lesson.
    int jobPolls() const { return standin.requestsTo("GET", "/api/v1/morvik/topics/jobs/{id}").size(); }
    // For names that may occur more than once, as when two planned titles share a key.
    int visibleCount(const QString& name) const {
        int n = 0;
        for (QWidget* w : panel->findChildren<QWidget*>(name))
            n += w->isVisible() ? 1 : 0;
        return n;
    }
    // The generation loop waits on the clock beside the tab's poll.
    bool loopWaiting() const { return clock->activeTimerCount() == 2; }
};

} // namespace

// Qt Test runs the private slots in the order they are declared and feeds a test the rows of the
// slot with the same name plus "_data". Apart from the set-up slot, each test makes its own
// Fixture, so no store or clock carries over.
class TstMorvikPanel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs once, before the first test, so that the fake engine is in place before any lesson is
    // opened.
    void initTestCase() { useFakeDiagramEngine(); }
    void outlineTilesAndOpening();
    void emptyCourseAndFailedLoad();
    void failedLoadOffersRetry();
    void generationIsFollowedToTheEnd();
    void failedJobWithoutErrorKeepsThePanelUsable();
    void generationGivesUpAtTheTimeLimit();
    void pollOnlyWhileShown();
    void openLessonOutlivesTheTab();
    void refreshKeepsTheOtherRows_data();
    void refreshKeepsTheOtherRows();
};

// A theme switch makes the workspace's tabs anew: the lesson being read opens again in the
// new tab, until the reader goes back to the list.
void TstMorvikPanel::openLessonOutlivesTheTab() {
    // open() is not called here: the panels come from the registered tab's factory, as the
    // workspace would make them, and f supplies the backend and the store.
    Fixture f;
    WorkspaceTabRegistry tabs;
    registerMorvik(tabs);
    const WorkspaceTabSpec* spec = tabs.find(WorkspaceTabId::learning);
    QVERIFY(spec && spec->create);
    WorkspaceTabContext context{WorkspaceDeps(f.env.backend())};
    context.project.projectId = kProject;
    QWidget window;
    window.resize(900, 700);
    window.show();
    // Captures context by reference, so changing its project id later changes the project of the
    // next panel made. A tab of another type would make the cast give null.
    auto make = [&] {
        auto* panel = qobject_cast<MorvikPanel*>(spec->create(context, &window));
        panel->resize(900, 700);
        panel->show();
        return panel;
    };
    f.addCourse(QStringLiteral("c1"), QString());
    MorvikTopic lesson;
    lesson.topicId = QStringLiteral("t1");
    lesson.title = QStringLiteral("Graphs");
    lesson.courseId = QStringLiteral("c1");
    MorvikPanel* first = make();
    QVERIFY(!first->openTopic());
    // Opens the lesson without a click on the list. Deleting the panel straight afterwards shows
    // that the memory of the open lesson lives outside the panel.
    first->reopen(lesson);
    delete first;

    MorvikPanel* second = make();
    QVERIFY(second->openTopic());
    QCOMPARE(second->openTopic()->topicId, QStringLiteral("t1"));
    auto* back = second->findChild<QPushButton*>(QStringLiteral("morvikBack"));
    QVERIFY(back);
    // The new tab opens the lesson before its holder has the courses: the back button names the
    // course once they come.
    QTRY_COMPARE(back->toolTip(), QStringLiteral("Course c1"));
    QCOMPARE(back->text(), QStringLiteral("Course c1"));
    // Going back must also forget the remembered lesson, not just close it in this tab. The third
    // panel, which starts on the list, proves that.
    back->click();
    QVERIFY(!second->openTopic());
    delete second;

    MorvikPanel* third = make();
    QVERIFY(!third->openTopic());
    // Another project's tab does not open this one's lesson.
    third->reopen(lesson);
    // The lesson was opened again for p1 just before and is still remembered there, so this panel
    // stays on its list because of the project and not because nothing was kept.
    context.project.projectId = QStringLiteral("p2");
    QVERIFY(!make()->openTopic());
}

void TstMorvikPanel::outlineTilesAndOpening() {
    Fixture f;
    MorvikStore::of(f.standin).seedDemo(kProject);
    // A planned title that differs only in punctuation from a generated lesson matches it;
    // a course lesson that matches no planned title is listed after the modules.
    const QString courseId = QStringLiteral("c-extra");
    // Both planned titles reduce to the key "graphs-trees", since case and punctuation do not
    // count, and so does the lesson title "Graphs & Trees". One lesson therefore fills two tiles
    // with the same name.
    f.addCourse(
        courseId,
        QStringLiteral(
            "modules:\n  - title: Basics\n    topics:\n      - graphs trees\n      - GRAPHS & TREES?\n"));
    Json extra = MorvikStore::demoTopic(QStringLiteral("t-extra"), kProject, courseId,
                                        QStringLiteral("Graphs & Trees"));
    MorvikStore::of(f.standin).topics.push_back(extra);
    MorvikStore::of(f.standin).topics.push_back(MorvikStore::demoTopic(
        QStringLiteral("t-loose"), kProject, courseId, QStringLiteral("Off the plan")));
    f.open();

    f.expand(courseId);
    QTRY_VERIFY(f.visible(QStringLiteral("planned:graphs-trees")));
    QCOMPARE(f.visibleCount(QStringLiteral("planned:graphs-trees")), 2);
    QVERIFY(f.visible(QStringLiteral("topicTile:t-loose")));
    // The matched lesson is shown through its planned tiles and must not appear a second time
    // among the lessons off the plan.
    QVERIFY(!f.visible(QStringLiteral("topicTile:t-extra")));
    // The standalone lesson is under "Topics"; course lessons are not.
    QVERIFY(f.visible(QStringLiteral("topicTile:") +
                      MorvikStore::of(f.standin).topics[1]["topicId"].get<std::string>().c_str()));

    // Takes the first of the two buttons with this name. Either would do, as both tiles match the
    // same lesson.
    auto* view = f.visible<QPushButton>(QStringLiteral("view:graphs-trees"));
    QVERIFY(view);
    view->click();
    QTRY_VERIFY(f.panel->openTopic());
    QCOMPARE(f.panel->openTopic()->topicId, QStringLiteral("t-extra"));
    auto* back = f.visible<QPushButton>(QStringLiteral("morvikBack"));
    QVERIFY(back);
    QCOMPARE(back->toolTip(), QStringLiteral("Course c-extra"));
    back->click();
    QTRY_VERIFY(!f.panel->openTopic());
    QTRY_VERIFY(f.card(courseId));
}

void TstMorvikPanel::emptyCourseAndFailedLoad() {
    Fixture f;
    f.addCourse(QStringLiteral("c0"), QString());
    f.standin.script("GET", "/api/v1/morvik/courses/{id}", StandinReply::json(500, "{}"), 1);
    f.open();
    f.expand(QStringLiteral("c0"));
    // The detail failed: the spinner stays; collapsing and expanding asks again.
    QTRY_COMPARE(f.standin.requestsTo("GET", "/api/v1/morvik/courses/{id}").size(), 1);
    // The first click collapses the card and the second expands it. Only the expanding click asks
    // for the detail again.
    f.expand(QStringLiteral("c0"));
    f.expand(QStringLiteral("c0"));
    // The lambda looks the card up on each try, because the message appears only once the second
    // answer has arrived.
    QTRY_VERIFY([&] {
        QWidget* card = f.card(QStringLiteral("c0"));
        if (!card)
            return false;
        for (QLabel* l : card->findChildren<QLabel*>())
            if (l->text() == QStringLiteral("No topics in this course yet."))
                return true;
        return false;
    }());
}

void TstMorvikPanel::failedLoadOffersRetry() {
    // A failed first load shows the error; Retry loads.
    Fixture g;
    // Topics fail while courses succeed: one failed half is enough to put the whole tab in its
    // error state. The store is empty, so the retry ends on the empty view.
    g.standin.script("GET", "/api/v1/morvik/topics", StandinReply::json(502, "{}"), 1);
    g.open();
    QTRY_VERIFY(g.visible(QStringLiteral("morvikError")));
    auto* retry = g.visible<QPushButton>(QStringLiteral("morvikRetry"));
    QVERIFY(retry);
    retry->click();
    QTRY_VERIFY(g.visible(QStringLiteral("morvikEmpty")));
}

void TstMorvikPanel::generationIsFollowedToTheEnd() {
    Fixture f;
    MorvikStore::of(f.standin).seedDemo(kProject);
    f.open();
    const QString courseId = MorvikStore::of(f.standin).courses[0]["courseId"].get<std::string>().c_str();
    f.expand(courseId);
    const QString key = QStringLiteral("breadth-first-search");
    QTRY_VERIFY(f.visible<QPushButton>(QStringLiteral("generate:") + key));
    f.visible<QPushButton>(QStringLiteral("generate:") + key)->click();
    // No job has been asked yet, so the chip stands without a count.
    QTRY_COMPARE(f.chipText(key), QStringLiteral("generating…"));
    QVERIFY(f.panel->generating().contains(key));
    QTRY_COMPARE(f.standin.requestsTo("POST", "/api/v1/morvik/topics/generate").size(), 1);
    const Json body =
        json::parse(f.standin.requestsTo("POST", "/api/v1/morvik/topics/generate").first().body);
    // The request carries the planned title as written in the outline, not the slug that names the
    // tile.
    QCOMPARE(body["courseId"], Json(courseId.toStdString()));
    QCOMPARE(body["title"], Json("Breadth-first search"));
    QVERIFY(body.contains("courseSummary"));

    // Each 4 s the loop refetches and asks the job, which finishes one more facet; until the
    // lesson has parts, the chip counts the job's progress up.
    for (int done = 1; done <= 3; ++done) {
        // The loop arms its next timer after the replies of the round before have been handled.
        // Advancing earlier would find no timer to fire, and the poll count would stay behind.
        QTRY_VERIFY(f.loopWaiting());
        f.clock->advance(4000);
        QTRY_COMPARE(f.jobPolls(), done);
        QTRY_COMPARE(f.chipText(key), QStringLiteral("generating… %1/9").arg(done));
    }
    // The map holds the bare count, and the chip puts its own words in front of it.
    QCOMPARE(f.panel->progress().value(key), QStringLiteral("3/9"));
    // The next refetch finds the first parts: instead of the chip, the tile offers them beside
    // a mini spinner while the rest is written.
    QTRY_VERIFY(f.loopWaiting());
    f.clock->advance(4000);
    QTRY_COMPARE(f.jobPolls(), 4);
    QTRY_VERIFY(f.visible<QPushButton>(QStringLiteral("view:") + key));
    QVERIFY(f.miniSpinner(key));
    QCOMPARE(f.chipText(key), QStringLiteral("<no chip>"));
    // The check after the ninth facet finds the lesson complete and ends the loop.
    for (int done = 5; done <= 9; ++done) {
        QTRY_VERIFY(f.loopWaiting());
        f.clock->advance(4000);
        QTRY_COMPARE(f.jobPolls(), done);
    }
    QTRY_VERIFY(f.loopWaiting());
    f.clock->advance(4000);
    QTRY_VERIFY(f.panel->generating().isEmpty());
    // Ten steps of 4 s but nine job requests: in each round the refetch comes before the job is
    // asked, so the tenth round sees the complete lesson and leaves without asking.
    QCOMPARE(f.jobPolls(), 9);
    QVERIFY(f.panel->progress().isEmpty());
    QTRY_VERIFY(f.visible<QPushButton>(QStringLiteral("view:") + key));
    QTRY_VERIFY(!f.miniSpinner(key));
}

void TstMorvikPanel::failedJobWithoutErrorKeepsThePanelUsable() {
    Fixture f;
    f.addCourse(QStringLiteral("cf"), QStringLiteral("modules:\n  - title: M\n    topics: [Make it fail]\n"));
    f.open();
    f.expand(QStringLiteral("cf"));
    const QString key = QStringLiteral("make-it-fail");
    QTRY_VERIFY(f.visible<QPushButton>(QStringLiteral("generate:") + key));
    f.visible<QPushButton>(QStringLiteral("generate:") + key)->click();
    QTRY_VERIFY(f.panel->generating().contains(key));
    // Two facets are written, the third poll finds the job failed.
    for (int poll = 1; poll <= 3; ++poll) {
        QTRY_VERIFY(f.loopWaiting());
        f.clock->advance(4000);
        QTRY_COMPARE(f.jobPolls(), poll);
    }
    QTRY_VERIFY(f.panel->generating().isEmpty());
    // The job failed without an error text, so the standard sentence is shown.
    QCOMPARE(Snack::lastText(), QStringLiteral("Lesson generation failed."));
    // Still usable: Refresh refetches, and the two parts written before the failure open.
    const int before = f.standin.requestsTo("GET", "/api/v1/morvik/courses").size();
    f.visible<QAbstractButton>(QStringLiteral("morvikRefresh"))->click();
    QTRY_COMPARE(f.standin.requestsTo("GET", "/api/v1/morvik/courses").size(), before + 1);
    QTRY_VERIFY(f.visible<QPushButton>(QStringLiteral("view:") + key));
}

void TstMorvikPanel::generationGivesUpAtTheTimeLimit() {
    Fixture f;
    f.addCourse(QStringLiteral("cs"), QStringLiteral("modules:\n  - title: M\n    topics: [Slow one]\n"));
    // Scripted without a limit on the number of replies, so each poll hears that the job is
    // running at 0 of 9 and only the time limit can end the loop.
    f.standin.script("GET", "/api/v1/morvik/topics/jobs/{id}",
                     StandinReply::json(200, R"({"status":"running","facetsDone":0,"facetsTotal":9})"));
    f.open();
    f.expand(QStringLiteral("cs"));
    const QString key = QStringLiteral("slow-one");
    QTRY_VERIFY(f.visible<QPushButton>(QStringLiteral("generate:") + key));
    f.visible<QPushButton>(QStringLiteral("generate:") + key)->click();
    QTRY_VERIFY(f.panel->generating().contains(key));
    QTRY_VERIFY(f.loopWaiting());
    QCOMPARE(Snack::lastText(), QStringLiteral("Generating lesson…"));
    f.clock->advance(4000);
    // Zero finished facets still give a count, unlike the state before the first poll, when the
    // chip has none.
    QTRY_COMPARE(f.chipText(key), QStringLiteral("generating… 0/9"));
    QTRY_VERIFY(f.loopWaiting());
    // One jump of 720 s after the first 4 s makes 724 s on the virtual clock, past the loop's
    // limit, while the test itself takes almost no real time.
    f.clock->advance(720'000);
    QTRY_VERIFY(f.panel->generating().isEmpty());
    QCOMPARE(Snack::lastText(),
             QStringLiteral("Still generating — this is taking longer than usual. Refresh in a "
                            "moment to see the lesson."));
}

void TstMorvikPanel::pollOnlyWhileShown() {
    Fixture f;
    MorvikStore& store = MorvikStore::of(f.standin);
    // The lesson is running in the store but was not started from this panel, so no generation
    // loop is active and the requests counted below come from the tab itself.
    Json running =
        MorvikStore::demoTopic(QStringLiteral("t-run"), kProject, QString(), QStringLiteral("Running"));
    running["status"] = "running";
    store.topics.push_back(running);
    f.open();
    const auto fetches = [&] { return f.standin.requestsTo("GET", "/api/v1/morvik/topics").size(); };
    const int first = fetches();
    f.clock->advance(5000);
    QTRY_COMPARE(fetches(), first + 1);
    // Courses and topics are fetched together, so one starting count serves for both.
    QTRY_COMPARE(f.standin.requestsTo("GET", "/api/v1/morvik/courses").size(), first + 1);
    f.panel->hide();
    // Three times the interval that brought one fetch above, so a poll that went on while hidden
    // would show.
    f.clock->advance(15000);
    // A request of our own goes round after anything the hidden tab might have sent.
    await(MorvikApi(f.env.backend()).listTopics(QStringLiteral("elsewhere")));
    // Courses are counted here, not topics, because the request just sent asks for topics and
    // raises that count itself.
    QCOMPARE(f.standin.requestsTo("GET", "/api/v1/morvik/courses").size(), first + 1);
    // Showing the tab again refreshes it at once.
    f.panel->show();
    QTRY_COMPARE(f.standin.requestsTo("GET", "/api/v1/morvik/courses").size(), first + 2);
}

// A refresh that finds one course or lesson changed, added or removed touches that row only:
// every other row keeps its widget, the list keeps its scroll position and the focus stays on
// the lesson the reader tabbed to.
void TstMorvikPanel::refreshKeepsTheOtherRows_data() {
    QTest::addColumn<QString>("change");
    // The row that shows it ("course:<id>" or "topic:<id>"), and whether that row is another widget
    // afterwards (a course's card stays and changes inside).
    QTest::addColumn<QString>("row");
    // True excuses the row from the check that its widget is unchanged, which removed and rebuilt
    // rows need. Added rows have false because they are missing from the earlier snapshot and are
    // not compared at all.
    QTest::addColumn<bool>("replaced");
    QTest::newRow("course changed") << "course changed"
                                    << "course:c2" << false;
    QTest::newRow("course added") << "course added"
                                  << "course:c4" << false;
    QTest::newRow("course removed") << "course removed"
                                    << "course:c3" << true;
    QTest::newRow("lesson changed") << "lesson changed"
                                    << "topic:t05" << true;
    QTest::newRow("lesson added") << "lesson added"
                                  << "topic:t26" << false;
    QTest::newRow("lesson removed") << "lesson removed"
                                    << "topic:t20" << true;
}

void TstMorvikPanel::refreshKeepsTheOtherRows() {
    QFETCH(QString, change);
    QFETCH(QString, row);
    QFETCH(bool, replaced);
    Fixture f;
    MorvikStore& store = MorvikStore::of(f.standin);
    for (const char* id : {"c1", "c2", "c3"})
        f.addCourse(QString::fromLatin1(id), QString());
    // The number is padded to two digits, so 5 gives "t05", the form in which the data rows and
    // edits below name the lessons.
    auto lesson = [](int n) {
        const QString id = QStringLiteral("t%1").arg(n, 2, 10, QLatin1Char('0'));
        return MorvikStore::demoTopic(id, kProject, QString(), QStringLiteral("Lesson ") + id);
    };
    for (int n = 1; n <= 25; ++n)
        store.topics.push_back(lesson(n));
    f.open();
    // 25 lessons in a panel 420 pixels high make the list long enough to scroll, which the wait
    // for a maximum above 200 confirms.
    f.panel->resize(900, 420);
    // A widget has keyboard focus only in the active window, so without this the focus checks
    // could not succeed.
    QApplication::setActiveWindow(f.window.get());
    QTRY_VERIFY(f.visible(QStringLiteral("topicTile:t25")));

    // Maps each visible row to its widget. The pointers are guarded and turn null when a widget is
    // deleted, so a snapshot can be compared safely later. The 10 cut off the object name is the
    // length of "topicTile:".
    auto rows = [&] {
        QMap<QString, QPointer<QWidget>> found;
        for (QWidget* w : f.panel->findChildren<QWidget*>(QStringLiteral("courseCard"))) {
            if (w->isVisible())
                found.insert(QStringLiteral("course:") + w->property("courseId").toString(), w);
        }
        for (QWidget* w : f.panel->findChildren<QWidget*>()) {
            if (w->isVisible() && w->objectName().startsWith(QStringLiteral("topicTile:")))
                found.insert(QStringLiteral("topic:") + w->objectName().mid(10), w);
        }
        return found;
    };
    auto* list = f.visible<QScrollArea>(QStringLiteral("morvikList"));
    QVERIFY(list);
    QScrollBar* bar = list->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 200);
    bar->setValue(bar->maximum() / 2);
    // Read back from the bar, so the comparison at the end uses the value the bar really took.
    const int scrolled = bar->value();
    QWidget* focused = f.visible(QStringLiteral("topicTile:t12"));
    focused->setFocus();
    QTRY_VERIFY(focused->hasFocus());
    const QMap<QString, QPointer<QWidget>> before = rows();

    if (change == QLatin1String("course changed")) {
        // The edits go to the store alone and show up with the next fetch. Index 1 is c2 and index
        // 2 is c3, from the order in which the courses were added.
        store.courses[1]["title"] = "Renamed course";
    } else if (change == QLatin1String("course added")) {
        f.addCourse(QStringLiteral("c4"), QString());
    } else if (change == QLatin1String("course removed")) {
        store.courses.erase(store.courses.begin() + 2);
    } else if (change == QLatin1String("lesson changed")) {
        store.topic(QStringLiteral("t05"))->operator[]("title") = "Lesson renamed";
    } else if (change == QLatin1String("lesson added")) {
        store.topics.push_back(lesson(26));
    } else if (change == QLatin1String("lesson removed")) {
        store.topics.erase(std::find_if(store.topics.begin(), store.topics.end(),
                                        [](const Json& t) { return t["topicId"] == "t20"; }));
    }
    // The virtual clock stands still from here, so no poll adds a request and the count rises by
    // exactly the one fetch made below.
    const int fetches = f.standin.requestsTo("GET", "/api/v1/morvik/topics").size();
    f.cubit->_fetch();
    QTRY_COMPARE(f.standin.requestsTo("GET", "/api/v1/morvik/topics").size(), fetches + 1);
    // An answered request does not mean that the rows are redrawn, so each kind of change is
    // awaited by its own visible effect before the snapshot is taken.
    if (change.endsWith(QLatin1String("removed"))) {
        QTRY_VERIFY(!rows().contains(row));
    } else if (change == QLatin1String("course changed")) {
        QTRY_VERIFY([&] {
            const QPointer<QWidget> card = rows().value(row);
            if (!card)
                return false;
            for (QLabel* label : card->findChildren<QLabel*>())
                if (label->text() == QStringLiteral("Renamed course"))
                    return true;
            return false;
        }());
    } else if (change == QLatin1String("lesson changed")) {
        // A changed lesson gets a new tile under the same name, so the test waits until the
        // pointer differs from the earlier one.
        QTRY_VERIFY(rows().value(row) && rows().value(row) != before.value(row));
    } else {
        QTRY_VERIFY(rows().contains(row));
    }

    const QMap<QString, QPointer<QWidget>> after = rows();
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (replaced && it.key() == row)
            continue;
        // The first half matters: a row that was deleted and not replaced has null on both sides,
        // and comparing the two alone would pass.
        QVERIFY2(it.value() && after.value(it.key()) == it.value(), qPrintable(it.key()));
    }
    QCOMPARE(bar->value(), scrolled);
    QCOMPARE(QApplication::focusWidget(), focused);
}

KS_TEST_MAIN(TstMorvikPanel)
} // namespace KS_TEST_UNIT

#include "tst_morvik_panel.moc"
