/*
 * Drives the vision panel and its edit sheets by pressing widgets found by object name, then
 * checks the texts, properties and exact request bodies that follow. A Fixture joins the test
 * backend, a VisionCubit and the panel in one window. Stored data has to be changed between
 * building the Fixture and open(), which does the first load; later changes show only after
 * another load(). Replies arrive through the event loop, so the tests wait for a visible result
 * first, and they look widgets up again after anything that may rebuild the list.
 */
#include "api/backend_session.h"
#include "project_state/project_change_notifier.h"
#include "project_state/vision_chat_callback_server.h"
#include "routes/project_store.h"
#include "routes/vision_demo.h"
#include "shared/debug_log.h"
#include "support/shoot.h"
#include "support/shown_dialog.h"
#include "support/test_env.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "ui/snack.h"
#include "vision/editable_text_list.h"
#include "vision/scope_edit_sheet.h"
#include "vision/spine_freeze_button.h"
#include "vision/tech_stack_edit_sheet.h"
#include "vision/vision_drag_source.h"
#include "vision/vision_edit_sheet.h"
#include "vision/vision_sheet_frame.h"
#include "vision/vision_workspace_panel.h"
#include "vision_state/vision_cubit.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {

// The demo data belongs to this id; a Fixture for another id shows a project with nothing written.
const QString kAtlas = QStringLiteral("p-atlas");

// Keeps {id} as a placeholder, because scripts and request lists are looked up by route pattern
// and not by the address of one project.
QString route(const char* rest) {
    return QStringLiteral("/api/v1/project/{id}/") + QLatin1String(rest);
}

// A window with the vision panel of one project over a loaded holder.
struct Fixture {
    // Declared before the window so that it is destroyed after it: the holder and the panel die
    // with the window while the backend still exists.
    TestEnv env;
    QWidget window;
    // Both objects belong to the window and are deleted with it. The panel stays null until open()
    // has run.
    VisionCubit* cubit = nullptr;
    VisionWorkspacePanel* panel = nullptr;

    // With seed off and another project id the panel has nothing to show; the defaults give the
    // full demo project.
    explicit Fixture(bool seed = true, const QString& projectId = kAtlas) {
        auto& store = ProjectStore::of(env.standin());
        store.addProject(QStringLiteral("Atlas"), kAtlas);
        // Atlas is already added above, so a second project is added only for a different id;
        // otherwise the same id would be added twice.
        if (projectId != kAtlas)
            store.addProject(QStringLiteral("Kite"), projectId);
        if (seed)
            seedVisionDemo(env.standin());
        // Set before any load, since reads without a token fail.
        env.backend().setToken(QStringLiteral("t"));
        cubit = new VisionCubit(env.backend(), projectId, &ProjectChangeNotifier::instance(), &window);
        window.resize(900, 1400);
    }
    // A section limits the panel to that one card, and no section shows them all. The window is
    // shown before the load, because isVisible() is false for everything inside a hidden window.
    void open(std::optional<QString> section = std::nullopt, bool dark = false) {
        panel = new VisionWorkspacePanel(cubit, cubit->projectId(), dark, std::move(section), &window);
        // The window has no layout, so the panel takes its size once, here. A test that wants
        // another size must resize the window before open().
        panel->resize(window.size());
        window.show();
        load();
    }
    // The awaited load ends in the holder; the panel may need more turns of the event loop, hence
    // the second wait. A failed QTRY_VERIFY returns from this helper only, and the test itself
    // goes on.
    void load() {
        await(cubit->loadAll());
        QTRY_VERIFY(panel->shown() == VisionWorkspacePanel::Shown::Content);
    }
    // Cards are told apart by their "part" property, not by object name. Returns null when the
    // card is not in the panel, which is how tests check that it is left out.
    QWidget* card(const QString& part) const {
        for (QWidget* w : panel->body()->findChildren<QWidget*>()) {
            if (w->property("part").toString() == part)
                return w;
        }
        return nullptr;
    }
    // Searches below the panel's body unless another widget is given. The edit sheets are looked
    // up through the window instead.
    template <typename T = QWidget> QList<T*> all(const QString& name, QWidget* in = nullptr) const {
        return (in ? in : panel->body())->findChildren<T*>(name);
    }
    // Returns the first match, or null when there is none; tests use the null to show that a
    // widget is absent.
    template <typename T = QWidget> T* one(const QString& name, QWidget* in = nullptr) const {
        const QList<T*> found = all<T>(name, in);
        return found.isEmpty() ? nullptr : found.first();
    }
    // A pattern such as "milestones/{m}" covers the saves of all milestones together.
    QList<HttpRequest> puts(const char* rest) { return env.standin().requestsTo("PUT", route(rest)); }
};

QStringList texts(const QList<QLabel*>& labels) {
    QStringList out;
    for (QLabel* l : labels)
        out << l->text();
    return out;
}

} // namespace

class TstVisionPanel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cardsShowTheStoredVision();
    void aProjectWithNothingWrittenAsksTheAgent();
    void milestonesWithoutVisionNudge();
    void aPartThatFailedToLoadCannotBeEdited();
    void sectionShowsItsCardAlone();
    void brainstormExpansion_data();
    void brainstormExpansion();
    void agentControlsFireOneEventEach();
    void milestoneRows();
    void checklistToggleSavesOnceAndKeepsTheRowOpen();
    void markCompleteFailureOffersItAgain();
    void markCompleteFailureReadsPlainly_data();
    void markCompleteFailureReadsPlainly();
    void markCompleteFailurePictures_data();
    void markCompleteFailurePictures();
    void addMilestoneSendsOneRequest();
    void spineFreeze();
    void visionSheetSendsTheWholeVision();
    void scopeSheetKeepsStoredItems();
    void techStackSheet();
    void failedSaveKeepsTheSheet();
    void editSheetsPaintTheirOwnBackground_data();
    void editSheetsPaintTheirOwnBackground();
    void editSheetsKeepTheirButtonsClearOfTheEdge_data();
    void editSheetsKeepTheirButtonsClearOfTheEdge();
};

void TstVisionPanel::cardsShowTheStoredVision() {
    Fixture f;
    f.open();
    // With a vision written there is nothing to ask for, so neither banner may appear.
    QVERIFY(!f.one(QStringLiteral("heroBanner")) && !f.one(QStringLiteral("nudgeBanner")));
    // The stack in the order the backend stored it, not sorted.
    QList<QLabel*> chips = f.all<QLabel>(QStringLiteral("techChip"));
    QCOMPARE(chips.size(), 2);
    QCOMPARE(chips[0]->property("category").toString(), QStringLiteral("frontend"));
    QCOMPARE(chips[1]->property("choice").toString(), QStringLiteral("Postgres"));
    // The statement chip drags the vision.
    QWidget* chip = f.one(QStringLiteral("visionChip"));
    QVERIFY(chip);
    // The project has a single vision, so the dragged reference carries the project's id, while
    // its title is the statement itself.
    const ProjectContextRef ref = VisionDragSource::of(chip)->ref();
    QCOMPARE(ref.type, QStringLiteral("VISION"));
    QCOMPARE(ref.id, kAtlas);
    QVERIFY(ref.title.startsWith(QStringLiteral("Every delivery van")));
    // Problem, users, metrics and constraints in the order shown. The metrics are joined by a
    // middle dot, users and constraints by commas; the statement is not among them, as it sits in
    // the chip.
    QCOMPARE(
        texts(f.all<QLabel>(QStringLiteral("fieldValue"))),
        (QStringList{"Dispatchers re-plan routes by hand when roads close, and drivers lose an hour a day",
                     "Fleet dispatchers, Delivery drivers, Logistics managers",
                     "Re-plan in under 2 s · 10% fewer kilometres per stop",
                     "Runs on the depot's own server, No per-request map fees"}));
    QCOMPARE(texts(f.all<QLabel>(QStringLiteral("scopeHeading"))),
             (QStringList{"IN SCOPE (3)", "OUT OF SCOPE (2)"}));
    QList<QWidget*> scopeRows = f.all(QStringLiteral("scopeRow"));
    // Three rows in scope come first, then two out of scope, so index 3 is the first excluded
    // item.
    QCOMPARE(scopeRows.size(), 5);
    QCOMPARE(VisionDragSource::of(scopeRows[3])->ref().title, QStringLiteral("Billing and invoicing"));
    // A scope item drags with the project's id and not its own, such as s5; only the title tells
    // the items apart.
    QCOMPARE(VisionDragSource::of(scopeRows[3])->ref().id, kAtlas);
    // Milestones: one of three completed; brainstorms: two, open at once.
    QWidget* milestones = f.card(QStringLiteral("milestones"));
    QVERIFY(milestones->findChildren<QLabel*>().size() > 0);
    auto* progress = f.one<QProgressBar>(QStringLiteral("milestoneProgress"));
    QCOMPARE(progress->value(), 1);
    QCOMPARE(progress->maximum(), 3);
    QList<QWidget*> sessions = f.all(QStringLiteral("brainstormRow"));
    QCOMPARE(sessions.size(), 2);
    QVERIFY(sessions[0]->isVisible());
    QCOMPARE(VisionDragSource::of(sessions[1])->ref().type, QStringLiteral("BRAINSTORM"));
    // A brainstorm session, unlike a scope item, carries its own id in the reference.
    QCOMPARE(VisionDragSource::of(sessions[1])->ref().id, QStringLiteral("b-regions"));
}

void TstVisionPanel::aProjectWithNothingWrittenAsksTheAgent() {
    Fixture f(false, QStringLiteral("p-kite"));
    f.open();
    QVERIFY(f.one(QStringLiteral("heroBanner")));
    // The brainstorm card is left out altogether when there are no sessions, which leaves four
    // empty states for the other cards.
    QCOMPARE(f.all(QStringLiteral("agentEmptyState")).size(), 4);
    QVERIFY(!f.card(QStringLiteral("brainstorm")));
    // Nothing written is not a failure, so no card may offer Retry here.
    QVERIFY(f.all(QStringLiteral("partError")).isEmpty());
    // Nothing written is editable: the sheets open on empty forms.
    QVERIFY(f.one<QPushButton>(QStringLiteral("editVision"))->isEnabled());
}

void TstVisionPanel::milestonesWithoutVisionNudge() {
    Fixture f;
    // Only the vision goes; the milestones and the other parts stay. That is enough to turn the
    // large banner into the smaller nudge.
    ProjectStore::of(f.env.standin()).visions.clear();
    f.open();
    QVERIFY(f.one(QStringLiteral("nudgeBanner")));
    QVERIFY(!f.one(QStringLiteral("heroBanner")));
}

// A read that failed shows its error with Retry and refuses Edit, so that a save can never
// put empty constraints or boundaries over the stored ones.
void TstVisionPanel::aPartThatFailedToLoadCannotBeEdited() {
    Fixture f;
    // The last argument limits the script to one request, so the read started by Retry gets the
    // stored scope again.
    f.env.standin().script("GET", route("scope"), StandinReply::json(500, "{}"), 1);
    // This reply has status 200 but holds a text where the list of constraints belongs, so the
    // part fails in parsing and not by its status.
    f.env.standin().script("GET", route("vision"), StandinReply::json(200, "{\"constraints\":\"one\"}"), 1);
    f.open();
    // The vision is empty here because its read failed, not because none was written, so neither
    // banner may claim that it is missing.
    QVERIFY(!f.one(QStringLiteral("heroBanner")) && !f.one(QStringLiteral("nudgeBanner")));
    QCOMPARE(f.all(QStringLiteral("partError")).size(), 2);
    auto* editVision = f.one<QPushButton>(QStringLiteral("editVision"));
    auto* editScope = f.one<QPushButton>(QStringLiteral("editScope"));
    QVERIFY(!editVision->isEnabled() && !editScope->isEnabled());
    QVERIFY(f.one<QPushButton>(QStringLiteral("editTechStack"))->isEnabled());
    // click() does nothing on a disabled button, so no sheet opens and nothing can be saved.
    editScope->click();
    QVERIFY(!f.window.findChild<ScopeEditSheet*>());
    QVERIFY(f.puts("scope").isEmpty() && f.puts("vision").isEmpty());

    // Retry reads again; the parts come back editable, with what is stored.
    f.one<QPushButton>(QStringLiteral("partRetry"))->click();
    // Both conditions are needed: until the second load begins the panel still shows its old
    // content, errors included.
    QTRY_VERIFY(f.panel->shown() == VisionWorkspacePanel::Shown::Content &&
                f.all(QStringLiteral("partError")).isEmpty());
    f.one<QPushButton>(QStringLiteral("editScope"))->click();
    auto* sheet = f.window.findChild<ScopeEditSheet*>();
    QVERIFY(sheet);
    // Saved without any edit, so the request must repeat what is stored. The boundaries and open
    // questions below prove that the sheet got them from the repeated read.
    sheet->save();
    QTRY_COMPARE(f.puts("scope").size(), 1);
    const Json sent = json::parse(f.puts("scope")[0].body);
    QCOMPARE(json::dump(sent["boundaries"]), QByteArray("[\"Europe only for the first release\"]"));
    QCOMPARE(sent["openQuestions"].size(), size_t(2));
}

void TstVisionPanel::sectionShowsItsCardAlone() {
    Fixture f;
    // Without a vision the full panel would show the nudge, so its absence below is due to the
    // section alone.
    ProjectStore::of(f.env.standin()).visions.clear();
    f.open(QStringLiteral("tech"));
    QVERIFY(f.card(QStringLiteral("tech")));
    // The name is passed as the message, so a failure tells which card was shown by mistake.
    for (const char* other : {"vision", "scope", "milestones", "brainstorm"})
        QVERIFY2(!f.card(QLatin1String(other)), other);
    QVERIFY(!f.one(QStringLiteral("nudgeBanner")));
}

void TstVisionPanel::brainstormExpansion_data() {
    QTest::addColumn<int>("sessions");
    QTest::addColumn<bool>("expanded");
    QTest::addColumn<int>("rows");
    // The rows stand on both sides of two limits: 3 sessions start open and 4 start closed, and of
    // 8 sessions only 5 get a row.
    QTest::newRow("3 open") << 3 << true << 3;
    QTest::newRow("4 closed") << 4 << false << 4;
    QTest::newRow("8 list 5") << 8 << false << 5;
}

void TstVisionPanel::brainstormExpansion() {
    QFETCH(int, sessions);
    QFETCH(bool, expanded);
    QFETCH(int, rows);
    Fixture f;
    // Refers to the list inside the store, so the sessions added here are what the read in open()
    // returns.
    std::vector<Json>& list = ProjectStore::of(f.env.standin()).brainstorms[kAtlas];
    list.clear();
    for (int i = 0; i < sessions; ++i) {
        // Made through QString: GCC 12 at -O3 reports a false overflow in `"b" + std::to_string(i)`.
        Json b = Json{{"brainstormId", QStringLiteral("b%1").arg(i).toStdString()},
                      {"topic", QStringLiteral("T%1").arg(i).toStdString()}};
        // Noon lies far from both midnights, so the chip reads "Mar 7" even if the time is shown a
        // few hours off.
        if (i > 0) // the first has no date: an empty date chip
            b["createdAt"] = QDateTime(QDate(2025, 3, 7), QTime(12, 0)).toMSecsSinceEpoch();
        list.push_back(b);
    }
    f.open();
    QWidget* card = f.card(QStringLiteral("brainstorm"));
    QList<QLabel*> labels = card->findChildren<QLabel*>();
    // The heading counts all sessions, also those without a row: with 8 stored it says "8
    // sessions" above five rows.
    QVERIFY(std::any_of(labels.begin(), labels.end(),
                        [&](QLabel* l) { return l->text() == QStringLiteral("%1 sessions").arg(sessions); }));
    auto* collapsed = f.one<QLabel>(QStringLiteral("brainstormCollapsed"));
    // The hint exists in both cases and is only hidden while the list is open, so its text can be
    // checked either way.
    QCOMPARE(collapsed->isVisible(), !expanded);
    QCOMPARE(collapsed->text(), QStringLiteral("Tap to expand %1 brainstorm session(s)").arg(sessions));
    if (!expanded)
        f.one<QAbstractButton>(QStringLiteral("brainstormToggle"))->click();
    QList<QWidget*> listed = f.all(QStringLiteral("brainstormRow"));
    QCOMPARE(listed.size(), rows);
    // The number of rows is right at once, but they may become visible a little later, so only
    // this check waits.
    QTRY_VERIFY(listed[0]->isVisible());
    QList<QLabel*> dates = f.all<QLabel>(QStringLiteral("brainstormDate"));
    QCOMPARE(dates[0]->text(), QString());
    QCOMPARE(dates[1]->text(), QStringLiteral("Mar 7"));
}

void TstVisionPanel::agentControlsFireOneEventEach() {
    // The full and the empty project show different controls, and together they cover the four
    // object names collected below.
    for (bool seeded : {true, false}) {
        Fixture f(seeded, seeded ? kAtlas : QStringLiteral("p-kite"));
        f.open();
        // The server object is shared by the whole program; a spy made after open() counts just
        // the clicks that follow.
        QSignalSpy opened(&VisionChatCallbackServer::instance(),
                          &VisionChatCallbackServer::onOpenVisionAgent);
        QList<QAbstractButton*> controls = f.all<QAbstractButton>(QStringLiteral("sparkle"));
        controls += f.all<QAbstractButton>(QStringLiteral("askAgent"));
        controls += f.all<QAbstractButton>(QStringLiteral("openAgent"));
        controls += f.all<QAbstractButton>(QStringLiteral("chatWithAgent"));
        // With a vision: four sparkles; without: the stack's sparkle, four empty states, the hero.
        QCOMPARE(controls.size(), seeded ? 4 : 6);
        for (int i = 0; i < controls.size(); ++i) {
            controls[i]->click();
            // Compares the running total, so after the third click exactly three events must have
            // come; a control that stays silent or fires twice upsets the count.
            QTRY_COMPARE(opened.size(), i + 1);
        }
    }
}

void TstVisionPanel::milestoneRows() {
    Fixture f;
    std::vector<Json>& list = ProjectStore::of(f.env.standin()).milestones[kAtlas];
    list.clear();
    // Each row gives a stored status and priority with the icon and badge they must lead to. The
    // status is matched by exact letters: "COMPLETED" gets the hourglass, not the tick of
    // "completed".
    const struct {
        const char* status;
        const char* priority;
        const char* icon;
        const char* badge; // first character shown, empty: no badge
    } rows[] = {{"completed", "high", "✅", "h"},
                {"COMPLETED", "URGENT", "⏳", "U"},
                {"in-progress", "", "🔄", ""},
                {"overdue", "MEDIUM", "⚠️", "M"}};
    for (const auto& r : rows) {
        // Status and priority together make the ids distinct, for example "m-completedhigh" and
        // "m-COMPLETEDURGENT".
        Json m = Json{{"milestoneId", std::string("m-") + r.status + r.priority},
                      {"title", r.status},
                      {"status", r.status},
                      {"priority", r.priority}};
        list.push_back(m);
    }
    // Items b and c have no "done" field and count as open, which gives "[1/3]" below.
    list[0]["checklistItems"] =
        Json::array({Json{{"id", "a"}, {"done", true}}, Json{{"id", "b"}}, Json{{"id", "c"}}});
    list[0]["acceptanceCriteria"] = Json::array({"works"});
    list[1]["weight"] = 4;
    f.open();
    QCOMPARE(texts(f.all<QLabel>(QStringLiteral("statusIcon"))), (QStringList{"✅", "⏳", "🔄", "⚠️"}));
    QList<QLabel*> badges = f.all<QLabel>(QStringLiteral("priorityBadge"));
    // Three badges for four milestones: the empty priority gets none, so badge 2 belongs to the
    // fourth row.
    QCOMPARE(texts(badges), (QStringList{"h", "U", "M"}));
    QCOMPARE(badges[0]->property("colour").value<QColor>(), VisionLook::make(false).error);
    // "URGENT" is shown as it is stored but takes the grey colour, while "high" takes the error
    // colour.
    QCOMPARE(badges[1]->property("colour").value<QColor>(), VisionLook::make(false).grey);
    // One label in all, because only the first milestone has a checklist.
    QCOMPARE(texts(f.all<QLabel>(QStringLiteral("checklistCount"))), QStringList{"[1/3]"});
    QCOMPARE(f.one<QLabel>(QStringLiteral("weightBadge"))->toolTip(), QStringLiteral("Weight: 4"));
    auto* progress = f.one<QProgressBar>(QStringLiteral("milestoneProgress"));
    // Four milestones but one counted: "COMPLETED" in capitals does not add to the progress.
    QCOMPARE(progress->value(), 1);
    QCOMPARE(progress->property("fill").value<QColor>(), VisionLook::make(false).primary);
    QVERIFY(!f.one(QStringLiteral("spineFrozen")));

    // A completed milestone opens on its checklist and criteria, without "Mark complete";
    // an upper-case COMPLETED is not completed.
    QList<QWidget*> headers = f.all(QStringLiteral("milestoneHeader"));
    QTest::mouseClick(headers[0], Qt::LeftButton);
    QTRY_COMPARE(f.all(QStringLiteral("milestoneDetails")).size(), 1);
    QCOMPARE(f.all<QCheckBox>(QStringLiteral("checklistBox")).size(), 3);
    QVERIFY(f.all(QStringLiteral("markComplete")).isEmpty());
    // The headers are looked up again instead of reused, so the test does not depend on the row
    // widgets outliving the first click.
    QTest::mouseClick(f.all(QStringLiteral("milestoneHeader"))[1], Qt::LeftButton);
    QTRY_COMPARE(f.all(QStringLiteral("markComplete")).size(), 1);

    // Every milestone frozen and completed: the bar in green, the lock line, a lock per row.
    for (Json& m : list) {
        // The reference still points into the store, so these changes stay unseen by the panel
        // until the load below reads them.
        m["status"] = "completed";
        m["frozenAt"] = 1700000000000;
    }
    f.load();
    // One lock for each of the four rows; the single line "spineFrozen" appears besides them.
    QCOMPARE(f.all(QStringLiteral("frozenLock")).size(), 4);
    QVERIFY(f.one(QStringLiteral("spineFrozen")));
    QCOMPARE(f.one<QProgressBar>(QStringLiteral("milestoneProgress"))->property("fill").value<QColor>(),
             VisionLook::make(false).success);
    // A reload closes every row.
    QVERIFY(f.all(QStringLiteral("milestoneDetails")).isEmpty());
}

void TstVisionPanel::checklistToggleSavesOnceAndKeepsTheRowOpen() {
    Fixture f;
    f.open();
    // Row 1 is m-replan, whose three items are c3, done, and c4 and c5, both open.
    QTest::mouseClick(f.all(QStringLiteral("milestoneHeader"))[1], Qt::LeftButton);
    QTRY_COMPARE(f.all<QCheckBox>(QStringLiteral("checklistBox")).size(), 3);
    // The reply holds the id and no checklist. The count of "[2/3]" at the end shows that the
    // missing list does not wipe out what the panel shows.
    StandinReply slow = StandinReply::json(200, "{\"milestoneId\":\"m-replan\"}");
    // Long enough for the test to see the boxes held and press one of them again.
    slow.delayMs = 300;
    f.env.standin().script("PUT", route("milestones/{m}"), slow, 1);
    f.all<QCheckBox>(QStringLiteral("checklistBox"))[1]->click();
    // Shown at once, the row still open, its boxes held while the save runs.
    QTRY_VERIFY(f.all<QCheckBox>(QStringLiteral("checklistBox")).size() == 3 &&
                f.all<QCheckBox>(QStringLiteral("checklistBox"))[1]->isChecked());
    // Fetched after the wait above, because the toggle may have replaced the box that was pressed.
    QCheckBox* again = f.all<QCheckBox>(QStringLiteral("checklistBox"))[1];
    QTRY_VERIFY(!again->isEnabled());
    // A disabled box ignores click(), so this press must not lead to a second request.
    again->click();
    // The box being enabled again marks the end of the save, and only then are the requests
    // counted.
    QTRY_VERIFY(f.all<QCheckBox>(QStringLiteral("checklistBox")).size() == 3 &&
                f.all<QCheckBox>(QStringLiteral("checklistBox"))[1]->isEnabled());
    QCOMPARE(f.puts("milestones/{m}").size(), 1);
    QCOMPARE(f.all(QStringLiteral("milestoneDetails")).size(), 1);
    // c3 was done before and c4 is done now, which makes two of three.
    QCOMPARE(texts(f.all<QLabel>(QStringLiteral("checklistCount")))[1], QStringLiteral("[2/3]"));
}

// "Mark complete" is held while its request runs; a failure says why and offers it again, and
// the next press completes the milestone.
void TstVisionPanel::markCompleteFailureOffersItAgain() {
    Fixture f;
    f.open();
    QTest::mouseClick(f.all(QStringLiteral("milestoneHeader"))[1], Qt::LeftButton);
    QTRY_VERIFY(f.one<QPushButton>(QStringLiteral("markComplete")));
    // The button can be deleted when the list is rebuilt; a QPointer turns null then, and the
    // waits test it before using it.
    QPointer<QPushButton> complete = f.one<QPushButton>(QStringLiteral("markComplete"));
    // Scripted for one request, so the second press below gets the backend's normal answer.
    f.env.standin().script("PUT", route("milestones/{m}"), StandinReply::json(500, "{}"), 1);
    complete->click();
    // Checked without waiting: the button is already off when click() returns, so a quick second
    // press finds it held.
    QVERIFY(!complete->isEnabled());
    QTRY_VERIFY(complete && complete->isEnabled());
    QVERIFY(Snack::lastText().startsWith(QStringLiteral("Failed to complete milestone: ")));
    QCOMPARE(f.puts("milestones/{m}").size(), 1);

    complete->click();
    // The list is rebuilt while this is asked: read the row only once it is there.
    QTRY_COMPARE(texts(f.all<QLabel>(QStringLiteral("statusIcon"))).value(1), QStringLiteral("✅"));
    // One failed request and one good one; a press must not repeat its request by itself.
    QCOMPARE(f.puts("milestones/{m}").size(), 2);
    QVERIFY(!f.one(QStringLiteral("markComplete")));
}

// A failed "Mark complete" says what failed and, when the server gave one, its own message; never
// the client's names, a status code or a page of HTML.
void TstVisionPanel::markCompleteFailureReadsPlainly_data() {
    // Columns: the status, content type and body of the refusal, and the text expected after the
    // fixed beginning "Failed to complete milestone: ".
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("shown");
    // The general sentence, used both for an error without a message and for one whose body is not
    // meant for reading.
    const QString trouble = QStringLiteral("The server ran into a problem. Please try again in a moment.");
    // The server's own message is taken from the "detail" field of the JSON body.
    QTest::newRow("the server's message")
        << 500 << QByteArray("application/json")
        << QByteArray(R"({"detail":"Milestones are locked while the roadmap is reviewed"})")
        << "Milestones are locked while the roadmap is reviewed";
    QTest::newRow("no message") << 500 << QByteArray("application/json") << QByteArray("{}") << trouble;
    // The page has text a person could read, "502 Bad Gateway", yet none of it may reach the
    // message.
    QTest::newRow("a proxy's page") << 502 << QByteArray("text/html")
                                    << QByteArray("<html><body><h1>502 Bad Gateway</h1></body></html>")
                                    << trouble;
    // A 404 has a sentence of its own instead of the general one, even with an empty body.
    QTest::newRow("gone") << 404 << QByteArray("application/json") << QByteArray()
                          << "The server could not find it. It may have been deleted.";
}

void TstVisionPanel::markCompleteFailureReadsPlainly() {
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(QString, shown);
    Fixture f;
    f.open();
    QTest::mouseClick(f.all(QStringLiteral("milestoneHeader"))[1], Qt::LeftButton);
    QTRY_VERIFY(f.one<QPushButton>(QStringLiteral("markComplete")));
    QPointer<QPushButton> complete = f.one<QPushButton>(QStringLiteral("markComplete"));
    StandinReply refusal = StandinReply::text(status, body);
    // The headers are replaced so that the row decides the content type: the same kind of failure
    // can come as JSON or as an HTML page.
    refusal.headers = {{"Content-Type", contentType}};
    f.env.standin().script("PUT", route("milestones/{m}"), refusal, 1);
    // The capture starts right before the press, so it holds the log of this failure, and it is
    // read before the capture is stopped.
    DebugLog::startCapture();
    complete->click();
    QTRY_VERIFY(complete && complete->isEnabled());
    const QStringList logged = DebugLog::captured();
    DebugLog::stopCapture();
    // Compares the whole text, so a status code or class name added at its end would fail too.
    QCOMPARE(Snack::lastText(), QStringLiteral("Failed to complete milestone: ") + shown);
    // The log keeps what a developer needs.
    QVERIFY2(logged.join(QLatin1Char('\n'))
                 .contains(QStringLiteral(
                               "completeMilestone failed: ApiException: updateMilestone failed (HTTP %1)")
                               .arg(status)),
             qPrintable(logged.join(QLatin1Char('\n'))));
}

void TstVisionPanel::markCompleteFailurePictures_data() {
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QSize>("size"); // the room the workspace gives the tab in such a window
    QTest::addColumn<QString>("window");
    // Two looks and two window sizes make four pictures, with row names such as "1280x800 dark".
    for (const bool dark : {false, true}) {
        const char* look = dark ? "dark" : "light";
        QTest::addRow("1280x800 %s", look) << dark << QSize(840, 680) << QStringLiteral("1280x800");
        QTest::addRow("1600x1000 %s", look) << dark << QSize(1010, 790) << QStringLiteral("1600x1000");
    }
}

// Pictures of a failed "Mark complete" for a person to look at: only when KS_SCREENSHOT_DIR names a
// folder.
void TstVisionPanel::markCompleteFailurePictures() {
    const QString dir = qEnvironmentVariable("KS_SCREENSHOT_DIR");
    if (dir.isEmpty())
        QSKIP("KS_SCREENSHOT_DIR not set");
    QFETCH(bool, dark);
    QFETCH(QSize, size);
    QFETCH(QString, window);
    AppliedTheme::instance().apply(AppTheme::build(dark, 1000));
    // The theme is shared by the whole program. The guard restores the light one however the test
    // ends, also when a check returns early, because other tests compare light colours.
    const auto light = qScopeGuard([] { AppliedTheme::instance().apply(AppTheme::build(false, 1000)); });
    Fixture f;
    f.window.setAutoFillBackground(true);
    // The panel gets its look through open(); the window around it needs the matching palette for
    // the picture to be of one piece.
    f.window.setPalette(AppliedTheme::instance().theme().toQPalette());
    // Has to come before open(), which copies the window's size to the panel.
    f.window.resize(size);
    f.open(std::nullopt, dark);
    QTest::mouseClick(f.all(QStringLiteral("milestoneHeader"))[1], Qt::LeftButton);
    QTRY_VERIFY(f.one<QPushButton>(QStringLiteral("markComplete")));
    QPointer<QPushButton> complete = f.one<QPushButton>(QStringLiteral("markComplete"));
    f.env.standin().script(
        "PUT", route("milestones/{m}"),
        StandinReply::json(500, R"({"detail":"Milestones are locked while the roadmap is reviewed"})"), 1);
    complete->click();
    QTRY_VERIFY(complete && complete->isEnabled());
    QTest::qWait(400); // let the message slide in for the picture
    shoot(&f.window,
          dir + QStringLiteral("/84-7-milestone-failure-%1-%2.png").arg(window, dark ? "dark" : "light"));
}

void TstVisionPanel::addMilestoneSendsOneRequest() {
    Fixture f;
    f.open();
    f.one<QPushButton>(QStringLiteral("addMilestone"))->click();
    QTRY_VERIFY(f.one<QLineEdit>(QStringLiteral("milestoneTitle")));
    // A title of blanks only does nothing.
    f.one<QLineEdit>(QStringLiteral("milestoneTitle"))->setText(QStringLiteral("   "));
    // That the blank title sent nothing shows further down, where the only POST counted is the one
    // for "Offline mode".
    f.one<QPushButton>(QStringLiteral("saveMilestone"))->click();
    // Cancel keeps what was typed for the next opening.
    f.one<QLineEdit>(QStringLiteral("milestoneTitle"))->setText(QStringLiteral("  Offline mode "));
    // Blanks alone are allowed here, unlike in the title, and are sent as an empty description.
    f.one<QLineEdit>(QStringLiteral("milestoneDescription"))->setText(QStringLiteral("   "));
    f.one<QAbstractButton>(QStringLiteral("priorityHIGH"))->click();
    f.one<QPushButton>(QStringLiteral("cancelMilestone"))->click();
    QTRY_VERIFY(!f.one(QStringLiteral("milestoneAddForm")));
    f.one<QPushButton>(QStringLiteral("addMilestone"))->click();
    QTRY_VERIFY(f.one<QLineEdit>(QStringLiteral("milestoneTitle")));
    // The blanks around the title are still there: the text is kept as typed and trimmed only when
    // it is sent.
    QCOMPARE(f.one<QLineEdit>(QStringLiteral("milestoneTitle"))->text(), QStringLiteral("  Offline mode "));

    StandinReply slow = StandinReply::json(200, "{\"milestoneId\":\"m-new\"}");
    // Keeps the first request running while the second click and the Enter key follow.
    slow.delayMs = 300;
    f.env.standin().script("POST", route("milestones"), slow, 1);
    QPushButton* add = f.one<QPushButton>(QStringLiteral("saveMilestone"));
    add->click();
    add->click();
    // Enter reaches the form through the field and not through the button, so switching off the
    // button alone would not hold it back.
    Q_EMIT f.one<QLineEdit>(QStringLiteral("milestoneTitle"))->returnPressed();
    // The form must close and the panel must be back at its content before the requests are
    // counted.
    QTRY_VERIFY(!f.one(QStringLiteral("milestoneAddForm")) &&
                f.panel->shown() == VisionWorkspacePanel::Shown::Content);
    const QList<HttpRequest> posts = f.env.standin().requestsTo("POST", route("milestones"));
    QCOMPARE(posts.size(), 1);
    // The title is trimmed and the blank description has become an empty text. The priority was
    // chosen before Cancel, so it too survived closing the form.
    QCOMPARE(posts[0].body,
             QByteArray("{\"title\":\"Offline mode\",\"description\":\"\",\"priority\":\"HIGH\"}"));

    // A failure keeps the form as typed and says why.
    f.one<QPushButton>(QStringLiteral("addMilestone"))->click();
    QTRY_VERIFY(f.one<QLineEdit>(QStringLiteral("milestoneTitle")));
    // After a successful creation the form starts empty, whereas Cancel keeps its text.
    QCOMPARE(f.one<QLineEdit>(QStringLiteral("milestoneTitle"))->text(), QString());
    f.one<QLineEdit>(QStringLiteral("milestoneTitle"))->setText(QStringLiteral("Again"));
    f.env.standin().script("POST", route("milestones"), StandinReply::json(500, "{}"), 1);
    f.one<QPushButton>(QStringLiteral("saveMilestone"))->click();
    QTRY_VERIFY(Snack::lastText().startsWith(QStringLiteral("Failed to create milestone: ")));
    // The button is looked up afresh and tested for null first, since the form may be rebuilt
    // while the test waits.
    QTRY_VERIFY(f.one<QPushButton>(QStringLiteral("saveMilestone")) &&
                f.one<QPushButton>(QStringLiteral("saveMilestone"))->isEnabled());
    QCOMPARE(f.one<QLineEdit>(QStringLiteral("milestoneTitle"))->text(), QStringLiteral("Again"));
}

namespace {
// The freeze confirmation while it is open.
QDialog* confirmation() {
    // Gives null while no dialog of this name is shown, so callers can wait for it to appear or
    // check that it has gone.
    return shownDialog(QStringLiteral("spineFreezeConfirm"));
}
// Call it after pressing the button. It returns when the question is closed, at which point the
// request may still be running.
void answerFreeze(SpineFreezeButton* button) {
    QTRY_VERIFY(confirmation());
    confirmation()->findChild<QPushButton*>(QStringLiteral("confirmYes"))->click();
    QTRY_VERIFY(!button->isAsking());
}
} // namespace

void TstVisionPanel::spineFreeze() {
    Fixture f;
    f.open();
    // A button of its own beside the panel, but over the same holder, so a successful freeze also
    // shows in the panel's rows.
    auto* button = new SpineFreezeButton(f.cubit, false, false, &f.window);
    button->show();
    // Qt takes a single "&" in a button text as a shortcut mark, so a visible one has to be
    // written twice.
    QCOMPARE(button->text(), QStringLiteral("Approve && Freeze Spine"));
    // Freezing asks first; Enter takes the safe answer and nothing is sent.
    button->click();
    // The press returns with the question still open, which lets the test find the dialog and
    // answer it from here.
    QTRY_VERIFY(confirmation());
    QDialog* ask = confirmation();
    QVERIFY(ask->findChild<QPushButton*>(QStringLiteral("confirmNo"))->isDefault());
    // Enter presses the default button, which the line above has shown to be "confirmNo".
    QTest::keyClick(ask, Qt::Key_Return);
    QTRY_VERIFY(!button->isAsking());
    QVERIFY(!confirmation());
    QVERIFY(button->isEnabled());
    QCOMPARE(f.env.standin().requestsTo("POST", route("spine/freeze")).size(), 0);

    f.env.standin().script("POST", route("spine/freeze"), StandinReply::json(500, "{}"), 1);
    button->click();
    answerFreeze(button);
    // After a yes the button is held until the reply comes, so a freeze cannot be sent twice.
    QVERIFY(!button->isEnabled());
    QTRY_VERIFY(button->isEnabled());
    QVERIFY(Snack::lastText().startsWith(QStringLiteral("Failed to freeze spine: ")));
    QCOMPARE(button->text(), QStringLiteral("Approve && Freeze Spine"));

    button->click();
    answerFreeze(button);
    // Each of the three seeded milestones gets a lock, which also shows that the panel followed
    // the freeze without a load() by the test.
    QTRY_COMPARE(f.all(QStringLiteral("frozenLock")).size(), 3);
    QVERIFY(f.one(QStringLiteral("spineFrozen")));
    // One failed and one good request; the question answered with no has added none.
    QCOMPARE(f.env.standin().requestsTo("POST", route("spine/freeze")).size(), 2);
    // The two flags choose the wording: false and false gave "Approve && Freeze Spine" above,
    // while true and true give this text.
    SpineFreezeButton some(f.cubit, true, true);
    QCOMPARE(some.text(), QStringLiteral("Freeze Remaining Milestones"));
}

void TstVisionPanel::visionSheetSendsTheWholeVision() {
    // Without a vision: empty fields, one row per list, empty lists sent.
    {
        // Lives in a block of its own, so that this window and its backend are gone before the
        // second Fixture is built.
        Fixture f(false, QStringLiteral("p-kite"));
        f.open();
        f.one<QPushButton>(QStringLiteral("editVision"))->click();
        auto* sheet = f.window.findChild<VisionEditSheet*>();
        QVERIFY(sheet);
        // An empty list still offers one blank row to type in; that row is not sent, as the empty
        // arrays below show.
        QCOMPARE(sheet->usersList()->rows().size(), size_t(1));
        QCOMPARE(sheet->metricsList()->rows().size(), size_t(1));
        sheet->save();
        QTRY_COMPARE(f.puts("vision").size(), 1);
        // All six keys go out even when empty, because the request carries the whole vision and
        // not just the changed fields.
        QCOMPARE(f.puts("vision")[0].body, QByteArray("{\"visionStatement\":\"\",\"problemStatement\":\"\","
                                                      "\"targetUsers\":[],\"successMetrics\":[],"
                                                      "\"constraints\":[],\"assumptions\":[]}"));
        QTRY_VERIFY(!f.window.findChild<VisionEditSheet*>());
        // Waits for the reload after the save. The vision now exists, so its chip appears although
        // the statement is empty.
        QTRY_VERIFY(f.one(QStringLiteral("visionChip")));
    }
    // With one: the rows as typed, blanks left out, constraints and assumptions unchanged.
    Fixture f;
    f.open();
    f.one<QPushButton>(QStringLiteral("editVision"))->click();
    auto* sheet = f.window.findChild<VisionEditSheet*>();
    sheet->statementField()->setPlainText(QStringLiteral("  Best routes  "));
    EditableTextList* users = sheet->usersList();
    // Replaces all rows at once; of the three only "A" and "B" reach the request.
    users->setTexts({QStringLiteral("A"), QStringLiteral("   "), QStringLiteral("B")});
    // Removes the second metric, "10% fewer kilometres per stop", so that one is left to send.
    sheet->metricsList()->removeRow(1);
    sheet->saveButton()->click();
    QTRY_COMPARE(f.puts("vision").size(), 1);
    // The problem statement was not touched and goes out as stored. The sheet must also add the
    // constraints and assumptions it got with the vision, or the save would lose them.
    QCOMPARE(
        f.puts("vision")[0].body,
        QByteArray(
            "{\"visionStatement\":\"Best routes\",\"problemStatement\":\"Dispatchers re-plan routes by hand "
            "when roads close, and drivers lose an hour a day\",\"targetUsers\":[\"A\",\"B\"],"
            "\"successMetrics\":[\"Re-plan in under 2 s\"],\"constraints\":[\"Runs on the depot's own "
            "server\",\"No per-request map fees\"],\"assumptions\":[\"Vans report positions once a "
            "minute\"]}"));
    QTRY_VERIFY(!f.window.findChild<VisionEditSheet*>());
}

void TstVisionPanel::scopeSheetKeepsStoredItems() {
    Fixture f;
    f.open();
    f.one<QPushButton>(QStringLiteral("editScope"))->click();
    auto* sheet = f.window.findChild<ScopeEditSheet*>();
    QVERIFY(sheet);
    const auto& in = sheet->inList()->rows();
    QCOMPARE(in.size(), size_t(3));
    // Only the description is edited; the id s2 and the category "core" stay with the row and are
    // sent again, while the outer blanks are cut.
    in[1].field->setText(QStringLiteral(" Live re-planning on every closure "));
    // One row of two blanks and one without any text are added. The body holds a single item for
    // the two, an empty description without id or category.
    sheet->inList()->addRow(QStringLiteral("  "));
    sheet->inList()->addRow();
    // Drops "Billing and invoicing", the first excluded item, and leaves s5.
    sheet->outList()->removeRow(0);
    sheet->save();
    QTRY_COMPARE(f.puts("scope").size(), 1);
    // Boundaries and open questions were not edited here, yet they must be in the body, because
    // the save replaces the whole scope.
    QCOMPARE(
        f.puts("scope")[0].body,
        QByteArray(
            "{\"inScope\":[{\"id\":\"s1\",\"description\":\"Route planning per "
            "region\",\"category\":\"core\"},"
            "{\"id\":\"s2\",\"description\":\"Live re-planning on every closure\",\"category\":\"core\"},"
            "{\"id\":\"s3\",\"description\":\"Driver app turn-by-turn "
            "hand-off\",\"category\":\"integration\"},"
            "{\"description\":\"\"}],\"outOfScope\":[{\"id\":\"s5\",\"description\":\"Vehicle maintenance "
            "schedules\",\"category\":\"business\"}],\"boundaries\":[\"Europe only for the first release\"],"
            "\"openQuestions\":[\"Should regions overlap at their borders?\",\"Which map provider for "
            "the rural areas?\"]}"));
}

void TstVisionPanel::techStackSheet() {
    Fixture f;
    f.open();
    f.one<QPushButton>(QStringLiteral("editTechStack"))->click();
    auto* sheet = f.window.findChild<TechStackEditSheet*>();
    QVERIFY(sheet);
    QCOMPARE(sheet->entries().size(), size_t(2));
    // The entries keep the stored order, which the order of keys in the saved object depends on.
    QCOMPARE(sheet->entries()[0].category->text(), QStringLiteral("frontend"));
    // A category again keeps its place and takes the later choice; half rows are skipped.
    sheet->addEntry(QStringLiteral(" frontend "), QStringLiteral("Svelte"));
    // A category without a choice is half a row and does not appear in the request.
    sheet->addEntry(QStringLiteral("cloud"), QString());
    sheet->addEntry(QStringLiteral("Language"), QStringLiteral("TypeScript"));
    // With the summary cleared its key is left out of the body altogether, not sent as an empty
    // text.
    sheet->summaryField()->setPlainText(QString());
    sheet->save();
    QTRY_COMPARE(f.puts("tech-stack").size(), 1);
    // The text is compared byte by byte, so the order counts: "frontend" keeps first place with
    // its new choice "Svelte", and "Language" comes last where sorting would move it.
    QCOMPARE(
        f.puts("tech-stack")[0].body,
        QByteArray(
            "{\"techStack\":{\"frontend\":\"Svelte\",\"db\":\"Postgres\",\"Language\":\"TypeScript\"}}"));
    // Read back from the stored text, in the same order.
    QTRY_COMPARE(f.all<QLabel>(QStringLiteral("techChip")).size(), 3);
    QCOMPARE(f.all<QLabel>(QStringLiteral("techChip"))[2]->property("category").toString(),
             QStringLiteral("Language"));

    // No complete row: nothing is sent.
    f.one<QPushButton>(QStringLiteral("editTechStack"))->click();
    sheet = f.window.findChild<TechStackEditSheet*>();
    QTRY_VERIFY(sheet);
    // The categories stay filled, so every row is now half a row and nothing is left to save.
    for (const auto& e : sheet->entries())
        e.choice->clear();
    sheet->save();
    QCOMPARE(Snack::lastText(), QStringLiteral("Add at least one tech stack entry"));
    // The sheet refuses before it starts saving, so it stays usable, and the count of requests
    // remains at the one from before.
    QVERIFY(!sheet->isSaving());
    QCOMPARE(f.puts("tech-stack").size(), 1);
}

void TstVisionPanel::failedSaveKeepsTheSheet() {
    Fixture f;
    f.open();
    f.one<QPushButton>(QStringLiteral("editVision"))->click();
    auto* sheet = f.window.findChild<VisionEditSheet*>();
    sheet->statementField()->setPlainText(QStringLiteral("Kept"));
    f.env.standin().script("PUT", route("vision"), StandinReply::json(503, "{}"), 1);
    sheet->save();
    // The saving mark is set before save() returns, and the button is off with it, so a second
    // press finds the sheet busy.
    QVERIFY(sheet->isSaving());
    QVERIFY(!sheet->saveButton()->isEnabled());
    // The sheet leaves its saving state on a failure too; otherwise the typed text could not be
    // sent again.
    QTRY_VERIFY(!sheet->isSaving());
    QVERIFY(Snack::lastText().startsWith(QStringLiteral("Save failed: ")));
    QVERIFY(sheet->saveButton()->isEnabled());
    QCOMPARE(sheet->statementField()->toPlainText(), QStringLiteral("Kept"));

    // Closed while its save runs: the save still lands, the panel is not reloaded by it.
    StandinReply slow = StandinReply::json(200, "{}");
    slow.delayMs = 300;
    f.env.standin().script("PUT", route("vision"), slow, 1);
    // Taken before the second save, to compare with the count once the sheet has gone.
    const int reads = f.env.standin().requestsTo("GET", route("vision")).size();
    sheet->save();
    // Closing the sheet must not cancel the request that is already on its way.
    sheet->dismiss();
    QTRY_COMPARE(f.puts("vision").size(), 2);
    QTRY_VERIFY(!f.window.findChild<VisionEditSheet*>());
    // A sheet that stays open until its save succeeds leads to a reload, as in the other sheet
    // tests; one closed earlier must not.
    QCOMPARE(f.env.standin().requestsTo("GET", route("vision")).size(), reads);
}

void TstVisionPanel::editSheetsPaintTheirOwnBackground_data() {
    QTest::addColumn<QString>("editButton");
    QTest::newRow("vision") << QStringLiteral("editVision");
    QTest::newRow("scope") << QStringLiteral("editScope");
    QTest::newRow("tech stack") << QStringLiteral("editTechStack");
}

void TstVisionPanel::editSheetsPaintTheirOwnBackground() {
    // Each sheet names itself; the frame's panel colour must still reach its header and
    // footer, or the sheet's texts sit on the dimmed view underneath.
    QFETCH(QString, editButton);
    Fixture f;
    f.open();
    f.one<QPushButton>(editButton)->click();
    QWidget* sheet = nullptr;
    // Searches for the frame type that all three sheets share, so one test body serves every row.
    // The search is repeated on each try until the sheet is visible.
    QTRY_VERIFY((sheet = f.window.findChild<VisionSheetFrame*>()) && sheet->isVisible());
    // The sample points depend on the sheet's size, so the test waits until it has been given a
    // real width.
    QTRY_VERIFY(sheet->width() > 100);
    // Grabs the whole window and not just the sheet, so that a spot the sheet leaves unpainted
    // shows the view behind it.
    const QImage shot = f.window.grab().toImage();
    // The light colour, because open() without arguments builds the light panel.
    const QColor panel = AppTheme::panelBg(false);
    // One point in the header, 6 pixels below the top, and one in the footer, 4 pixels above the
    // bottom, both in the middle. A sheet of 900 by 600 would be sampled at (450, 6) and (450,
    // 596).
    for (const QPoint& inSheet :
         {QPoint(sheet->width() / 2, 6), QPoint(sheet->width() / 2, sheet->height() - 4)}) {
        const QPoint at = sheet->mapTo(&f.window, inSheet);
        // Compares the colour names, such as "#ffffff", which leave out the alpha value.
        QCOMPARE(shot.pixelColor(at).name(), panel.name());
    }
}

void TstVisionPanel::editSheetsKeepTheirButtonsClearOfTheEdge_data() {
    QTest::addColumn<QString>("editButton");
    QTest::addColumn<QSize>("window");
    // Three sheets in two window sizes make six rows, with names such as "scope, 1280 x 800".
    for (const QSize& size : {QSize(1280, 800), QSize(1600, 1000)}) {
        const QByteArray at = QByteArray::number(size.width()) + " x " + QByteArray::number(size.height());
        QTest::newRow("vision, " + at) << QStringLiteral("editVision") << size;
        QTest::newRow("scope, " + at) << QStringLiteral("editScope") << size;
        QTest::newRow("tech stack, " + at) << QStringLiteral("editTechStack") << size;
    }
}

// A sheet rises from the window's bottom edge: its "Cancel" and "Save" stay whole, with room
// between them and that edge.
void TstVisionPanel::editSheetsKeepTheirButtonsClearOfTheEdge() {
    QFETCH(QString, editButton);
    QFETCH(QSize, window);
    Fixture f;
    // Comes before open(), so that the panel takes the new size as well.
    f.window.resize(window);
    f.open();
    f.one<QPushButton>(editButton)->click();
    VisionSheetFrame* sheet = nullptr;
    QTRY_VERIFY((sheet = f.window.findChild<VisionSheetFrame*>()) && sheet->isVisible());
    // Waits, because the sheet may still be rising. Once "Save" stands clear, "Cancel" in the same
    // sheet must do so too, and is checked without waiting.
    QTRY_VERIFY(wholeAndClearOfEdge(sheet->findChild<QPushButton*>(QStringLiteral("sheetSave")), 24));
    QVERIFY(wholeAndClearOfEdge(sheet->findChild<QPushButton*>(QStringLiteral("sheetCancel")), 24));
}

KS_TEST_MAIN(TstVisionPanel)
} // namespace KS_TEST_UNIT

#include "tst_vision_panel.moc"
