#include "api/backend_session.h"
#include "project/projects_panel.h"
#include "project_state/project_cubit.h"
#include "routes/project_store.h"
#include "shared/observable.h"
#include "support/shown_dialog.h"
#include "support/test_env.h"
#include "ui/snack.h"
#include "ui/ws_ai_create_panel.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {

Project aProject(const QString& id, const QString& name = QStringLiteral("P"), bool isDefault = false) {
    Project p;
    p.projectId = id;
    p.name = name;
    p.isDefault = isDefault;
    return p;
}

QStringList ids(const std::vector<Project>& projects) {
    QStringList out;
    for (const Project& p : projects)
        out << p.projectId;
    return out;
}

Json projectJson(const QString& id, const QString& name, const QString& status = QStringLiteral("active"),
                 const QString& user = QStringLiteral("standin-user")) {
    return Json{{"projectId", id.toStdString()},
                {"userId", user.toStdString()},
                {"name", name.toStdString()},
                {"status", status.toStdString()}};
}

// Looks up a dialog that is already on screen and does not open one. The result is null when none
// is shown, which the tests use to wait for closing.
ProjectsClaimDialog* openDialog() {
    return shownDialog<ProjectsClaimDialog>();
}

// The host window is declared last and so destroyed first, taking the panel with it while the
// cubit and the trigger the panel points to still exist.
struct Fixture {
    TestEnv env;
    BackendStandin& standin = env.standin();
    ProjectStore& store = ProjectStore::of(standin);
    ProjectCubit cubit{env.backend()};
    Observable<int> trigger{0};
    // Owned by the host window, which is passed as its parent.
    ProjectsPanel* panel = nullptr;
    QWidget host;

    Fixture() {
        env.backend().setToken(QStringLiteral("tok"));
        host.resize(600, 500);
        panel = new ProjectsPanel(&cubit, false, &trigger, &host);
        panel->resize(600, 500);
        // The window has to be shown, since isVisible() is false for children of a hidden window.
        host.show();
    }
};

} // namespace

class TstProjectsPanel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The rows agree with one column per full 240 pixels and a minimum of one: 479 gives 1, 480
    // gives 2, 1000 gives 4, and 0 still gives 1.
    void columns_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("479") << 479 << 1;
        QTest::newRow("480") << 480 << 2;
        QTest::newRow("200") << 200 << 1;
        QTest::newRow("0") << 0 << 1;
        QTest::newRow("1000") << 1000 << 4;
    }
    void columns() {
        QFETCH(int, width);
        QFETCH(int, columns);
        QCOMPARE(ProjectsPanel::columnCountFor(width), columns);
    }

    // Which projects each holder state offers, which one is highlighted and when the veil
    // lies over the list; the default project is never offered.
    void offers() {
        // Three entries count as default in different ways: "__default__" by its id, "flag" by its
        // isDefault field and "mine" by being passed as the default. That leaves "a" and "b".
        const std::vector<Project> cached{aProject("__default__"), aProject("a"), aProject("flag", "F", true),
                                          aProject("mine"), aProject("b")};
        const std::optional<Project> def = aProject("mine");
        auto offer = ProjectsPanel::offerFor(ProjectsLoading{}, cached, def);
        QVERIFY(offer.spinner);
        offer = ProjectsPanel::offerFor(ProjectsError{QStringLiteral("down")}, cached, def);
        QCOMPARE(offer.error, std::optional<QString>(QStringLiteral("down")));
        // A loaded state brings its own list, which is used instead of the cached one: "x" is
        // offered though the cache lacks it.
        offer = ProjectsPanel::offerFor(ProjectsLoaded{{aProject("x"), aProject("mine")}}, cached, def);
        QCOMPARE(ids(offer.projects), QStringList{"x"});
        QVERIFY(!offer.highlighted && !offer.veil);
        // The detail states carry just an id, so the list comes from the cache. Loading highlights
        // that project and sets the veil; the error below keeps the highlight but lifts the veil.
        offer = ProjectsPanel::offerFor(ProjectDetailLoading{QStringLiteral("b")}, cached, def);
        QCOMPARE(ids(offer.projects), (QStringList{"a", "b"}));
        QCOMPARE(offer.highlighted, std::optional<QString>(QStringLiteral("b")));
        QVERIFY(offer.veil);
        offer = ProjectsPanel::offerFor(ProjectDetailError{QStringLiteral("a"), QStringLiteral("x")}, cached,
                                        def);
        QCOMPARE(offer.highlighted, std::optional<QString>(QStringLiteral("a")));
        QVERIFY(!offer.veil);
    }

    // Tiles go into columns in turn; a tap opens the project; statuses colour the dot.
    void gridAndTiles() {
        Fixture f;
        for (int i = 1; i <= 5; ++i)
            f.store.projects.push_back(projectJson(QStringLiteral("p%1").arg(i),
                                                   QStringLiteral("Project %1").arg(i),
                                                   i == 2   ? QStringLiteral("paused")
                                                   : i == 3 ? QStringLiteral("archived")
                                                            : QStringLiteral("active")));
        await(f.cubit.loadProjects());
        // 500 pixels are enough for two columns but not for three.
        f.panel->resize(500, 400);
        QTRY_COMPARE(f.panel->columns().size(), size_t(2));
        // Tiles are dealt out in turn, so the first column gets the 1st, 3rd and 5th project and
        // the second the 2nd and 4th.
        QCOMPARE(f.panel->columns()[0], (QStringList{"p1", "p3", "p5"}));
        QCOMPARE(f.panel->columns()[1], (QStringList{"p2", "p4"}));
        // Reads the colour from a property of the dot, so no pixels need to be compared.
        auto dot = [&](const QString& id) {
            return f.panel->tileFor(id)
                ->findChild<QLabel*>(QStringLiteral("projectStatusDot"))
                ->property("dotColour");
        };
        QCOMPARE(dot("p1").toString(), QStringLiteral("#66bb6a"));
        QCOMPARE(dot("p2").toString(), QStringLiteral("#ff9800"));
        QCOMPARE(dot("p3").toString(), QStringLiteral("#9e9e9e"));
        // These projects have no description, and then the label is not created at all.
        QVERIFY(!f.panel->tileFor("p1")->findChild<QLabel*>(QStringLiteral("projectTileDescription")));
        QTest::mouseClick(f.panel->tileFor("p4"), Qt::LeftButton);
        QTRY_VERIFY(std::holds_alternative<ProjectDetailLoaded>(f.cubit.state()));
        QCOMPARE(std::get<ProjectDetailLoaded>(f.cubit.state()).project.projectId, QStringLiteral("p4"));
        // The tile is looked up afresh on each retry, so the check does not hold on to a widget
        // from before the project opened.
        QTRY_VERIFY(f.panel->tileFor("p4")->property("selected").toBool());
    }

    void tileOpensFromTheKeyboard_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter") << int(Qt::Key_Enter);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }

    // Tab goes from tile to tile, and the key opens the tile that has the keyboard.
    void tileOpensFromTheKeyboard() {
        QFETCH(int, key);
        Fixture f;
        for (int i = 1; i <= 3; ++i)
            f.store.projects.push_back(
                projectJson(QStringLiteral("p%1").arg(i), QStringLiteral("Project %1").arg(i)));
        await(f.cubit.loadProjects());
        QTRY_VERIFY(f.panel->tileFor("p1") && f.panel->tileFor("p2"));
        // Keyboard focus is given to widgets in the active window, so the test waits for
        // activation before it sets focus.
        f.host.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f.host));
        f.panel->tileFor("p1")->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(f.panel->tileFor("p1")->hasFocus());
        // Sent to the widget that has the focus, as a real key press would be. One Tab must reach
        // p2, so no child of the first tile may stop it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* second = f.panel->tileFor("p2");
        QTRY_VERIFY(second->hasFocus());
        QTest::keyClick(second, Qt::Key(key));
        QTRY_VERIFY(std::holds_alternative<ProjectDetailLoaded>(f.cubit.state()));
        QCOMPARE(std::get<ProjectDetailLoaded>(f.cubit.state()).project.projectId, QStringLiteral("p2"));
    }

    // Only the default project: the empty view with the claim button under it.
    void emptyAndAddTrigger() {
        Fixture f;
        await(f.cubit.loadProjects());
        QTRY_VERIFY(f.panel->emptyLabel()->isVisible());
        QVERIFY(f.panel->claimButton()->isVisible());
        // Changing the trigger's value from outside opens the create form; set() works
        // synchronously here, as the next line checks without waiting.
        f.trigger.set(1);
        QVERIFY(f.panel->isCreating());
        f.panel->createPanel()->cancelButton()->click();
        QTRY_VERIFY(!f.panel->isCreating());
    }

    // Claims count what succeeded; the list reloads either way.
    void claim() {
        Fixture f;
        f.store.claimable.push_back(projectJson("c1", "Night run", "active", "autopilot"));
        f.store.claimable.push_back(projectJson("c2", "Gone", "active", "autopilot"));
        await(f.cubit.loadProjects());
        // Not awaited, because the call cannot finish until the dialog has been answered.
        f.panel->claimProjects();
        QTRY_VERIFY(openDialog());
        ProjectsClaimDialog* dialog = openDialog();
        // With nothing ticked there is nothing to claim, so the button starts disabled.
        QVERIFY(!dialog->claimButton()->isEnabled());
        dialog->checkBoxFor("c2")->setChecked(true);
        dialog->checkBoxFor("c1")->setChecked(true);
        QCOMPARE(dialog->claimButton()->text(), QStringLiteral("Claim 2"));
        // The order is that of ticking, not of the list: c2 was ticked first.
        QCOMPARE(dialog->chosen(), (QStringList{"c2", "c1"}));
        // One of them is claimed by someone else meanwhile.
        f.store.claimable.erase(f.store.claimable.begin() + 1);
        dialog->claimButton()->click();
        QTRY_COMPARE(Snack::lastText(), QStringLiteral("Claimed 1 project"));
        QTRY_VERIFY(f.panel->tileFor("c1"));
        // The busy flag is cleared after a partly failed claim too.
        QVERIFY(!f.panel->isClaimBusy());
    }

    void claimNothing() {
        Fixture f;
        await(f.cubit.loadProjects());
        // Can be awaited here, since with nothing to claim no dialog opens and the call ends with
        // the message.
        await(f.panel->claimProjects());
        QCOMPARE(Snack::lastText(), QStringLiteral("No projects from other local users to claim"));
        f.store.claimable.push_back(projectJson("c1", "Night run", "active", "autopilot"));
        f.panel->claimProjects();
        QTRY_VERIFY(openDialog());
        // A sheet inside the panel's window, not a window the window manager decorates; Escape
        // takes the safe way out.
        QVERIFY(!openDialog()->isWindow());
        QCOMPARE(openDialog()->window(), f.panel->window());
        QTest::keyClick(openDialog(), Qt::Key_Escape);
        QTRY_VERIFY(!openDialog());
        // Escape must not claim anything, so the project is still in the store. The cancel button
        // below is held to the same rule.
        QCOMPARE(f.store.claimable.size(), size_t(1));
        f.panel->claimProjects();
        QTRY_VERIFY(openDialog());
        openDialog()->cancelButton()->click();
        QTRY_VERIFY(!openDialog());
        QCOMPARE(f.store.claimable.size(), size_t(1));
        // Both ways of leaving the dialog release the busy flag.
        QVERIFY(!f.panel->isClaimBusy());
    }
};

KS_TEST_MAIN(TstProjectsPanel)
} // namespace KS_TEST_UNIT

#include "tst_projects_panel.moc"
