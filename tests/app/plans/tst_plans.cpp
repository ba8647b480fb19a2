#include "chat_state/chat_cubit.h"
#include "plans/plan_approval_bar.h"
#include "plans/plan_badges.h"
#include "plans/plan_card.h"
#include "plans/plan_dialogs.h"
#include "plans/plan_edit_form.h"
#include "plans/plan_execution_section.h"
#include "plans/plan_look.h"
#include "plans/plan_viewer_pane.h"
#include "plans/plans_tab.h"
#include "plans/update_status_dialog.h"
#include "plans_state/plan_board.h"
#include "plans_state/plan_markdown.h"
#include "project_state/project_cubit.h"
#include "routes/project_store.h"
#include "shared/json.h"
#include "shared/observable.h"
#include "support/chat_fixture.h"
#include "support/test_env.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "ui/filter_chip.h"
#include "ui/filter_chip_row.h"
#include "ui/masonry_grid.h"
#include "ui/snack.h"
#include "ui/ws_ai_create_panel.h"
#include "widgets/image_gallery.h"
#include "widgets/markdown_body.h"
#include "widgets/sandbox_file_card.h"
#include "widgets/sandbox_inline_image.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <map>
#include <utility>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {

// Plans are made through fromJson, so the parser's defaults take part in the tests: an empty
// object gives the title "(untitled)", which a row of composePlanMarkdown relies on.
ProjectPlan planOf(const Json& json) {
    return ProjectPlan::fromJson(json);
}

// Builds the smallest plan the board can tell apart, with a title derived from the id: "a" becomes
// "Plan a". A priority or milestone that is not given leaves its key out of the JSON instead of
// writing null, so the plan parses like a record that lacks the field.
ProjectPlan plan(const QString& id, const QString& status, std::optional<QString> priority = std::nullopt,
                 std::optional<QString> milestone = std::nullopt) {
    Json j{{"projectPlanId", id.toStdString()},
           {"title", ("Plan " + id).toStdString()},
           {"status", status.toStdString()}};
    if (priority)
        j["priority"] = priority->toStdString();
    if (milestone)
        j["milestoneId"] = milestone->toStdString();
    return planOf(j);
}

// What the board's parts show, cards aside: it differs when the board's shape changes.
QStringList shapes(const std::vector<ProjectPlan>& plans) {
    // Asks PlanBoard directly, with no widget involved. That lets a test prove that its change of
    // plans really alters the board's shape before it judges how the tab coped with it; otherwise
    // a row could pass without testing anything.
    QStringList out;
    for (const PlanBoardPart& part : PlanBoard::layout(plans))
        out << part.key + QLatin1Char('=') + part.shape();
    return out;
}

// Writes each card as "number:id", so "2:p1" says that p1 is the second plan on the board. One
// comparison then covers which cards exist, their order and their numbering. It reads the list
// afresh on each call, which suits QTRY_COMPARE, as that evaluates its expression again while it
// waits.
QStringList titles(const QList<PlanCard*>& cards) {
    QStringList out;
    for (PlanCard* c : cards)
        out << QStringLiteral("%1:%2").arg(c->number()).arg(c->plan().projectPlanId);
    return out;
}

// Finds a dialog by object name and only while it is visible, so one that was closed but not yet
// deleted does not count. Tests use that both ways: they wait for a result when a dialog should
// open, and for null when it should have gone.
QDialog* openDialog(const QString& name = QStringLiteral("planDialog")) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->objectName() == name)
            return d;
    // The first pass sees windows only. A dialog shown as a child inside another widget is not a
    // top-level widget, so a second pass goes through every widget; windows come first and win if
    // both would match.
    for (QWidget* w : QApplication::allWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->objectName() == name)
            return d;
    return nullptr;
}

// Answers a confirmation by pressing its button, as a user would. The function has to stay void,
// because the QTest macros leave it with a plain return. It waits for the dialog first, so a
// caller may use it straight after the click that asks for one.
void answer(bool yes, const QString& name = QStringLiteral("planDialog")) {
    QTRY_VERIFY(openDialog(name));
    QDialog* d = openDialog(name);
    // The two button names are shared by the dialogs answered through this helper:
    // updateStatusDialog is confirmed with planDialogYes as well. A dialog with other button
    // names, such as discardPlanEdits with its confirmYes, cannot be answered here.
    auto* button =
        d->findChild<QPushButton*>(yes ? QStringLiteral("planDialogYes") : QStringLiteral("planDialogNo"));
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
}

// A signed-in project "p1" on the stand-in, open in a project holder.
struct ProjectFixture {
    TestEnv env;
    ProjectStore& store;
    // The constructor sets this up with a comma expression, so the token is on the backend before
    // the cubit is constructed with it. Splitting the two could let the cubit start out signed
    // out.
    ProjectCubit projects;
    ProjectFixture()
        : store(ProjectStore::of(env.standin())), projects((env.backend().setToken("tok"), env.backend())) {
        store.addProject(QStringLiteral("Atlas"), QStringLiteral("p1"));
    }
    // Stores a plan on the backend's side and returns the id the store gave it. The record is
    // changed in place through the reference, so status and objectives are there before any
    // request reads it. Call it before open(), which is what brings the stored plans into the
    // cubit.
    QString addPlan(const QString& title, const QString& status) {
        Json& p = store.addPlan(QStringLiteral("p1"), title);
        p["status"] = status.toStdString();
        p["objectives"] = Json::array({"Set up CI"});
        return QString::fromStdString(p["projectPlanId"].get<std::string>());
    }
    // Blocks until the selection has finished. detail() and planById() may be used only after
    // this, as they read the loaded state.
    void open() { await(projects.selectProject(QStringLiteral("p1"))); }
    // std::get throws when the variant holds another state, so calling this before open(), or
    // after the project failed to load, ends the test with an exception instead of giving an empty
    // project.
    const ProjectDetailLoaded& detail() const { return std::get<ProjectDetailLoaded>(projects.state()); }
    // Searches the cubit's current plans, so each call sees the latest refresh and returns a copy.
    // An unknown id gives nullopt, which viewerRoad uses to prove a deletion; dereference the
    // result directly only where the plan is known to be loaded.
    std::optional<ProjectPlan> planById(const QString& id) const {
        for (const ProjectPlan& p : detail().plans)
            if (p.projectPlanId == id)
                return p;
        return std::nullopt;
    }
};

} // namespace

// QTest calls the private slots in the order they are declared, and a slot whose name ends in
// _data supplies the rows for the slot named before that suffix. A QFETCH name and type must match
// the column added there. Because this Q_OBJECT class sits in a .cpp file, its generated .moc has
// to be included after the class, at the end of the file.
class TstPlans : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanPlanList_data() {
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("quotes, brackets, placeholders")
            << QStringList{"  \"Set up CI\"  ", "[Write tests]", "TODO", "N/A"}
            << QStringList{"Set up CI", "Write tests"};
        QTest::newRow("only placeholders")
            << QStringList{"none", "[]", "\"\"", "[ ]", "-", "nil", "null", "na", "[none]"} << QStringList{};
        // A placeholder must match the whole item, regardless of case. "No Dependencies" is
        // dropped, but "No dependencies yet" says something more and stays as written.
        QTest::newRow("no dependencies in any case, but not a longer text")
            << QStringList{"No Dependencies", "No dependencies yet"} << QStringList{"No dependencies yet"};
        // Only the outer pair goes. "[a, b]" becomes the single item "a, b" and is not split at
        // its comma; the doubled quote in the middle and the apostrophe in "don't" are left alone;
        // an item of blanks vanishes.
        QTest::newRow("a bracketed list stays one item, quotes inside stay")
            << QStringList{"[a, b]", "'it''s'", "  ", "don't"} << QStringList{"a, b", "it''s", "don't"};
        QTest::newRow("brackets, then quotes")
            << QStringList{"[\"todo\"]", "[ 'Ship it' ]"} << QStringList{"Ship it"};
    }
    void cleanPlanList() {
        QFETCH(QStringList, items);
        QFETCH(QStringList, expected);
        QCOMPARE(PlanMarkdown::_cleanPlanList(items), expected);
    }

    void composePlanMarkdown_data() {
        QTest::addColumn<QByteArray>("plan");
        QTest::addColumn<QString>("expected");
        QTest::newRow("title only") << QByteArray("{\"title\":\"  Ship it \"}")
                                    << QStringLiteral("## Ship it");
        // An empty title gives no heading, and all list items clean up to nothing, so their
        // sections go too. With no section left the text falls back to one italic line instead of
        // being empty.
        QTest::newRow("nothing worth showing")
            << QByteArray(
                   "{\"title\":\"\",\"objectives\":[\"none\",\"[]\",\"\\\"\\\"\"],\"dependsOn\":[\"N/A\"]}")
            << QStringLiteral("_No details yet._");
        // Not the same as the row above: there the title is present but empty and is left out,
        // here the key is missing, the parser fills in its default and a heading appears.
        QTest::newRow("missing title is the record's default")
            << QByteArray("{}") << QStringLiteral("## (untitled)");
        QTest::newRow("every section, in a fixed order whatever the key order")
            << QByteArray("{\"dependsOn\":[\"Auth plan\"],\"acceptanceCriteria\":[\"Green build\"],"
                          "\"definitionOfDone\":\" Deployed \",\"files\":[\"src/a.cpp\",\"TODO\"],"
                          "\"objectives\":[\" \\\"Set up CI\\\" \",\"[Write tests]\",\"TODO\",\"N/A\"],"
                          "\"description\":\" Why we do it \",\"title\":\"CI\"}")
            << QStringLiteral("## CI\n\nWhy we do it\n\n### Steps\n\n1. Set up CI\n2. Write tests\n\n"
                              "### Files\n\n- `src/a.cpp`\n\n### Definition of Done\n\nDeployed\n\n"
                              "### Acceptance criteria\n\n- Green build\n\n### Builds on\n\n- Auth plan");
        QTest::newRow("blank description and done are left out")
            << QByteArray("{\"title\":\"T\",\"description\":\"   "
                          "\",\"definitionOfDone\":\"\",\"dependsOn\":[\"No dependencies\"]}")
            << QStringLiteral("## T");
    }
    void composePlanMarkdown() {
        QFETCH(QByteArray, plan);
        QFETCH(QString, expected);
        QCOMPARE(PlanMarkdown::composePlanMarkdown(planOf(json::parse(plan))), expected);
    }

    void columns_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        // The rows agree with one column for each full 280 pixels, and at least one: 559 holds
        // one, 560 holds two, 839 still two and 840 three. The pairs on both sides of a limit
        // catch an error of one pixel.
        QTest::newRow("narrow") << 200 << 1;
        QTest::newRow("559") << 559 << 1;
        QTest::newRow("560") << 560 << 2;
        QTest::newRow("839") << 839 << 2;
        QTest::newRow("840") << 840 << 3;
    }
    void columns() {
        QFETCH(int, width);
        QFETCH(int, columns);
        QCOMPARE(PlansTab::columnsFor(width), columns);
    }

    // Proposals first, then plans by rank; numbers run on across sections; dead plans are
    // folded and carry none; masonry fills columns left to right.
    void flatBoard() {
        // Ten plans mix three proposals, four live plans and three dead ones. Priorities come in
        // both cases ("HIGH", "high") and are missing on some plans, so the order below depends on
        // rank regardless of case, with ties kept in the order given here.
        std::vector<ProjectPlan> plans{
            plan("a", "draft", "LOW"), plan("p1", "ai-proposed"),         plan("b", "active"),
            plan("x", "archived"),     plan("p2", "ai-proposed", "HIGH"), plan("c", "completed", "high"),
            plan("p3", "ai-proposed"), plan("d", "needs_review"),         plan("y", "parked"),
            plan("z", "archived")};
        PlansTab tab(PlansTab::Inputs{});
        tab.resize(900, 1400);
        tab.show();
        tab.setData(plans, {}, std::nullopt);
        QCOMPARE(tab.sections(), (QStringList{"Board Proposals", "Plans"}));
        // p2 leads the proposals because it is HIGH; p1 and p3 have no priority and keep their
        // order. The second section goes on at 4 rather than starting again: c is high, then a, b
        // and d. x, y and z are missing because folded plans take no number.
        QTRY_COMPARE(titles(tab.cards()), (QStringList{"1:p2", "2:p1", "3:p3", "4:c", "5:a", "6:b", "7:d"}));
        QCOMPARE(tab.foldSummaries(), QStringList{QStringLiteral("🗄️ 2 archived · 🅿️ 1 parked")});
        // Opened, each folded plan carries its raw status.
        QTest::mouseClick(tab.findChild<QWidget*>(QStringLiteral("deadPlansHeader")), Qt::LeftButton);
        // The statuses are listed in the plans' own order x, y, z, so archived, parked, archived.
        // The summary line above groups them instead, with two archived counted together.
        QStringList folded;
        for (QLabel* chip : tab.findChildren<QLabel*>(QStringLiteral("deadPlanStatus")))
            folded << chip->text();
        QCOMPARE(folded, (QStringList{"archived", "parked", "archived"}));
        // The filter row lists "all" and the statuses in order of first appearance.
        QCOMPARE(tab.filterRow()->chipCount(), 8);
        // Chip 0 is "all", followed by draft, ai-proposed, active, archived, completed,
        // needs_review and parked: seven statuses and so eight chips. needs_review lands at 6 and
        // ai-proposed at 2. Folded statuses get a chip as well.
        QCOMPARE(tab.filterRow()->chip(6)->text(), QStringLiteral("#needs_review"));
        QCOMPARE(tab.filterRow()->chip(2)->text(), QStringLiteral("✨ ai-proposed"));

        // Seven plans in three columns: 1, 4, 7 | 2, 5 | 3, 6.
        std::vector<ProjectPlan> seven;
        // Plans of the same status and with titles of the same length keep the cards alike, so the
        // column each one lands in is down to its position and not to its height.
        for (int i = 1; i <= 7; ++i)
            seven.push_back(plan(QString::number(i), "draft"));
        tab.setData(seven, {}, std::nullopt);
        // With plain plans only there is nothing to set apart, so the board shows no section
        // heading at all; the "Plans" heading seen before came with the proposals.
        QCOMPARE(tab.sections(), QStringList{});
        MasonryGrid* grid = tab.grids().front();
        // The column count follows the width the grid is given in layout, so it is awaited before
        // the columns are read. At 900 pixels the tab has room for three.
        QTRY_COMPARE(grid->columnCount(), 3);
        QList<int> columns;
        for (int i = 0; i < 7; ++i)
            columns << grid->columnOf(i);
        QCOMPARE(columns, (QList<int>{0, 1, 2, 0, 1, 2, 0}));
    }

    // A refresh that changes, adds or removes one plan of a long board touches that plan's card
    // only: every other card on screen is the same widget, and the board stays where it was
    // scrolled to. Cards far from the view are not built at all.
    void refreshInPlace_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("one changed") << "changed";
        QTest::newRow("one added") << "added";
        QTest::newRow("one removed") << "removed";
        QTest::newRow("nothing changed") << "none";
    }
    void refreshInPlace() {
        QFETCH(QString, change);
        std::vector<ProjectPlan> plans;
        // The ids are padded to three digits, p000 to p299. The plans share one status and have no
        // priority, so the board keeps them in this order and a card's number is its index plus
        // one, which the last loop depends on.
        for (int i = 0; i < 300; ++i)
            plans.push_back(plan(QStringLiteral("p%1").arg(i, 3, 10, QLatin1Char('0')), "draft"));
        PlansTab tab(PlansTab::Inputs{});
        tab.resize(900, 700);
        tab.show();
        tab.setData(plans, {}, std::nullopt);
        QScrollBar* bar = tab.boardScroll()->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 2000);
        // Proves that the board is virtual: of 300 plans fewer than 60 have a card. Without this
        // the check that cards keep their widgets would say nothing about cards being built and
        // dropped.
        QVERIFY(tab.cards().size() < 60);
        bar->setValue(bar->maximum() / 2);
        // Waits until the cards around the new position are built and those at the top are gone; a
        // first number above 1 shows that the list no longer starts at the head of the board.
        QTRY_VERIFY(!tab.cards().isEmpty() && tab.cards().front()->number() > 1);
        // Cards measured as they come into view settle the heights around them first.
        QTRY_VERIFY([&] {
            // Compares the position before and after one round of events; QTRY_VERIFY repeats this
            // until a round leaves the bar alone. Reading the position sooner would blame the
            // refresh for a shift that belongs to the scroll.
            const int at = bar->value();
            QCoreApplication::processEvents();
            return bar->value() == at;
        }());
        const int scrolled = bar->value();
        // QPointer turns null when its card is deleted. A card that was thrown away and rebuilt
        // therefore cannot pass as the old one, even if the new widget were given the same
        // address.
        std::map<QString, QPointer<PlanCard>> before;
        for (PlanCard* card : tab.cards())
            before[card->plan().projectPlanId] = card;
        QVERIFY(before.size() >= 6);
        // The plan touched is one on screen.
        const QString touched = tab.cards().at(2)->plan().projectPlanId;
        // The iterator is valid for one change only. Inserting into or erasing from the vector
        // invalidates it, so nothing after the branches below may use it. The new plan goes in
        // just before the touched one, which shifts the number of every later plan by one.
        auto it = std::find_if(plans.begin(), plans.end(),
                               [&](const ProjectPlan& p) { return p.projectPlanId == touched; });
        if (change == QLatin1String("changed"))
            it->title = QStringLiteral("Renamed");
        else if (change == QLatin1String("added"))
            plans.insert(it, plan(QStringLiteral("new"), "draft"));
        else if (change == QLatin1String("removed"))
            plans.erase(it);
        tab.setData(plans, {}, std::nullopt);
        // Checked at once, with no waiting: the refresh must leave the position alone from the
        // start, not jump away and come back later.
        QCOMPARE(bar->value(), scrolled);
        int kept = 0;
        for (PlanCard* card : tab.cards()) {
            const QString id = card->plan().projectPlanId;
            auto was = before.find(id);
            if (id == touched && change == QLatin1String("changed")) {
                QCOMPARE(card->plan().title, QStringLiteral("Renamed"));
                // The changed plan is the exception: its card is expected to be a new widget with
                // the new title. If the old card is already deleted its pointer reads null, which
                // also differs from the new card.
                QVERIFY(was == before.end() || was->second != card);
            } else if (was != before.end()) {
                QCOMPARE(was->second.data(), card);
                ++kept;
            }
        }
        // Leaves room for three cards. The changed plan's card is not counted as kept, a removed
        // plan has no card any more, and an inserted or removed card can move others across the
        // edge of the built range.
        QVERIFY(kept >= int(before.size()) - 3);
        // Numbers follow the new order.
        for (PlanCard* card : tab.cards()) {
            // Kept cards have to be renumbered even though their widgets were not rebuilt. After
            // an insert before p100, for example, the card of p100 must go from 101 to 102.
            const auto at = std::find_if(plans.begin(), plans.end(), [&](const ProjectPlan& p) {
                return p.projectPlanId == card->plan().projectPlanId;
            });
            QCOMPARE(card->number(), int(at - plans.begin()) + 1);
        }
    }

    // A refresh that changes the board's shape (a milestone or section comes or goes, plans move
    // into or out of a fold) changes it in place: the board then reads as one built afresh from
    // the same plans, while the cards of the plans that stayed are the same widgets, the view
    // stays where it was scrolled, an open fold stays open and the focus stays where it was.
    void refreshShapeInPlace_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("plan archived") << "archived";
        QTest::newRow("new milestone at the top") << "milestone";
        QTest::newRow("last proposal approved") << "approved";
        QTest::newRow("five changed") << "five";
        QTest::newRow("dead plan replaced") << "replaced";
        QTest::newRow("every milestone gone") << "flat";
    }
    void refreshShapeInPlace() {
        QFETCH(QString, change);
        // Drafts, one proposal, plans in three milestones, archived and parked plans.
        std::vector<ProjectPlan> plans;
        // The index decides everything, so each case can be worked out by hand. Plan 6 is the only
        // proposal; 7, 17, 27 and so on are archived, and 9, 19, 29 and so on parked. Every fourth
        // plan from 1 on has a milestone: 9 is parked in m0 and 17 is archived in m2, so
        // milestones hold dead plans of their own, while 7 is dead with no milestone.
        for (int i = 0; i < 120; ++i) {
            const QString id = QStringLiteral("p%1").arg(i, 3, 10, QLatin1Char('0'));
            const char* status = i == 6        ? "ai-proposed"
                                 : i % 10 == 7 ? "archived"
                                 : i % 10 == 9 ? "parked"
                                               : "draft";
            std::optional<QString> milestone;
            if (i % 4 == 1)
                milestone = QStringLiteral("m%1").arg(i % 3);
            plans.push_back(plan(id, status, std::nullopt, milestone));
        }
        PlansTab tab(PlansTab::Inputs{});
        tab.resize(900, 700);
        tab.show();
        // Keyboard focus is given only in an active window, so the focus checks below mean nothing
        // until the window is active. This is why the test waits for activation and not just for
        // the window to show.
        tab.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&tab));
        tab.setData(plans, {}, std::nullopt);
        QScrollBar* bar = tab.boardScroll()->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 1500);
        bar->setValue(700);
        QTRY_VERIFY(tab.cards().size() >= 6);
        QTRY_VERIFY([&] {
            const int at = bar->value();
            QCoreApplication::processEvents();
            return bar->value() == at;
        }());
        // The loose fold is opened and a card's button on screen holds the focus.
        auto* fold = tab.partWidget(QStringLiteral("fold:"));
        QVERIFY(fold);
        QTest::mouseClick(fold->findChild<QWidget*>(QStringLiteral("deadPlansHeader")), Qt::LeftButton);
        // The titles of dead plans stand for an open fold here. The same labels are looked for at
        // the end, to show that the refresh did not close it.
        QTRY_VERIFY(!fold->findChildren<QLabel*>(QStringLiteral("deadPlanTitle")).isEmpty());
        QWidget* view = tab.boardScroll()->viewport();
        // Held weakly, because the refresh may delete the button. A null pointer later means that
        // its card was not kept, and the test can say so instead of touching a deleted widget.
        QPointer<QPushButton> focused;
        QString focusedPlan;
        for (PlanCard* card : tab.cards()) {
            auto* ask = card->findChild<QPushButton*>(QStringLiteral("askCodeAgent"));
            // Being visible to Qt is not enough: a card built ahead counts as visible while it
            // lies outside the viewport. Mapping the button's centre into the viewport picks one
            // the user can really see, so that giving it the focus does not scroll the board.
            if (ask && ask->isVisible() && view->rect().contains(ask->mapTo(view, ask->rect().center()))) {
                focused = ask;
                focusedPlan = card->plan().projectPlanId;
                break;
            }
        }
        QVERIFY(focused);
        focused->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), focused.data());
        std::map<QString, QPointer<PlanCard>> before;
        for (PlanCard* card : tab.cards())
            before[card->plan().projectPlanId] = card;
        const QStringList shapeBefore = shapes(plans);
        const int scrolled = bar->value();

        QSet<QString> touched;
        // Uses the index as the plan's number, which holds because the only row that inserts a
        // plan does not call it. The ids it collects are left out of the check for unchanged
        // widgets, since their cards may move or vanish.
        auto set = [&](int i, const char* status) {
            plans[size_t(i)].status = QString::fromLatin1(status);
            touched << plans[size_t(i)].projectPlanId;
        };
        // Each row moves plans between parts. Plan 2 is a loose draft that drops into the loose
        // fold. Plan 6 is the only proposal, so approving it ends the proposals section. In
        // "five", plan 0 becomes the proposal as 6 stops being one, 3 enters the loose fold as 7
        // leaves it, and 9 turns from parked to archived inside the fold of milestone m0.
        if (change == QLatin1String("archived")) {
            set(2, "archived");
        } else if (change == QLatin1String("milestone")) {
            plans.insert(plans.begin(),
                         plan(QStringLiteral("new"), "draft", std::nullopt, QStringLiteral("m9")));
        } else if (change == QLatin1String("approved")) {
            set(6, "draft");
        } else if (change == QLatin1String("five")) {
            set(0, "ai-proposed");
            set(3, "parked");
            set(7, "draft");
            set(9, "archived");
            set(6, "completed");
        } else if (change == QLatin1String("replaced")) {
            // Swaps one folded plan for another with the same status and title, so the fold's
            // summary reads the same and only the id differs. The test expects the shape to change
            // even so, which keeps a fold from going on showing a plan that is gone.
            plans[7].projectPlanId = QStringLiteral("p007b");
            touched << QStringLiteral("p007");
        } else {
            // Puts every plan into the loose group. The three milestones and their grids
            // disappear, so cards change grid and are not expected to stay the same widgets; the
            // checks below treat this row apart for that reason.
            for (ProjectPlan& p : plans)
                p.milestoneId.reset();
        }
        tab.setData(plans, {}, std::nullopt);
        QVERIFY(shapes(plans) != shapeBefore);
        QCOMPARE(bar->value(), scrolled);

        // It reads as the board built afresh, part for part and in order on screen.
        PlansTab fresh(PlansTab::Inputs{});
        // This tab is never shown, so it serves as a model for structure only: part keys,
        // headings, fold summaries and grid counts are compared, while cards on screen are checked
        // in the refreshed tab alone.
        fresh.resize(900, 700);
        fresh.setData(plans, {}, std::nullopt);
        QCOMPARE(tab.partKeys(), fresh.partKeys());
        QCOMPARE(tab.sections(), fresh.sections());
        QCOMPARE(tab.foldSummaries(), fresh.foldSummaries());
        QCOMPARE(tab.grids().size(), fresh.grids().size());
        for (int g = 0; g < tab.grids().size(); ++g)
            QCOMPARE(tab.grids().at(g)->count(), fresh.grids().at(g)->count());
        // Layout changes are normally applied by a later event. Activating the layout now gives
        // the parts their final places, so the y values read below belong to the new board and not
        // the old one.
        tab.boardScroll()->widget()->layout()->activate();
        int top = -1;
        for (const QString& key : tab.partKeys()) {
            QWidget* part = tab.partWidget(key);
            // Keys in the right order do not prove that the widgets were moved into it. Each part
            // has to lie strictly lower than the one before, starting from -1 so that a first part
            // at 0 passes.
            QVERIFY2(part->isVisible() && part->y() > top, qPrintable(key));
            top = part->y();
        }

        // What stayed is the same: cards, the open fold, the focus.
        int kept = 0;
        for (PlanCard* card : tab.cards()) {
            const QString id = card->plan().projectPlanId;
            auto was = before.find(id);
            // Cards first seen after the refresh have nothing to compare with, and touched plans
            // may have left their grid. What remains has to be the same widget as before.
            if (was == before.end() || touched.contains(id) || change == QLatin1String("flat"))
                continue;
            QCOMPARE(was->second.data(), card);
            ++kept;
        }
        if (change != QLatin1String("flat")) {
            // Half is enough because a part inserted or removed further up moves other cards into
            // the built range. The count also keeps the loop above from passing when it compared
            // nothing.
            QVERIFY(kept >= int(before.size()) / 2);
            // Guards the test itself: if the focused card belonged to a plan that was changed,
            // losing the focus would be no surprise and the two checks after this would prove
            // nothing.
            QVERIFY(!touched.contains(focusedPlan));
            QVERIFY(focused);
            QCOMPARE(QApplication::focusWidget(), focused.data());
        } else {
            // The focused card went with its grid: the focus stays on the board, which did not
            // scroll to the next card in line.
            QCOMPARE(QApplication::focusWidget(), tab.boardScroll());
        }
        auto* open = tab.partWidget(QStringLiteral("fold:"));
        QVERIFY(open);
        // The fold kept its identity as a part, so its open state came through the refresh. This
        // holds for the flat row too, where it takes in the dead plans of the former milestones.
        QVERIFY(!open->findChildren<QLabel*>(QStringLiteral("deadPlanTitle")).isEmpty());
    }

    // Between scrolls the board builds the cards a page away in idle time: a page scroll either
    // way shows only cards that were built before it.
    void pageScrollFindsCardsBuilt_data() {
        QTest::addColumn<int>("pages");
        QTest::newRow("page down") << 1;
        QTest::newRow("page up") << -1;
    }
    void pageScrollFindsCardsBuilt() {
        QFETCH(int, pages);
        // Enough plans that a page either way from the middle stays within the board, so the
        // scroll is not cut short at an end.
        std::vector<ProjectPlan> plans;
        for (int i = 0; i < 300; ++i)
            plans.push_back(plan(QStringLiteral("p%1").arg(i, 3, 10, QLatin1Char('0')), "draft"));
        PlansTab tab(PlansTab::Inputs{});
        tab.resize(900, 700);
        tab.show();
        tab.setData(plans, {}, std::nullopt);
        QScrollBar* bar = tab.boardScroll()->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 2000);
        bar->setValue(bar->maximum() / 2);
        // Idle-time building has finished when no grid reports that it is still building ahead.
        // The list of grids is fetched on each call, as a flat board of drafts has one but the
        // test need not rely on it.
        auto settled = [&] {
            const QList<MasonryGrid*> grids = tab.grids();
            return std::none_of(grids.begin(), grids.end(),
                                [](MasonryGrid* g) { return g->isBuildingAhead(); });
        };
        QTRY_VERIFY(settled());
        // Records the cards that exist before the scroll. The loop below compares against this set
        // right after moving the bar, with no event processing in between, so a card that is
        // missing from it was built by the scroll itself.
        QSet<PlanCard*> built;
        for (PlanCard* card : tab.cards())
            built.insert(card);
        bar->setValue(bar->value() + pages * bar->pageStep());
        QWidget* view = tab.boardScroll()->viewport();
        int shown = 0;
        for (PlanCard* card : tab.cards()) {
            // Cards beyond the viewport are skipped: those may be built at any time. Only what the
            // user sees after the scroll must have been ready before it.
            if (!QRect(card->mapTo(view, QPoint(0, 0)), card->size()).intersects(view->rect()))
                continue;
            ++shown;
            QVERIFY2(built.contains(card), qPrintable(card->plan().projectPlanId));
        }
        // Without a minimum the loop could find no card in view and pass. At this width the board
        // has three columns, so six cards are two full rows.
        QVERIFY(shown >= 6);
        // The board goes on to build the page beyond, and keeps no card far from the view.
        QTRY_VERIFY(settled());
        // Building ahead must not pile up: after the second settling the cards of the page left
        // behind have to be dropped, so that the total stays below 80 of 300.
        QVERIFY(tab.cards().size() < 80);
    }

    void milestoneBoard() {
        // Covers each mix of group and status: a loose draft, proposal and dead plan, a milestone
        // with a draft and a proposal, and a milestone with dead plans only.
        std::vector<ProjectPlan> plans{plan("u1", "draft"),
                                       plan("m1a", "draft", "LOW", "m1"),
                                       plan("loose", "ai-proposed"),
                                       plan("m1p", "ai-proposed", "HIGH", "m1"),
                                       plan("m2x", "archived", std::nullopt, "m2"),
                                       plan("m2y", "superseded", std::nullopt, "m2"),
                                       plan("dead", "ceo_rejected")};
        PlansTab tab(PlansTab::Inputs{});
        tab.resize(900, 1400);
        tab.show();
        tab.setData(plans, {}, std::nullopt);
        // m2 gets a heading although both its plans are dead, and plans without a milestone end up
        // under "(Unassigned)". The loose proposal goes to the front; the proposal in m1 stays in
        // its milestone.
        QCOMPARE(tab.sections(),
                 (QStringList{"Board Proposals", "Milestone: m1", "Milestone: m2", "(Unassigned)"}));
        // Within m1 the HIGH proposal comes before the LOW draft, so it takes number 2. The
        // numbers run through proposals, milestones and the unassigned plans without a restart.
        QTRY_COMPARE(titles(tab.cards()), (QStringList{"1:loose", "2:m1p", "3:m1a", "4:u1"}));
        // There is one summary for each group with dead plans: first that of m2, then that of the
        // loose plans. Each lists its own statuses with their counts.
        QCOMPARE(tab.foldSummaries(), (QStringList{QStringLiteral("🗄️ 1 archived · 🔄 1 superseded"),
                                                   QStringLiteral("❌ 1 ceo_rejected")}));
        auto* archived = tab.findChild<QLabel*>(QStringLiteral("milestoneArchived"));
        QVERIFY(archived);
        // The figure beside the milestone covers dead plans of any kind: one archived and one
        // superseded give "2 archived", while the fold's summary keeps the two apart.
        QCOMPARE(archived->text(), QStringLiteral("2 archived"));
        // A proposal in a milestone keeps its decision bar there.
        QTRY_COMPARE(tab.cards().size(), 4);
        QVERIFY(tab.cards().at(1)->approvalBar());
        QVERIFY(!tab.cards().at(1)->hasFooter());

        // Filtering can leave the milestone form: only the filtered plans are looked at.
        tab.setFilter(QStringLiteral("draft"));
        // The draft filter leaves u1 and m1a, so m2 and the proposals section vanish. With
        // ai-proposed the plans left are loose and m1p, and nobody is unassigned any more, as a
        // loose proposal counts as a proposal.
        QCOMPARE(tab.sections(), (QStringList{"Milestone: m1", "(Unassigned)"}));
        tab.setFilter(QStringLiteral("ai-proposed"));
        QCOMPARE(tab.sections(), (QStringList{"Board Proposals", "Milestone: m1"}));
        // The filtered status vanishes: nothing is selected and the body is empty until "all".
        tab.setFilter(QStringLiteral("completed"));
        // No plan has the status "completed", which stands for a filter whose last plan went away
        // in a refresh. The filter is kept and not quietly reset, so the body is empty and no chip
        // looks chosen.
        tab.setData(plans, {}, std::nullopt);
        QVERIFY(tab.showsEmpty());
        for (int i = 0; i < tab.filterRow()->chipCount(); ++i)
            QVERIFY(!tab.filterRow()->chip(i)->isSelected());
        // Chip 0 is "all". Pressing it clears the filter to no value at all, which is different
        // from a filter on an empty status.
        QTest::mouseClick(tab.filterRow()->chip(0), Qt::LeftButton);
        QVERIFY(!tab.filter());
        QVERIFY(!tab.showsEmpty());
    }

    void banners() {
        ProjectFixture f;
        PlansTab::Inputs in;
        in.project.projectId = QStringLiteral("p1");
        in.projects = &f.projects;
        // Starts with a value the tab would not pass. Otherwise a click that calls back with no id
        // could not be told from a click that calls nothing.
        std::optional<QString> opened = QStringLiteral("none");
        in.openTaskMonitor = [&opened](std::optional<QString> id) { opened = id; };
        // The banner's start button is the one its maker makes.
        in.startAutopilot = [](QWidget* banner) -> QWidget* {
            // The banner is the parent of whatever the maker returns, so Qt deletes the button
            // with it. The object name lets the test find it again and check where it was put.
            auto* start = new QWidget(banner);
            start->setObjectName(QStringLiteral("madeStart"));
            return start;
        };
        PlansTab tab(in);
        tab.resize(800, 600);
        tab.show();
        QWidget* start = tab.findChild<QWidget*>(QStringLiteral("madeStart"));
        QVERIFY(start);
        QCOMPARE(start->parentWidget()->objectName(), QStringLiteral("plansAutopilotBanner"));
        ProjectPlan first = plan("a", "active");
        ProjectPlan second = plan("b", "active");
        second.linkedTaskPlanId = QStringLiteral("tp-b");
        // Plan a is active but not linked, while b is linked to tp-b. The banner still says that
        // the execution is starting, and a click passes no id: a linked second plan does not stand
        // in for the first.
        tab.setData({plan("d", "draft"), first, second}, {}, std::nullopt);
        QVERIFY(tab.showsAutopilotBanner());
        QCOMPARE(tab.executionBannerText(), QStringLiteral("Execution starting — waiting for task agent…"));
        QTest::mouseClick(tab.executionBanner(), Qt::LeftButton);
        QCOMPARE(opened, std::nullopt);
        first.linkedTaskPlanId = QStringLiteral("tp-a");
        AutopilotState running;
        running.status = QStringLiteral("running");
        // Now both plans are linked, and the click hands over tp-a, the first one's link, not
        // tp-b. The draft is gone and the autopilot is running, and the autopilot banner goes.
        tab.setData({first, second}, {}, running);
        QVERIFY(!tab.showsAutopilotBanner());
        QCOMPARE(tab.executionBannerText(),
                 QStringLiteral("Execution in progress — tap to open Task Monitor"));
        QTest::mouseClick(tab.executionBanner(), Qt::LeftButton);
        QCOMPARE(opened, std::optional<QString>(QStringLiteral("tp-a")));
        // Without an active plan there is no execution to report, so the banner's text is empty
        // even though the tab still has a plan.
        tab.setData({plan("d", "draft")}, {}, std::nullopt);
        QCOMPARE(tab.executionBannerText(), QString());

        PlansTab::Inputs home;
        // The tab treats this project id as a special case: the test expects no autopilot banner
        // for it, just the empty board.
        home.project.projectId = QStringLiteral("__default__");
        PlansTab defaultTab(home);
        defaultTab.setData({}, {}, std::nullopt);
        QVERIFY(!defaultTab.showsAutopilotBanner());
        QVERIFY(defaultTab.showsEmpty());
    }

    void card_data() {
        QTest::addColumn<QByteArray>("plan");
        QTest::addColumn<int>("logs");
        QTest::addColumn<QString>("more");
        QTest::addColumn<QString>("logChip");
        QTest::addColumn<bool>("footer");
        QTest::addColumn<int>("shows");
        QTest::addColumn<QString>("priority");
        using S = PlanExecutionSection::Shows;
        QTest::newRow("five objectives, one log, draft")
            << QByteArray("{\"status\":\"draft\",\"objectives\":[\"1\",\"2\",\"3\",\"4\",\"5\"],\"priority\":"
                          "\"high\"}")
            << 1 << ""
            << "1 log" << true << int(S::Ready) << "🔴 HIGH";
        // A card shows five objectives and counts the rest: six give "+1 more…", eight "+3 more…",
        // and exactly five give no such line. "urgent" is not a priority the badge knows, so the
        // badge stays hidden.
        QTest::newRow("six objectives, two logs")
            << QByteArray("{\"status\":\"completed\",\"objectives\":[\"1\",\"2\",\"3\",\"4\",\"5\",\"6\"],"
                          "\"priority\":\"urgent\"}")
            << 2 << "+1 more…"
            << "2 logs" << true << int(S::Nothing) << "";
        QTest::newRow("eight objectives") << QByteArray("{\"status\":\"ceo_approved\",\"objectives\":[\"1\","
                                                        "\"2\",\"3\",\"4\",\"5\",\"6\",\"7\",\"8\"]}")
                                          << 0 << "+3 more…"
                                          << "" << true << int(S::Nothing) << "";
        // Three logs, yet no log chip: the chip belongs to the footer, and a proposal has its
        // decision bar in place of the footer.
        QTest::newRow("proposal: bar, no footer")
            << QByteArray("{\"status\":\"ai-proposed\",\"priority\":\"low\"}") << 3 << ""
            << "" << false << int(S::Nothing) << "⚪ LOW";
        QTest::newRow("active, not linked") << QByteArray("{\"status\":\"active\"}") << 0 << ""
                                            << "" << true << int(S::Starting) << "";
        QTest::newRow("active, linked")
            << QByteArray("{\"status\":\"active\",\"linkedTaskPlanId\":\"t\"}") << 0 << ""
            << "" << true << int(S::Running) << "";
        // The link decides between two outcomes for the same status. ceo_approved with a linked
        // task plan shows as completed, while the row above with no link shows nothing.
        QTest::newRow("linked and done")
            << QByteArray("{\"status\":\"ceo_approved\",\"linkedTaskPlanId\":\"t\"}") << 0 << ""
            << "" << true << int(S::Completed) << "";
        QTest::newRow("linked and failed")
            << QByteArray(
                   "{\"status\":\"execution_failed\",\"linkedTaskPlanId\":\"t\",\"priority\":\"Medium\"}")
            << 0 << ""
            << "" << true << int(S::Failed) << "🟡 MEDIUM";
    }
    void card() {
        QFETCH(QByteArray, plan);
        QFETCH(int, logs);
        QFETCH(QString, more);
        QFETCH(QString, logChip);
        QFETCH(bool, footer);
        QFETCH(int, shows);
        QFETCH(QString, priority);
        PlanCard::Inputs in;
        in.plan = planOf(json::parse(plan));
        in.logCount = logs;
        in.number = 4;
        PlanCard card(in);
        card.resize(300, 500);
        // The expected count is worked out from the plan, so rows without objectives expect 0
        // lines and longer ones stop at 5.
        QCOMPARE(card.objectiveLines().size(), std::min<qsizetype>(5, in.plan.objectives.size()));
        QCOMPARE(card.moreLine(), more);
        QCOMPARE(card.logChip(), logChip);
        QCOMPARE(card.hasFooter(), footer);
        // Footer and decision bar exclude each other; one column is enough to check both.
        QCOMPARE(card.approvalBar() != nullptr, !footer);
        QCOMPARE(int(card.execution()->shows()), shows);
        auto* badge = card.findChild<PriorityBadge*>();
        // The priority badge exists on each card and is merely hidden when there is nothing to
        // show, so the test asks isShown() and not whether the widget was found.
        QCOMPARE(badge->isShown() ? badge->text() : QString(), priority);
        if (shows == int(PlanExecutionSection::Shows::Failed))
            QCOMPARE(card.execution()->findChild<QLabel*>(QStringLiteral("planExecutionTitle"))->text(),
                     QStringLiteral("Execution failed"));
        // At a board's width and a narrow one, the badges are whole, inside the card and clear of
        // the title and of each other (narrow, they go below the title).
        auto* status = card.findChild<PlanStatusBadge*>();
        card.show();
        for (const int width : {300, 200}) {
            card.resize(width, 500);
            // Applies the new width at once. The geometry of the badges would otherwise still be
            // that of the previous size when it is read.
            card.layout()->activate();
            const QRect body = card.body()->rect();
            QList<QWidget*> badges{status};
            if (badge->isShown())
                badges << badge;
            for (QWidget* shown : badges) {
                QCOMPARE(shown->size(), shown->sizeHint());
                QVERIFY2(body.contains(shown->geometry()), qPrintable(QString::number(width)));
                QVERIFY(!shown->geometry().intersects(card.titleRect()));
            }
            // When the priority badge is hidden an empty rectangle stands in for it. That
            // intersects nothing, so its old geometry cannot make the check fail.
            QVERIFY(!status->geometry().intersects(badge->isShown() ? badge->geometry() : QRect()));
        }
    }

    // A proposal's "AI Proposal" badge is never cut: on a card too narrow for the badge and both
    // buttons on one line, the buttons go to a line of their own under it, and the card grows by
    // that line.
    void proposalBadgeStaysWhole_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("oneLine");
        QTest::newRow("the viewer") << 600 << true;
        QTest::newRow("a column at 1280 pixels") << 320 << true;
        QTest::newRow("a column at 1600 pixels") << 250 << false;
        QTest::newRow("narrow") << 180 << false;
    }
    void proposalBadgeStaysWhole() {
        QFETCH(int, width);
        QFETCH(bool, oneLine);
        PlanCard::Inputs in;
        in.plan = planOf(json::parse(QByteArray(R"({"status":"ai-proposed","title":"Cache the routes"})")));
        in.number = 1;
        PlanCard card(in);
        card.show();
        // The height is asked for before the card is resized, as a grid would do it. The bar has
        // to choose one line or two from the width alone, and the height it reports has to match
        // what it then lays out.
        const int height = card.heightForWidth(width);
        card.resize(width, height);
        card.layout()->activate();
        PlanApprovalBar* bar = card.approvalBar();
        QVERIFY(bar);
        QLabel* badge = nullptr;
        for (QLabel* label : bar->findChildren<QLabel*>())
            if (label->text() == QLatin1String("AI Proposal"))
                badge = label;
        QVERIFY(badge);
        // Badge and buttons may sit in nested widgets, so their own geometry is relative to
        // different parents. Mapping them all into the bar makes the rectangles comparable.
        const auto inBar = [bar](const QWidget* w) { return QRect(w->mapTo(bar, QPoint(0, 0)), w->size()); };
        // The text's own advance is measured against the widget, because a label cut short still
        // reports its full text. The message gives both numbers, as the result depends on the
        // font.
        QVERIFY2(badge->width() >= badge->fontMetrics().horizontalAdvance(badge->text()),
                 qPrintable(QStringLiteral("%1 < %2")
                                .arg(badge->width())
                                .arg(badge->fontMetrics().horizontalAdvance(badge->text()))));
        const QRect within = bar->rect();
        QVERIFY(within.contains(inBar(badge)));
        for (const QPushButton* b : {bar->rejectButton(), bar->approveButton()}) {
            QVERIFY2(within.contains(inBar(b)), qPrintable(b->text()));
            QCOMPARE(b->size(), b->sizeHint());
            QVERIFY(!inBar(b).intersects(inBar(badge)));
        }
        QVERIFY(
            QRect(QPoint(0, 0), card.size()).contains(QRect(bar->mapTo(&card, QPoint(0, 0)), bar->size())));
        // The buttons count as on the badge's line when the approve button starts above the
        // badge's lower edge. In two lines its top lies at or below that edge.
        const bool sameLine = inBar(bar->approveButton()).top() < inBar(badge).bottom();
        QCOMPARE(sameLine, oneLine);
        // At 600 pixels the bar fits on one line, so that height is the measure: a card with the
        // extra line of buttons has to be taller.
        if (!oneLine)
            QVERIFY(height > card.heightForWidth(600));
    }

    // The card opens its plan from its upper part and from the footer's open mark alike.
    void cardOpensFrom_data() {
        QTest::addColumn<QString>("where");
        QTest::newRow("upper part") << "body";
        QTest::newRow("open mark") << "expand";
    }
    void cardOpensFrom() {
        QFETCH(QString, where);
        PlanCard::Inputs in;
        in.plan = plan("a", "draft");
        in.logCount = 2;
        in.number = 1;
        QStringList opened;
        in.onOpen = [&opened](const ProjectPlan& p) { opened << p.projectPlanId; };
        PlanCard card(in);
        // The card gets the height it asks for at 300 pixels, so the footer with its open mark
        // lies inside the card and can be hit.
        card.resize(300, card.heightForWidth(300));
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        QWidget* target = where == QLatin1String("body") ? card.body() : card.expandMark();
        QVERIFY(target && target->isVisible() && !target->size().isEmpty());
        if (where == QLatin1String("expand")) // nothing lies over the mark
            QCOMPARE(card.childAt(target->mapTo(&card, target->rect().center())), target);
        QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
        // Exactly one entry: the click must reach the callback once, not once for the mark and
        // again for the card beneath it.
        QCOMPARE(opened, QStringList{"a"});
    }

    // A card lays its texts out once for the width it is shown at: measuring it, placing it and
    // painting it again all read that one layout; another width lays them out once more.
    void cardLaysOutOnce_data() {
        QTest::addColumn<QByteArray>("plan");
        QTest::newRow("draft, long description, more objectives") << QByteArray(
            "{\"status\":\"draft\",\"priority\":\"high\",\"title\":\"Move the staging servers to "
            "the new region and keep the old fleet warm for a week\",\"description\":\"Cut over "
            "the staging fleet. Keep the old one warm for a week, then retire it. Copy the data "
            "first, switch the names, watch the errors, and write down what went wrong so that "
            "the next region goes faster than this one did.\",\"objectives\":[\"Provision the "
            "new hosts in the region that is closest to the users\",\"2\",\"3\",\"4\",\"5\","
            "\"6\"]}");
        QTest::newRow("completed") << QByteArray(
            "{\"status\":\"completed\",\"title\":\"Done\",\"objectives\":[\"one\",\"two\"]}");
        QTest::newRow("proposal") << QByteArray("{\"status\":\"ai-proposed\",\"title\":\"Idea\"}");
    }
    void cardLaysOutOnce() {
        QFETCH(QByteArray, plan);
        PlanCard::Inputs in;
        in.plan = planOf(json::parse(plan));
        in.number = 12;
        in.logCount = 2;
        PlanCard card(in);
        // Measuring comes first and does the one layout. Resizing, showing and two full paints
        // follow at the same width and must reuse it; grab() paints at once, so no paint is left
        // pending when the counter is read.
        const int height = card.heightForWidth(280);
        card.resize(280, height);
        card.show();
        card.grab();
        card.update();
        card.grab();
        QCOMPARE(card.textLayouts(), 1);
        QCOMPARE(card.heightForWidth(280), height);
        // The description is cut to its lines and the shown objectives fit their row.
        for (const QString& line : card.objectiveLines())
            QVERIFY(card.fontMetrics().horizontalAdvance(line) < 280);
        // The new width costs one more layout, shared by heightForWidth and the paint, which takes
        // the count from 1 to 2.
        card.resize(360, card.heightForWidth(360));
        card.grab();
        QCOMPARE(card.textLayouts(), 2);
        // A wider card needs no more lines than a narrow one, so it cannot be taller. The call
        // also shows that the height for 360 follows the new layout and is not left over from 280.
        QVERIFY(card.heightForWidth(360) <= height);
    }

    // The board's chips, the card's badge and the editors name a status with the texts the
    // screens give it; any status without a text of its own shows as the backend spells it.
    void statusTexts_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("chip");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("editor");
        // The three columns are separate texts and cannot be derived from each other: completed is
        // "Done" on the badge but "Completed" in the editor, and a proposal has a badge text of
        // its own while the editor shows the raw status.
        QTest::newRow("draft") << "draft"
                               << "📝 draft"
                               << "Draft"
                               << "📝 Draft";
        QTest::newRow("active") << "active"
                                << "▶️ active"
                                << "Active"
                                << "▶️  Active";
        QTest::newRow("completed") << "completed"
                                   << "✅ completed"
                                   << "Done"
                                   << "✅ Completed";
        QTest::newRow("archived") << "archived"
                                  << "🗄️ archived"
                                  << "Archived"
                                  << "🗄️  Archived";
        QTest::newRow("proposed") << "ai-proposed"
                                  << "✨ ai-proposed"
                                  << "✨ Proposed"
                                  << "ai-proposed";
        QTest::newRow("failed") << "execution_failed"
                                << "⚠️ execution_failed"
                                << "execution_failed"
                                << "execution_failed";
        QTest::newRow("approved") << "ceo_approved"
                                  << "👍 ceo_approved"
                                  << "ceo_approved"
                                  << "ceo_approved";
        QTest::newRow("parked") << "parked"
                                << "🅿️ parked"
                                << "parked"
                                << "parked";
        QTest::newRow("unknown") << "needs_review"
                                 << "#needs_review"
                                 << "needs_review"
                                 << "needs_review";
        QTest::newRow("shouting") << "ON_HOLD--later"
                                  << "#ON_HOLD--later"
                                  << "ON_HOLD--later"
                                  << "ON_HOLD--later";
    }
    void statusTexts() {
        QFETCH(QString, status);
        QFETCH(QString, chip);
        QFETCH(QString, badge);
        QFETCH(QString, editor);
        QCOMPARE(PlanLook::chipLabel(status), chip);
        QCOMPARE(PlanStatusBadge::textFor(status), badge);
        QCOMPARE(PlanLook::statusLabel(status), editor);
        // The board's own chip and the card's badge read the same.
        PlansTab tab(PlansTab::Inputs{});
        tab.resize(900, 700);
        tab.show();
        // One plan gives two chips, "all" at 0 and its status at 1. This checks that the widgets
        // really use the functions tested above.
        tab.setData({plan("a", status)}, {}, std::nullopt);
        QCOMPARE(tab.filterRow()->chip(1)->text(), chip);
        if (plan("a", status).isDeadState()) // folded away: no card
            return;
        QTRY_COMPARE(tab.cards().size(), 1);
        auto* shown = tab.cards().front()->findChild<PlanStatusBadge*>();
        QVERIFY(shown);
        QCOMPARE(shown->text(), badge);
    }

    void badgesAndChip() {
        QCOMPARE(PlanStatusBadge::textFor("completed"), QStringLiteral("Done"));
        QCOMPARE(PlanStatusBadge::textFor("ai-proposed"), QStringLiteral("✨ Proposed"));
        const QString forty(40, QLatin1Char('x'));
        // The limit is 40 characters: exactly 40 pass unchanged, while 41 are cut to the first 40
        // plus an ellipsis.
        QCOMPARE(PlanCard::dragChipText(forty), forty);
        QCOMPARE(PlanCard::dragChipText(forty + "y"), forty + QStringLiteral("…"));
        QCOMPARE(PlanLook::statusLabel("active"), QStringLiteral("▶️  Active"));
        QCOMPARE(PlanLook::statusLabel("archived"), QStringLiteral("🗄️  Archived"));
        QCOMPARE(PlanLook::statusLabel("draft"), QStringLiteral("📝 Draft"));
    }

    // "Ask code-agent" switches the chat to the code agent and sends the plan, byte for byte.
    void handOff_data() {
        QTest::addColumn<QStringList>("objectives");
        QTest::addColumn<QString>("message");
        QTest::newRow("objectives") << QStringList{"Cache per region", "Invalidate"}
                                    << QStringLiteral(
                                           "Execute plan: \"Ship it\".\n\nObjectives:\n• Cache per region\n• "
                                           "Invalidate\n");
        QTest::newRow("none") << QStringList{} << QStringLiteral("Execute plan: \"Ship it\".");
    }
    void handOff() {
        QFETCH(QStringList, objectives);
        QFETCH(QString, message);
        ChatFixture f;
        ProjectPlan p = plan("pl", "draft");
        p.title = QStringLiteral("Ship it");
        // Set on the plan itself and not through the JSON, so the row's texts reach the message
        // exactly as given.
        p.objectives = objectives;
        QWidget window;
        auto* section = new PlanExecutionSection(p, f.chat, false, {}, &window);
        window.show();
        QVERIFY(section->askButton());
        QTest::mouseClick(section->askButton(), Qt::LeftButton);
        // The message and the end of the busy state are checked without waiting, while the request
        // is awaited. The section hands the plan to the chat and does not wait for the agent's
        // answer.
        QCOMPARE(Snack::lastText(),
                 QStringLiteral("Sent to code-agent — check the chat panel for progress."));
        QVERIFY(!section->isBusy());
        QTRY_COMPARE(f.standin.requestsTo("POST", "/api/v1/chat/stream").size(), 1);
        const Json body = json::parseObject(f.standin.requestsTo("POST", "/api/v1/chat/stream").front().body);
        // The two messages differ when there are objectives: executeMessage ends with a line break
        // after the last bullet, and the chat sends the text without it.
        QCOMPARE(PlanExecutionSection::executeMessage(p), message);
        // The chat sends what it was given trimmed, as from the composer.
        QCOMPARE(QString::fromStdString(body["message"].get<std::string>()), message.trimmed());
        QCOMPARE(body["agentName"], Json("code-agent"));
    }

    void handOffWithoutChat() {
        QWidget window;
        auto* section = new PlanExecutionSection(plan("pl", "draft"), nullptr, false, {}, &window);
        window.show();
        // Called directly, not through a button. With no chat to send to, the section has to
        // report the failure and become idle again.
        section->execute();
        QVERIFY(Snack::lastText().startsWith(QStringLiteral("Failed to send to code-agent: ")));
        QVERIFY(!section->isBusy());
    }

    // Each refused command says so and leaves the plan as it was.
    void refusals_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("message");
        QTest::newRow("card delete") << "cardDelete" << QByteArray("DELETE")
                                     << "/api/v1/project/{id}/plans/{planId}"
                                     << "Delete failed: ";
        QTest::newRow("viewer delete")
            << "viewerDelete" << QByteArray("DELETE") << "/api/v1/project/{id}/plans/{planId}"
            << "Delete failed: ";
        QTest::newRow("approve") << "approve" << QByteArray("POST")
                                 << "/api/v1/project/{id}/plans/{planId}/approve"
                                 << "Approve failed: ";
        QTest::newRow("reject") << "reject" << QByteArray("POST")
                                << "/api/v1/project/{id}/plans/{planId}/reject"
                                << "Reject failed: ";
        QTest::newRow("status") << "status" << QByteArray("PUT") << "/api/v1/project/{id}/plans/{planId}"
                                << "Status change failed: ";
        QTest::newRow("edit") << "edit" << QByteArray("PUT") << "/api/v1/project/{id}/plans/{planId}"
                              << "Save failed: ";
        QTest::newRow("redo") << "redo" << QByteArray("POST")
                              << "/api/v1/projects/{id}/ceo/plans/{planId}/regenerate"
                              << "Could not regenerate: ";
    }
    void refusals() {
        // Every row follows one path: script a 500 for one route, carry out the action, then
        // compare the message, the number of requests and the plan. A new action needs a row, a
        // branch that performs it and, if it leaves something busy, a check at the end.
        QFETCH(QString, action);
        QFETCH(QByteArray, method);
        QFETCH(QString, route);
        QFETCH(QString, message);
        ProjectFixture f;
        // The status has to offer the action. A proposal has approve, reject and redo but no edit,
        // status or delete; a completed plan is the other way round and has no redo.
        const bool proposal = action == "approve" || action == "reject" || action == "redo";
        const QString id = f.addPlan(QStringLiteral("Ship it"), proposal ? "ai-proposed" : "completed");
        f.open();
        // Scripted after open(), so loading the project is not affected. The route is the pattern
        // with its placeholders, not a filled-in path.
        f.env.standin().script(method, route, StandinReply::json(500, "{\"error\":\"backend down\"}"));
        PlansTab::Inputs in;
        in.project.projectId = QStringLiteral("p1");
        in.projects = &f.projects;
        PlansTab tab(in);
        tab.resize(900, 700);
        tab.show();
        QTRY_COMPARE(tab.cards().size(), 1);
        // Overwrites the last message. It is static and outlives each row, and both delete rows
        // expect the same text, so the second could otherwise be satisfied by the message of the
        // first.
        Snack::show(&tab, QStringLiteral("-"), 10);
        if (action == "cardDelete") {
            QTest::mouseClick(tab.cards().front()->findChild<QWidget*>("deletePlan"), Qt::LeftButton);
            QTRY_VERIFY(openDialog());
            QCOMPARE(openDialog()->findChild<QLabel*>("planDialogText")->text(),
                     QStringLiteral("Delete \"Ship it\"? This cannot be undone."));
            answer(true);
        } else {
            tab.openPlan(*f.planById(id));
            PlanViewerPane* viewer = tab.viewer();
            QVERIFY(viewer);
            if (action == "viewerDelete") {
                QTest::mouseClick(viewer->action("delete"), Qt::LeftButton);
                answer(true);
            } else if (action == "approve") {
                QTest::mouseClick(viewer->approvalBar()->approveButton(), Qt::LeftButton);
                answer(true);
            } else if (action == "reject") {
                QTest::mouseClick(viewer->approvalBar()->rejectButton(), Qt::LeftButton);
                answer(true);
            } else if (action == "status") {
                QTest::mouseClick(viewer->action("status"), Qt::LeftButton);
                QTRY_VERIFY(openDialog("updateStatusDialog"));
                auto* dialog = qobject_cast<UpdateStatusDialog*>(openDialog("updateStatusDialog"));
                // Picks a status other than the plan's own, as the dialog's button is disabled and
                // nothing is sent while the two are equal.
                dialog->select("archived");
                answer(true, "updateStatusDialog");
            } else if (action == "edit") {
                QTest::mouseClick(viewer->action("edit"), Qt::LeftButton);
                QVERIFY(viewer->editForm());
                // Saved with nothing typed: the form sends the request all the same, so the
                // refusal can be tested without an edit.
                QTest::mouseClick(viewer->editForm()->saveButton(), Qt::LeftButton);
            } else if (action == "redo") {
                QTest::mouseClick(viewer->action("redo"), Qt::LeftButton);
                answer(true);
            }
        }
        // What failed, and the server's own words.
        QTRY_COMPARE(Snack::lastText(), message + QStringLiteral("backend down"));
        // A refused command must not be repeated on its own, so one click leaves one request.
        QCOMPARE(f.env.standin().requestsTo(method, route).size(), 1);
        // The plan is still there, as it was, and so is what the user was looking at.
        QVERIFY(f.planById(id));
        // The cubit still holds the old status, so nothing was changed in advance of the backend's
        // answer and then left that way.
        QCOMPARE(f.planById(id)->status, QString::fromLatin1(proposal ? "ai-proposed" : "completed"));
        if (action == "cardDelete") {
            QTRY_COMPARE(tab.cards().size(), 1);
        } else {
            QVERIFY(tab.viewer());
            if (action == "edit") {
                QVERIFY(tab.viewer()->isEditing());
                QVERIFY(!tab.viewer()->editForm()->isSaving());
            }
            // The busy state may end a little after the message appears, so it is awaited. A bar
            // that stayed busy would leave the user unable to try again.
            if (action == "approve" || action == "reject")
                QTRY_VERIFY(!tab.viewer()->approvalBar()->isBusy());
            if (action == "redo")
                QTRY_VERIFY(!tab.viewer()->isRegenerating());
        }
    }

    // The main road: open a plan, edit it, approve another, delete one; the board follows.
    void viewerRoad() {
        ProjectFixture f;
        const QString draft = f.addPlan(QStringLiteral("Ship it"), "draft");
        const QString proposed = f.addPlan(QStringLiteral("Idea"), "ai-proposed");
        // addLog returns the stored record, and the plan's id is written into it before the
        // project is loaded. This link is what makes the "1 log" chip appear on the plan.
        f.store.addLog("p1", "TASK_STARTED", "x")["planId"] = draft.toStdString();
        f.open();
        PlansTab::Inputs in;
        in.project.projectId = QStringLiteral("p1");
        in.projects = &f.projects;
        PlansTab tab(in);
        tab.resize(900, 700);
        tab.show();
        // The proposal was stored second but comes first on the board, hence the index 1 for the
        // draft's card below.
        QTRY_COMPARE(titles(tab.cards()), (QStringList{"1:" + proposed, "2:" + draft}));
        QTest::mouseClick(tab.cards().at(1)->body(), Qt::LeftButton);
        QCOMPARE(tab.shows(), PlansTab::Shows::Viewer);
        PlanViewerPane* viewer = tab.viewer();
        QVERIFY(viewer->action("edit") && viewer->action("status") && viewer->action("delete") &&
                viewer->action("redo"));
        QVERIFY(viewer->metaChips().contains("1 log"));
        QVERIFY(viewer->metaChips().first().startsWith("Created "));

        // Edit: blank lines dropped, a cleared description left as stored.
        QTest::mouseClick(viewer->action("edit"), Qt::LeftButton);
        PlanEditForm* form = viewer->editForm();
        form->titleField()->setText("  Ship it now ");
        form->descriptionField()->setPlainText("   ");
        form->objectivesField()->setPlainText("  one \n\n two  \n");
        QTest::mouseClick(form->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(!viewer->isEditing());
        const Json put = json::parseObject(
            f.env.standin().requestsTo("PUT", "/api/v1/project/{id}/plans/{planId}").front().body);
        // The whole body is compared, so a field that should not be sent would fail as well. The
        // description is missing from it, as a blank one is not sent.
        QCOMPARE(put, (Json{{"title", "Ship it now"},
                            {"objectives", Json::array({"one", "two"})},
                            {"status", "draft"}}));
        QTRY_COMPARE(viewer->plan().title, QStringLiteral("Ship it now"));

        // Escape leaves the form first, then the viewer.
        QTest::mouseClick(viewer->action("edit"), Qt::LeftButton);
        QVERIFY(viewer->isEditing());
        QTest::keyClick(viewer->editForm(), Qt::Key_Escape);
        QVERIFY(!viewer->isEditing());
        QTest::keyClick(viewer, Qt::Key_Escape);
        QCOMPARE(tab.shows(), PlansTab::Shows::Board);

        // Approve the proposal on its card: it becomes a draft.
        PlanCard* card = tab.cards().at(0);
        // No dialog is answered here: on a card one click approves, while the same button in the
        // viewer waits for a planDialog. The card may be replaced by the refresh that follows, so
        // the pointer must not be used after this.
        QTest::mouseClick(card->approvalBar()->approveButton(), Qt::LeftButton);
        QTRY_COMPARE(f.planById(proposed)->status, QStringLiteral("draft"));
        QTRY_VERIFY(tab.findChildren<PlanApprovalBar*>().isEmpty());

        // Delete from the viewer: the viewer closes once the backend agreed.
        tab.openPlan(*f.planById(draft));
        QTest::mouseClick(tab.viewer()->action("delete"), Qt::LeftButton);
        // Answering no has to leave both the plan and the viewer in place; only the second round,
        // answered with yes, deletes it. A single round could not show that the question matters.
        answer(false);
        QVERIFY(tab.viewer());
        QTest::mouseClick(tab.viewer()->action("delete"), Qt::LeftButton);
        answer(true);
        QTRY_COMPARE(tab.shows(), PlansTab::Shows::Board);
        QTRY_COMPARE(tab.cards().size(), 1);
        QVERIFY(!f.planById(draft));
    }

    void viewerActions_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("decision");
        QTest::addColumn<bool>("redo");
        QTest::newRow("proposal") << "ai-proposed" << true << true;
        QTest::newRow("completed") << "completed" << false << false;
        QTest::newRow("execution failed") << "execution_failed" << false << true;
        QTest::newRow("unknown") << "needs_review" << false << false;
    }
    void viewerActions() {
        QFETCH(QString, status);
        QFETCH(bool, decision);
        QFETCH(bool, redo);
        PlanViewerPane::Inputs in;
        // Neither project nor cubit is given: which buttons exist follows from the plan's status
        // alone.
        in.plan = plan("a", status);
        PlanViewerPane viewer(in);
        QCOMPARE(viewer.approvalBar() != nullptr, decision);
        // Edit, status and delete go together and are missing exactly when the decision bar is
        // there. Redo follows a rule of its own: it is offered for a proposal and a failed plan,
        // not for a completed or unknown one.
        QCOMPARE(viewer.action("edit") != nullptr, !decision);
        QCOMPARE(viewer.action("status") != nullptr, !decision);
        QCOMPARE(viewer.action("delete") != nullptr, !decision);
        QCOMPARE(viewer.action("redo") != nullptr, redo);
    }

    // A refresh of the plan open in the viewer changes it in place: its text keeps its widget,
    // chips that read the same keep theirs, and the reader keeps their place.
    void viewerRefreshInPlace_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("chipsKept");
        QTest::addColumn<bool>("executionKept");
        QTest::newRow("nothing changed") << "none" << true << true;
        QTest::newRow("a tag added") << "tag" << false << true;
        QTest::newRow("an objective renamed") << "objective" << true << false;
        QTest::newRow("status changed") << "status" << true << false;
    }
    void viewerRefreshInPlace() {
        QFETCH(QString, change);
        QFETCH(bool, chipsKept);
        QFETCH(bool, executionKept);
        QStringList objectives;
        // Forty objectives make the text much longer than the 400 pixel viewer, so the scroll
        // position has room to be lost if the text were rebuilt.
        for (int i = 0; i < 40; ++i)
            objectives << QStringLiteral("Objective %1 of a long plan").arg(i);
        ProjectPlan shown = planOf(Json{{"projectPlanId", "v"}, {"title", "Long"}, {"status", "draft"}});
        shown.objectives = objectives;
        shown.tags = {QStringLiteral("ops")};
        PlanViewerPane::Inputs in;
        in.plan = shown;
        PlanViewerPane viewer(in);
        viewer.resize(500, 400);
        viewer.show();
        auto* scroll = viewer.findChild<QScrollArea*>(QStringLiteral("planViewerScroll"));
        QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 300);
        scroll->verticalScrollBar()->setValue(200);
        QPointer<MarkdownBody> markdown = viewer.markdown();
        QPointer<PlanExecutionSection> execution = viewer.execution();
        const QList<QWidget*> chips = viewer.findChildren<QWidget*>(QStringLiteral("planMetaChip"));
        // The plan has no creation date, so its single tag is the only chip. That makes the counts
        // at the end easy to follow: 1, or 2 with the added tag.
        QCOMPARE(chips.size(), 1);
        QPointer<QWidget> chip = chips.first();
        ProjectPlan next = shown;
        // Each row touches one thing. A new tag rebuilds the chips but not the execution section;
        // a renamed objective or a new status rebuilds the section, which works from the plan's
        // objectives and status, and leaves the chips.
        if (change == QLatin1String("tag"))
            next.tags << QStringLiteral("infra");
        else if (change == QLatin1String("objective"))
            next.objectives[39] = QStringLiteral("Renamed");
        else if (change == QLatin1String("status"))
            next.status = QStringLiteral("needs_review");
        viewer.setPlan(next, {});
        // Widgets given to deleteLater() live until their deferred delete is handled. Forcing that
        // here makes the weak pointers of replaced widgets null, so the comparisons below tell a
        // kept widget from one that is only waiting to go.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(viewer.markdown(), markdown.data());
        QCOMPARE(scroll->verticalScrollBar()->value(), 200);
        QCOMPARE(viewer.execution() == execution.data(), executionKept);
        QCOMPARE(!chip.isNull(), chipsKept);
        QCOMPARE(viewer.metaChips().size(), change == QLatin1String("tag") ? 2 : 1);
    }

    // A picture in a plan, a link to one or a bare picture address is shown as its address:
    // the viewer fetches nothing, not even a gallery or a file card.
    void viewerLoadsNothing() {
        PlanViewerPane::Inputs in;
        in.plan =
            planOf(Json{{"title", "T"},
                        {"description", "See ![chart](https://example.com/c.png), [pic](https://example.com/"
                                        "d.png), <img src=\"https://example.com/h.png\"> and "
                                        "[doc](https://example.com)\n\nhttps://example.com/e.png\n\n"
                                        "https://example.com/f.jpg\n\n[file](/files/report.pdf)\n"}});
        PlanViewerPane viewer(in);
        // None of the three widget types that would show a picture or a file may exist. Their
        // absence is checked right after construction, as the text is laid out by then.
        QVERIFY(viewer.findChildren<SandboxInlineImage*>().isEmpty());
        QVERIFY(viewer.findChildren<ImageGallery*>().isEmpty());
        QVERIFY(viewer.findChildren<SandboxFileCard*>().isEmpty());
        QStringList addresses;
        for (const QLabel* label : viewer.findChildren<QLabel*>(QStringLiteral("mdImageAddress")))
            addresses << label->text();
        // The joined list is printed on failure, so one can see which addresses were shown. The
        // text around the picture and the label of a plain link must survive as well, as the next
        // checks show.
        QVERIFY2(addresses.contains(QStringLiteral("🖼 https://example.com/c.png")),
                 qPrintable(addresses.join(',')));
        QVERIFY(viewer.markdown()->plainText().contains(QStringLiteral("See ")));
        QVERIFY(viewer.markdown()->plainText().contains(QStringLiteral("doc")));
    }

    void statusDialog_data() {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<bool>("hint");
        QTest::addColumn<bool>("enabled");
        // execution_failed is not among the four choices, so the dialog starts on draft. That
        // already differs from the plan's status, and the button is enabled at once. For one of
        // the four, the dialog starts on the plan's own status and the button waits for another
        // choice.
        QTest::newRow("execution failed") << "execution_failed"
                                          << "draft" << false << true;
        QTest::newRow("active") << "active"
                                << "active" << true << false;
        QTest::newRow("completed") << "completed"
                                   << "completed" << false << false;
    }
    void statusDialog() {
        QFETCH(QString, current);
        QFETCH(QString, selected);
        QFETCH(bool, hint);
        QFETCH(bool, enabled);
        UpdateStatusDialog dialog(current);
        dialog.show();
        QCOMPARE(dialog.selected(), selected);
        QCOMPARE(dialog.showsActiveHint(), hint);
        QCOMPARE(dialog.updateButton()->isEnabled(), enabled);
        QCOMPARE(dialog.chips().size(), 4);
        QTest::mouseClick(dialog.chips().at(3), Qt::LeftButton);
        QCOMPARE(dialog.selected(), QStringLiteral("archived"));
        QVERIFY(!dialog.showsActiveHint());
        // The fourth chip is archived. Choosing it enables the button because no row starts from
        // that status, and the hint, which belongs to active, is gone.
        QCOMPARE(dialog.updateButton()->isEnabled(), current != "archived");
    }

    // A status changed from the viewer rebuilds its buttons; the keys still reach the viewer,
    // and Escape closes it.
    void escapeAfterStatusChange() {
        ProjectFixture f;
        const QString id = f.addPlan(QStringLiteral("Ship it"), "draft");
        f.open();
        PlansTab::Inputs in;
        in.project.projectId = QStringLiteral("p1");
        in.projects = &f.projects;
        PlansTab tab(in);
        tab.resize(900, 700);
        tab.show();
        tab.activateWindow();
        // Without an active window there is no focus widget, and the key press at the end would
        // have no target.
        QVERIFY(QTest::qWaitForWindowActive(&tab));
        QTRY_COMPARE(tab.cards().size(), 1);
        tab.openPlan(*f.planById(id));
        PlanViewerPane* viewer = tab.viewer();
        QTest::mouseClick(viewer->action("status"), Qt::LeftButton);
        QTRY_VERIFY(openDialog("updateStatusDialog"));
        auto* dialog = qobject_cast<UpdateStatusDialog*>(openDialog("updateStatusDialog"));
        dialog->select("completed");
        dialog->accept();
        QTRY_COMPARE(viewer->plan().status, QStringLiteral("completed"));
        // The button that opened the dialog may be deleted in the rebuild, and the focus with it.
        // It has to end on the viewer or inside it; elsewhere Escape would not arrive at the
        // viewer.
        QTRY_VERIFY(QApplication::focusWidget() && (QApplication::focusWidget() == viewer ||
                                                    viewer->isAncestorOf(QApplication::focusWidget())));
        // Sent to whatever has the focus, not to the viewer itself, as a real key press would be.
        // Sending it to the viewer directly would hide a lost focus.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QCOMPARE(tab.shows(), PlansTab::Shows::Board);
    }

    // Choosing the plan's own status sends nothing.
    void sameStatusSendsNothing() {
        ProjectFixture f;
        const QString id = f.addPlan(QStringLiteral("Ship it"), "completed");
        f.open();
        PlanViewerPane::Inputs in;
        in.plan = *f.planById(id);
        in.projectId = QStringLiteral("p1");
        in.projects = &f.projects;
        PlanViewerPane viewer(in);
        viewer.show();
        QTest::mouseClick(viewer.action("status"), Qt::LeftButton);
        QTRY_VERIFY(openDialog("updateStatusDialog"));
        auto* dialog = qobject_cast<UpdateStatusDialog*>(openDialog("updateStatusDialog"));
        // Goes away and comes back, so the choice was touched yet ends where it began. accept() is
        // called directly because the button is disabled for an unchanged status.
        dialog->select("archived");
        dialog->select("completed");
        dialog->accept();
        QTRY_VERIFY(!openDialog("updateStatusDialog"));
        // Lets events queued by the closing dialog run before the requests are counted.
        QTest::qWait(0);
        QCOMPARE(f.env.standin().requestsTo("PUT", "/api/v1/project/{id}/plans/{planId}").size(), 0);
    }

    // The status box shows the plan's status whatever it is, offers the four besides, and keeps
    // the status unless another is picked.
    void editFormStatus_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("entries");
        // The labels are the editor's texts. A status outside the four is put in front of them as
        // its raw spelling, so the box then has five entries.
        const QStringList four{"📝 Draft", "▶️  Active", "✅ Completed", "🗄️  Archived"};
        QTest::newRow("one of the four") << "completed" << four;
        QTest::newRow("failed") << "execution_failed" << QStringList{"execution_failed"} + four;
        QTest::newRow("approved") << "ceo_approved" << QStringList{"ceo_approved"} + four;
        QTest::newRow("unknown") << "weird" << QStringList{"weird"} + four;
    }
    void editFormStatus() {
        QFETCH(QString, status);
        QFETCH(QStringList, entries);
        ProjectFixture f;
        const QString id = f.addPlan(QStringLiteral("Ship it"), status);
        f.open();
        PlanEditForm form(*f.planById(id), &f.projects, "p1", false, {}, {});
        QComboBox* box = form.statusBox();
        QStringList shown;
        for (int i = 0; i < box->count(); ++i)
            shown << box->itemText(i);
        QCOMPARE(shown, entries);
        // The data of an entry is the raw status and the text is its label. The two differ for the
        // four ("completed" and "✅ Completed"), so saving has to read the data.
        QCOMPARE(box->currentData().toString(), status);
        QCOMPARE(box->currentText(), PlanLook::statusLabel(status));
        QCOMPARE(form.selectedStatus(), status);
        // Saved untouched, the status is sent as it was.
        form.titleField()->setText(QStringLiteral("Ship it today"));
        QTest::mouseClick(form.saveButton(), Qt::LeftButton);
        QTRY_COMPARE(f.planById(id)->title, QStringLiteral("Ship it today"));
        QCOMPARE(f.planById(id)->status, status);
        const auto puts = f.env.standin().requestsTo("PUT", "/api/v1/project/{id}/plans/{planId}");
        QCOMPARE(puts.size(), 1);
        const Json sent = json::parseObject(puts.front().body);
        // The body must carry the raw status even for one the form does not offer by itself.
        // Falling back to the first entry would turn a failed plan into a draft with every edit of
        // its title.
        QCOMPARE(QString::fromStdString(sent["status"].get<std::string>()), status);
    }

    // Under the app's own style the status list opens whole below the box: every entry in view,
    // none behind a scroll arrow, whether or not the plan's status is one of the four.
    void editFormStatusListOpensWhole_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("dark");
        QTest::newRow("draft, light") << "draft" << false;
        QTest::newRow("failed, light") << "execution_failed" << false;
        QTest::newRow("failed, dark") << "execution_failed" << true;
    }
    void editFormStatusListOpensWhole() {
        QFETCH(QString, status);
        QFETCH(bool, dark);
        // The app's style decides the row heights and padding of the list, so it is applied before
        // the form is built. Under the plain style the test would measure something the user does
        // not see.
        AppliedTheme::instance().apply(AppTheme::build(dark, 1280));
        PlanEditForm form(plan("a", status), nullptr, "p1", dark, {}, {});
        form.resize(600, 460);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Opened as a user opens it: the press focuses the box, and the style pads a focused box
        // otherwise than an idle one.
        QComboBox* box = form.statusBox();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QTest::mousePress(box, Qt::LeftButton);
        QAbstractItemView* list = box->view();
        QTRY_VERIFY(list->isVisible());
        // A visible list may not have its final size yet; its height is awaited so that the rows
        // are not measured against an empty viewport.
        QTRY_VERIFY(list->viewport()->height() > 0);
        const QRect seen = list->viewport()->rect();
        for (int i = 0; i < box->count(); ++i) {
            const QRect row = list->visualRect(box->model()->index(i, 0));
            // Rows are compared in the viewport's own coordinates, top and bottom both inclusive.
            // The message gives all four values, as the outcome depends on style and font.
            QVERIFY2(row.top() >= seen.top() && row.bottom() <= seen.bottom(),
                     qPrintable(QStringLiteral("%1: %2..%3 not within %4..%5")
                                    .arg(box->itemText(i))
                                    .arg(row.top())
                                    .arg(row.bottom())
                                    .arg(seen.top())
                                    .arg(seen.bottom())));
        }
        // No scroll range at all means that the list is not merely scrolled to a lucky position.
        QCOMPARE(list->verticalScrollBar()->maximum(), 0);
        // With room below, the list drops below the box.
        QVERIFY(list->mapToGlobal(QPoint(0, 0)).y() >= box->mapToGlobal(QPoint(0, box->height())).y() - 1);
        box->hidePopup();
        // The button was only pressed so far. Releasing it after the list is closed ends the
        // gesture without choosing an entry.
        QTest::mouseRelease(box, Qt::LeftButton);
    }

    void objectivesFrom() {
        QCOMPARE(PlanEditForm::objectivesFrom("\n  a \n\n b"), (QStringList{"a", "b"}));
        // An empty text gives no objectives, not a list with one empty entry.
        QCOMPARE(PlanEditForm::objectivesFrom(""), QStringList{});
    }

    // Escape leaves an untouched form at once; with typed edits it asks first, and Enter (the
    // safe answer) keeps the form and the text.
    void editFormEscape_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("answer"); // "", "enter", "discard"
        QTest::addColumn<bool>("cancelled");
        QTest::newRow("untouched") << ""
                                   << "" << true;
        QTest::newRow("typed, Enter keeps editing") << "more"
                                                    << "enter" << false;
        QTest::newRow("typed, discarded") << "more"
                                          << "discard" << true;
    }
    void editFormEscape() {
        QFETCH(QString, typed);
        // This variable hides the helper function of the same name within the test, so the dialog
        // is answered by hand below. Its buttons have other names in any case.
        QFETCH(QString, answer);
        QFETCH(bool, cancelled);
        int cancels = 0;
        PlanEditForm form(plan("a", "draft"), nullptr, "p1", false, [&cancels] { ++cancels; }, {});
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTest::keyClicks(form.descriptionField(), typed);
        // Typing nothing must not count as an edit: keyClicks with an empty text sends no key, and
        // the first row depends on the form still being untouched.
        QCOMPARE(form.hasEdits(), !typed.isEmpty());
        QTest::keyClick(&form, Qt::Key_Escape);
        if (!answer.isEmpty()) {
            QTRY_VERIFY(openDialog(QStringLiteral("discardPlanEdits")));
            // The callback must wait for the answer; a count of 1 at this point would mean that
            // the form was left while the question was still open.
            QCOMPARE(cancels, 0);
            QDialog* dialog = openDialog(QStringLiteral("discardPlanEdits"));
            if (answer == QLatin1String("enter"))
                QTest::keyClick(dialog, Qt::Key_Return);
            else
                dialog->findChild<QPushButton*>(QStringLiteral("confirmYes"))->click();
            QTRY_VERIFY(!openDialog(QStringLiteral("discardPlanEdits")));
        }
        QTRY_COMPARE(cancels, cancelled ? 1 : 0);
        QVERIFY(form.descriptionField()->toPlainText().endsWith(typed));
    }

    // The boxes show their two and three lines whole, also under a style that pads them.
    void editFormBoxesShowTheirLines() {
        PlanEditForm form(plan("a", "draft"), nullptr, "p1", false, {}, {});
        // The padding and border take 10 + 2 pixels at the top and again at the bottom, 24 in all.
        // A box whose height was worked out from its lines alone would come out short by that
        // much.
        form.setStyleSheet(QStringLiteral("QPlainTextEdit { padding: 10px 14px; border: 2px solid gray; }"));
        form.resize(600, 400);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        for (auto [box, lines] :
             {std::pair{form.descriptionField(), 2}, std::pair{form.objectivesField(), 3}}) {
            // Measured on the viewport, the part left for text once border and padding are taken
            // off; the height of the box itself would hide the loss.
            const int needed = box->fontMetrics().lineSpacing() * lines;
            QVERIFY2(box->viewport()->height() >= needed,
                     qPrintable(QStringLiteral("%1 < %2").arg(box->viewport()->height()).arg(needed)));
        }
    }

    // The add trigger opens the create panel, unless a plan is open; a created plan shows up.
    void create() {
        ProjectFixture f;
        f.open();
        // The tab holds a plain pointer to the trigger. It is declared before the tab, so it is
        // destroyed after it and outlives anything the tab still does with it.
        Observable<int> trigger(0);
        PlansTab::Inputs in;
        in.project.projectId = QStringLiteral("p1");
        in.projects = &f.projects;
        in.addTrigger = &trigger;
        PlansTab tab(in);
        tab.resize(900, 700);
        tab.show();
        QVERIFY(tab.showsEmpty());
        tab.openPlan(plan("x", "draft"));
        // The trigger fires while a plan is open. The viewer stays, but the request is not lost:
        // closing the plan leads to the create panel without a second trigger.
        trigger.set(1);
        QCOMPARE(tab.shows(), PlansTab::Shows::Viewer);
        tab.closePlan();
        QCOMPARE(tab.shows(), PlansTab::Shows::Create);
        tab.createPanel()->setText(QStringLiteral("  Set up CI  "));
        tab.createPanel()->submit();
        QTRY_COMPARE(tab.shows(), PlansTab::Shows::Board);
        QTRY_COMPARE(tab.cards().size(), 1);
        // The blanks around the typed text are gone from the stored title.
        QCOMPARE(tab.cards().front()->plan().title, QStringLiteral("Set up CI"));
        QCOMPARE(Snack::lastText(), QStringLiteral("Plan created. It is on the board among the plans."));
    }

    // A decided proposal leaves the proposals; a message says where it went.
    void decisionSaysWhereThePlanWent_data() {
        QTest::addColumn<bool>("approve");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("approved") << true << "draft"
                                  << "Plan approved. It is now a draft among the plans on the board.";
        QTest::newRow("rejected") << false << "ceo_rejected"
                                  << "Proposal rejected. It is in the folded list at the foot of the board.";
    }
    void decisionSaysWhereThePlanWent() {
        QFETCH(bool, approve);
        QFETCH(QString, status);
        QFETCH(QString, message);
        ProjectFixture f;
        const QString id = f.addPlan(QStringLiteral("Ship it"), "ai-proposed");
        f.open();
        PlansTab::Inputs in;
        in.project.projectId = QStringLiteral("p1");
        in.projects = &f.projects;
        PlansTab tab(in);
        tab.resize(900, 700);
        tab.show();
        QTRY_COMPARE(tab.cards().size(), 1);
        // Puts a known text in place first, so the wait below can only be met by a message shown
        // after the decision.
        Snack::show(&tab, QStringLiteral("-"), 10);
        tab.openPlan(*f.planById(id));
        PlanApprovalBar* bar = tab.viewer()->approvalBar();
        QTest::mouseClick(approve ? bar->approveButton() : bar->rejectButton(), Qt::LeftButton);
        answer(true);
        QTRY_COMPARE(Snack::lastText(), message);
        // The cubit's plan must already have its new status when the message appears, since the
        // message tells the user where to find it. Read at once for that reason, with no further
        // waiting.
        QCOMPARE(f.planById(id)->status, status);
    }
};

KS_TEST_MAIN(TstPlans)
} // namespace KS_TEST_UNIT

#include "tst_plans.moc"
