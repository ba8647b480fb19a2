/*
 * Checks that file changes under a watched project folder lead to a delayed, merged re-index
 * request. The tests touch real files in a temporary folder, so file events arrive in real time,
 * while the wait before the request runs on a virtual clock. The number of active timers on that
 * clock shows whether a change was accepted, and the number of POST requests shows whether the
 * wait ran out. Where nothing is expected to happen, a second watcher or a change that does count
 * proves that events have been delivered.
 */
#include "api/backend_session.h"
#include "project_state/project_reindex_watcher.h"
#include "routes/project_store.h"
#include "shared/clock.h"
#include "shared/recursive_dir_watcher.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {
// Creates missing parent folders first, then appends a byte, so that a repeated call on the same
// path is a change too. The file is closed on return, which flushes the write.
void touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::Append));
    f.write("x");
}

struct Fixture {
    TestEnv env;
    BackendStandin& standin = env.standin();
    VirtualClock* clock = nullptr;
    // Declared before the watcher, so the watcher is gone before the folder is removed.
    QTemporaryDir disk;
    ProjectReindexWatcher watcher{env.backend()};

    Fixture() {
        auto owned = std::make_unique<VirtualClock>();
        clock = owned.get();
        Clock::setInstance(std::move(owned));
        env.backend().setToken(QStringLiteral("tok"));
        ProjectStore::of(standin).addProject(QStringLiteral("Kite"), QStringLiteral("p1"));
    }
    // The watcher is stopped first because its pending wait is a timer on the virtual clock, and
    // the swap destroys that clock.
    ~Fixture() {
        watcher.stop();
        Clock::setInstance(std::make_unique<SystemClock>());
    }
    // Counts requests sent, so a request shows here even before its answer has been handled.
    int reindexes() const {
        return int(standin.requestsTo("POST", QStringLiteral("/api/v1/project/{id}/reindex")).size());
    }
};
} // namespace

class TstProjectReindexWatcher : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A path is ignored when a whole component, from the project folder downwards, equals an
    // ignored name. "buildscript.sh" and "Build" do not match "build".
    void ignoredPaths_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("ignored");
        QTest::newRow("build folder") << "/p/build/a.o"
                                      << "/p" << true;
        QTest::newRow("name starting with build") << "/p/buildscript.sh"
                                                  << "/p" << false;
        QTest::newRow("nested node_modules") << "/p/web/node_modules/x/y.js"
                                             << "/p" << true;
        QTest::newRow("the folder itself named") << "/p/.git"
                                                 << "/p" << true;
        QTest::newRow("backslashes") << "C:\\p\\obj\\x.obj"
                                     << "C:\\p" << true;
        QTest::newRow("case matters") << "/p/Build/a"
                                      << "/p" << false;
        // Components above the project do not count, or a project stored below such a folder would
        // never be re-indexed. The next row has the name both above and inside, and the inner one
        // decides.
        QTest::newRow("project below bin") << "/usr/bin/p/src/a.c"
                                           << "/usr/bin/p" << false;
        QTest::newRow("project below out, ignored inside") << "/out/p/out/a"
                                                           << "/out/p" << true;
        QTest::newRow("source file") << "/p/src/main.cpp"
                                     << "/p" << false;
    }
    void ignoredPaths() {
        QFETCH(QString, path);
        QFETCH(QString, folder);
        QTEST(ProjectReindexWatcher::_isIgnored(path, folder), "ignored");
    }

    // A burst of changes gives one re-index request 6 s after the last one.
    void changesSettleIntoOneReindex() {
        Fixture f;
        // The folder sits below "bin", so this also runs the rule about parent folders with a real
        // watch.
        const QString root = f.disk.path() + QStringLiteral("/bin/kite"); // a parent named bin
        QDir().mkpath(root + "/src");
        QDir().mkpath(root + "/build");
        f.watcher.watch(QStringLiteral("p1"), root);
        // A second watch of the same tree tells the test when an event has come in.
        RecursiveDirWatcher probe;
        QVERIFY(probe.start(root));
        QSignalSpy seen(&probe, &RecursiveDirWatcher::changed);

        touch(root + "/build/out.o");
        touch(root + "/src/a.cpp");
        // A running wait is one timer, so a burst gives 1 and not one timer per file.
        QTRY_COMPARE(f.clock->activeTimerCount(), 1);
        f.clock->advance(5000);
        // Drops what the probe saw so far, so that the next signal stands for b.cpp.
        seen.clear();
        touch(root + "/src/b.cpp"); // restarts the wait
        QTRY_VERIFY(!seen.isEmpty());
        // The probe's signal does not prove that the watcher under test has had its own event;
        // pending events get a turn before the clock moves.
        QCoreApplication::processEvents();
        // The wait was restarted at 5000, so it now ends at 11000. This step reaches 10999 and the
        // next one 11000; without the restart the request would have gone out at 6000.
        f.clock->advance(5999);
        QCOMPARE(f.reindexes(), 0);
        f.clock->advance(1);
        QTRY_COMPARE(f.reindexes(), 1);

        // A folder made later is watched too.
        touch(root + "/new/deep/c.txt");
        // The timer count fell to 0 when the first wait ended, so 1 means a new wait.
        QTRY_COMPARE(f.clock->activeTimerCount(), 1);
        f.clock->advance(ProjectReindexWatcher::kDebounceMs);
        QTRY_COMPARE(f.reindexes(), 2);
    }

    void ignoredChangesStartNothing() {
        Fixture f;
        const QString root = f.disk.path() + QStringLiteral("/kite");
        QDir().mkpath(root + "/node_modules/x");
        f.watcher.watch(QStringLiteral("p1"), root);
        touch(root + "/node_modules/x/y.js");
        touch(root + "/.ks/project.local.json");
        touch(root + "/dist/app.js");
        // Let the events arrive, then a change that counts shows the loop has run.
        touch(root + "/main.c");
        // The ignored files were written before main.c, which is the change that starts a wait.
        QTRY_COMPARE(f.clock->activeTimerCount(), 1);
        f.clock->advance(ProjectReindexWatcher::kDebounceMs);
        QTRY_COMPARE(f.reindexes(), 1);
    }

    // Covers repeating a watch, stopping it and watching a missing folder.
    void watchRules() {
        Fixture f;
        const QString first = f.disk.path() + QStringLiteral("/a");
        QDir().mkpath(first);
        f.watcher.watch(QStringLiteral("p1"), first);
        // The same project and folder again keeps the running watch and its pending wait.
        touch(first + "/x");
        QTRY_COMPARE(f.clock->activeTimerCount(), 1);
        f.watcher.watch(QStringLiteral("p1"), first);
        // Still 1: the repeated call neither added a timer nor dropped the running one.
        QCOMPARE(f.clock->activeTimerCount(), 1);
        f.watcher.stop();
        QCOMPARE(f.clock->activeTimerCount(), 0);
        // The full wait passes after the stop and no request follows, so the pending change was
        // discarded and not just postponed.
        f.clock->advance(ProjectReindexWatcher::kDebounceMs);
        QCOMPARE(f.reindexes(), 0);
        // A folder that does not exist watches nothing.
        f.watcher.watch(QStringLiteral("p1"), f.disk.path() + QStringLiteral("/missing"));
        // The probe watches the earlier folder, so a change there is known to have been reported
        // while the watcher under test starts no wait.
        RecursiveDirWatcher probe;
        QVERIFY(probe.start(first));
        QSignalSpy seen(&probe, &RecursiveDirWatcher::changed);
        touch(first + "/y");
        QTRY_VERIFY(!seen.isEmpty());
        QCoreApplication::processEvents();
        QCOMPARE(f.clock->activeTimerCount(), 0);
    }

    // Re-linking the open project to another folder moves the watch: the old folder's changes
    // no longer count, the new folder's do.
    void watchFollowsARelink() {
        Fixture f;
        const QString first = f.disk.path() + QStringLiteral("/a");
        const QString second = f.disk.path() + QStringLiteral("/b");
        QDir().mkpath(first);
        QDir().mkpath(second);
        f.watcher.watch(QStringLiteral("p1"), first);
        // The project id is the same and the folder differs, so the id alone must not count as
        // "already watching".
        f.watcher.watch(QStringLiteral("p1"), second);

        RecursiveDirWatcher probe;
        QVERIFY(probe.start(first));
        QSignalSpy seen(&probe, &RecursiveDirWatcher::changed);
        touch(first + "/x");
        QTRY_VERIFY(!seen.isEmpty());
        QCoreApplication::processEvents();
        // The event for the old folder has been seen by the probe, so a count of 0 means it was
        // not taken up.
        QCOMPARE(f.clock->activeTimerCount(), 0);

        touch(second + "/x");
        QTRY_COMPARE(f.clock->activeTimerCount(), 1);
        f.clock->advance(ProjectReindexWatcher::kDebounceMs);
        QTRY_COMPARE(f.reindexes(), 1);
    }
};

KS_TEST_GUILESS_MAIN(TstProjectReindexWatcher)
} // namespace KS_TEST_UNIT

#include "tst_project_reindex_watcher.moc"
