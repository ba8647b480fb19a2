// The repository browser panel and the default project's folder tab: where they browse, the
// repository fetch against the backend stand-in, opening and following the open file, and the
// pinned folder of the chat.
#include "api/backend_session.h"
#include "api/project_api.h"
#include "project/host_file_browser.h"
#include "project/host_files.h"
#include "project/host_repos_tab.h"
#include "project/repo_browser_panel.h"
#include "project_state/pinned_folder.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

namespace KS_TEST_UNIT {

using namespace ks;

using HostPath::Style;

namespace {

// Makes an empty file for the folder listings. The parent folders are created first, because
// QFile::open does not create missing directories.
void touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
}

// Turns the "-" of the test tables into an absent value. An empty string stays a present value, so
// a row can tell "no path" from "a path that is empty".
std::optional<QString> opt(const QString& s) {
    return s == "-" ? std::nullopt : std::optional<QString>(s);
}

// The chat's pinned folder as the views see it.
struct Pin {
    // Holds the stored value that both lambdas of the folder reach through this, so a Pin has to
    // stay where it was built: a copied or moved one would still read and write the first object.
    std::optional<QString> path;
    PinnedFolder folder{[this] { return path; },
                        [this](const std::optional<QString>& p) {
                            // The path is stored before the signal goes out, so a listener that
                            // reads the folder again while handling it gets the new value.
                            path = p;
                            Q_EMIT folder.changed();
                        }};
};

} // namespace

// Qt Test runs each private slot as a test, and one with a twin named _data once for every row of
// that table.
class TstRepoBrowser : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void browseRoot_data() {
        QTest::addColumn<QString>("host");    // "-" for absent
        QTest::addColumn<QString>("sandbox"); // "-" for absent
        QTest::addColumn<QString>("root");    // "-" for refused
        // The root mixes separators on purpose: it is expected back exactly as given, and only the
        // part joined to it gets Windows backslashes.
        const QString f = "C:\\Users\\ann/kestrova-files";
        QTest::newRow("linked host folder") << "D:\\code\\shop"
                                            << "-"
                                            << "D:\\code\\shop";
        // The mount prefix is swapped for the host root and the rest is joined on, so /shop/api
        // ends up as \shop\api below it.
        QTest::newRow("sandbox mirror") << "/kestrova-files/shop/api"
                                        << "-" << f + "\\shop\\api";
        QTest::newRow("the mount itself") << "/kestrova-files"
                                          << "-" << f;
        QTest::newRow("mirror with doubled slashes") << "/kestrova-files//shop/"
                                                     << "-" << f + "\\shop";
        // The mount only matches as a whole path component. Here the name merely starts with the
        // same letters, so the path counts as a host folder and comes back unchanged.
        QTest::newRow("longer name is a host folder") << "/kestrova-filesX/a"
                                                      << "-"
                                                      << "/kestrova-filesX/a";
        QTest::newRow("sandbox workspace") << "-"
                                           << "/kestrova-files/shop" << f + "\\shop";
        // An empty host path counts as absent; otherwise it would win over the sandbox path and
        // give an empty root.
        QTest::newRow("empty host path uses the sandbox") << ""
                                                          << "/kestrova-files/shop" << f + "\\shop";
        QTest::newRow("neither") << "-"
                                 << "-" << f;
        // A sandbox path without a leading slash is taken as relative to the mount.
        QTest::newRow("relative sandbox path") << "-"
                                               << "shop/web" << f + "\\shop\\web";
        QTest::newRow("mirror climbing out") << "/kestrova-files/../etc"
                                             << "-"
                                             << "-";
        // The first ".." only undoes "a" and is back at the mount; the second one leaves it, so
        // the whole path is refused instead of being cut back to the root.
        QTest::newRow("sandbox climbing out") << "-"
                                              << "/kestrova-files/a/../../x"
                                              << "-";
    }
    void browseRoot() {
        QFETCH(QString, host);
        QFETCH(QString, sandbox);
        QFETCH(QString, root);
        const std::optional<QString> got = HostFiles::projectBrowseRoot(
            opt(host), opt(sandbox), "C:\\Users\\ann/kestrova-files", Style::Windows);
        // A refusal is an empty optional, which is mapped back to the "-" of the table.
        QCOMPARE(got.value_or("-"), root);
    }

    void repositoriesFetchedOnlyWhenMissing() {
        TestEnv env;
        BackendStandin& standin = env.standin();
        env.backend().setToken("tok");
        ProjectApi* projects = &env.backend().client<ProjectApi>();
        const auto listRepos = [projects](QString projectId) { return projects->listCodeRepos(projectId); };
        QTemporaryDir dir;
        const QString pattern = "/api/v1/project/{id}/repos";
        Project withRepos;
        withRepos.projectId = "p1";
        withRepos.hostProjectPath = dir.path();
        // One blank record is enough, as only the presence of a list decides whether the panel
        // fetches.
        withRepos.codeRepos.push_back(CodeRepo{});
        {
            // This panel lives in its own block, so it is gone before the second one is made and
            // the later request count belongs to that one alone.
            RepoBrowserPanel panel({withRepos, false, {}, {}, {}, {}}, dir.path(), nullptr, listRepos);
            QCOMPARE(panel.repos().size(), size_t(1));
            QTRY_VERIFY(!panel.browser()->isListing());
        }
        QVERIFY(standin.requestsTo("GET", pattern).isEmpty());

        Project without = withRepos;
        without.projectId = "p2";
        without.codeRepos.clear();
        RepoBrowserPanel panel({without, false, {}, {}, {}, {}}, dir.path(), nullptr, listRepos);
        // The panel is never shown in this test, so isVisible would be false in any case; isHidden
        // tells whether the bar itself was hidden while there are no repositories to list.
        QVERIFY(panel.findChild<QWidget*>("repoBrowserBar")->isHidden());
        QTRY_COMPARE(standin.requestsTo("GET", pattern).size(), 1);
        QTRY_VERIFY(!panel.browser()->isListing());
        // Another project takes its own record's list without a call.
        Project third = withRepos;
        third.projectId = "p3";
        panel.setProject(third);
        QCOMPARE(panel.repos().size(), size_t(1));
        // Still the one request made for p2.
        QCOMPARE(standin.requestsTo("GET", pattern).size(), 1);
    }

    void panelBrowsesAndFollowsTheOpenFile() {
        QTemporaryDir dir;
        const QString files = dir.path() + "/kestrova-files";
        touch(files + "/shop/src/main.py");
        touch(files + "/shop/README.md");
        touch(dir.path() + "/linked/app/x.py");
        QString opened;
        bool settings = false;
        Project sandboxed;
        sandboxed.projectId = "p";
        sandboxed.codeRepos.push_back(CodeRepo{});
        sandboxed.sandboxWorkspacePath = "/kestrova-files/shop";
        Pin pin;
        // The last argument, the repository fetch, can stay empty because the project brings its
        // own list.
        RepoBrowserPanel panel({sandboxed, true, [] {}, [&](const QString& p) { opened = p; },
                                [&] { settings = true; }, std::nullopt},
                               files, &pin.folder, {});
        panel.resize(300, 600);
        panel.show();
        HostFileBrowser* browser = panel.browser();
        // The workspace path lies below the mount, so its host folder is shop under the files
        // root, while shownPath below turns host paths back into sandbox paths.
        QCOMPARE(browser->inputs().root, files + "/shop");
        QVERIFY(browser->inputs().sandboxPaths);
        QVERIFY(browser->inputs().compact);
        QTRY_COMPARE(browser->entries().size(), size_t(2));
        QCOMPARE(browser->shownPath(files + "/shop/src"), "/kestrova-files/shop/src");

        // Folders are listed before files: src is entry 0 and README.md entry 1.
        browser->activate(browser->entries()[1]);
        QCOMPARE(opened, files + "/shop/README.md");
        // The file lies one level down, so the browser has to enter src and list it before it can
        // select main.py; both checks therefore wait.
        panel.setSelectedFilePath(files + "/shop/src/main.py");
        QTRY_COMPARE(browser->segments(), QStringList{"src"});
        QTRY_COMPARE(browser->selected().value_or(HostFileEntry{}).name, "main.py");
        // Screenshots are taken only when KS_SHOTS_DIR is set; an ordinary run skips this block.
        if (const QString shots = qEnvironmentVariable("KS_SHOTS_DIR"); !shots.isEmpty()) {
            QTRY_VERIFY(panel.findChild<QWidget*>("crumbRoot") &&
                        panel.findChild<QWidget*>("crumbRoot")->isVisible());
            panel.grab().save(shots + "/repo_panel_dark.png");
        }

        panel.findChild<QToolButton*>("repoSettingsButton")->click();
        QVERIFY(settings);
        QCOMPARE(panel.findChild<QToolButton*>("repoSettingsButton")->toolTip(), "Project settings");

        // A linked folder is browsed with host paths; a new root is a fresh browser.
        Project linked = sandboxed;
        // The sandbox path is still set in this copy, which shows that a host path takes
        // precedence over it.
        linked.hostProjectPath = dir.path() + "/linked";
        panel.setProject(linked);
        QVERIFY(panel.browser() != browser);
        browser = panel.browser();
        QCOMPARE(browser->inputs().root, dir.path() + "/linked");
        QVERIFY(!browser->inputs().sandboxPaths);
        QTRY_COMPARE(browser->entries().size(), size_t(1));
        QMenu* menu = browser->showRowMenu(browser->entries()[0], QPoint(5, 5));
        QCOMPARE(menu->actions().size(), 2);

        // A root that does not exist says so.
        Project missing = sandboxed;
        // Copied from the sandboxed project, not the linked one, so there is no host path to win
        // over this folder, which the test never creates.
        missing.sandboxWorkspacePath = "/kestrova-files/never-made";
        panel.setProject(missing);
        QTRY_COMPARE(panel.browser()->listingError().value_or(""),
                     "Directory not found: " + files + "/never-made");
    }

    void hostReposTabFollowsThePinnedFolder() {
        QTemporaryDir dir;
        touch(dir.path() + "/work/sub/a.txt");
        touch(dir.path() + "/work/b.txt");
        Pin pin;
        HostReposTab tab(false, true, dir.path() + "/kestrova-files", &pin.folder);
        tab.resize(800, 500);
        tab.show();
        QVERIFY(!tab.browser());
        bool hint = false;
        // findChildren also returns labels that are hidden, so the text alone would not prove that
        // the hint is on screen.
        for (QLabel* l : tab.findChildren<QLabel*>())
            hint |= l->text() == "No folder open" && l->isVisible();
        QVERIFY(hint);

        // The tab reacts within this call, which is why the browser is checked at once; only its
        // listing has to be waited for.
        pin.folder.pin(dir.path() + "/work");
        QVERIFY(tab.browser());
        QCOMPARE(tab.browser()->inputs().root, dir.path() + "/work");
        QVERIFY(!tab.browser()->inputs().compact);
        QTRY_COMPARE(tab.browser()->entries().size(), size_t(2));

        // Pinning a subfolder from the list makes it the new root at once.
        HostFileBrowser* browser = tab.browser();
        // The open file gives the browser a selection, which the new root must not inherit.
        browser->activate(browser->entries()[1]); // b.txt opens in the pane
        QTRY_VERIFY(browser->selected());
        QMenu* menu = browser->showRowMenu(browser->entries()[0], QPoint(5, 5));
        // The action is found by its data, not by its label. If it were absent, nothing would be
        // triggered and the comparison of the pinned path below would fail.
        for (QAction* a : menu->actions())
            if (a->data().toString() == "set_workspace")
                a->trigger();
        QCOMPARE(pin.path.value_or(""), dir.path() + "/work/sub");
        QCOMPARE(tab.browser()->inputs().root, dir.path() + "/work/sub");
        // The pinned folder is now the root itself, so no path segments are left below it.
        QVERIFY(tab.browser()->segments().isEmpty());
        QVERIFY(!tab.browser()->selected());
        QTRY_COMPARE(tab.browser()->entries().size(), size_t(1));

        // Pinning an empty path closes the browser, just as if no folder were pinned.
        pin.folder.pin(QString());
        QVERIFY(!tab.browser());
    }
};

KS_TEST_MAIN(TstRepoBrowser)
} // namespace KS_TEST_UNIT

#include "tst_repo_browser.moc"
