/*
 * Checks how a project's context document is exported to local files, and how the times of last
 * opening are kept in the preferences. The export tests script the context answer, run the sync
 * service or its local strategy, and compare the written files byte for byte. Others feed in
 * hostile ids and symbolic links and check that the export throws and that nothing outside its
 * folder changes. The recent-store tests write a raw preference value, load it and read back both
 * the map and the stored text.
 */
#include "project_state/project_change_notifier.h"
#include "project_state/project_cubit.h"
#include "project_state/project_recent_store.h"
#include "project_state/project_workspace_sync_service.h"
#include "shared/clock.h"
#include "shared/debug_log.h"
#include "shared/preferences.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {
// An unreadable file gives a marker text, so a comparison can tell a missing file from an empty
// one.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The log export prints local time. Building the timestamps from local date and time keeps the
// expected text the same in whatever time zone the test runs.
qint64 localMs(int month, int day, int hour, int minute) {
    return QDateTime(QDate(2024, month, day), QTime(hour, minute), QTimeZone::systemTimeZone())
        .toMSecsSinceEpoch();
}

// Repeats the folder layout the export uses, so it has to change together with it.
QString exportDir(const TestEnv& env, const QString& id) {
    return env.supportDir() + QStringLiteral("/kestrova/projects/") + id;
}
} // namespace

class TstProjectWorkspaceSync : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The five files of a small document, byte for byte.
    void exportsFiveFiles() {
        TestEnv env;
        auto& standin = env.standin();
        env.backend().setToken(QStringLiteral("tok"));
        ProjectWorkspaceSyncService sync(env.backend());
        // Several entries leave fields out on purpose: pl2 has no title, the second task no
        // priority and the third task nothing at all. They bring out the placeholders checked
        // below.
        Json doc = Json::parse(R"({
            "projectId": "p1", "name": "Kite", "goals": ["Fly"],
            "activePlans": [{"planId": "pl1", "title": "Ship", "status": "active", "objectives": ["Tests", "Docs"]},
                            {"planId": "pl2"}],
            "openTasks": [{"taskId": "t1", "text": "Write code", "priority": "high"}, {"text": "Review"}, {}],
            "recentLogs": [{"logId": "l1", "content": "Started", "type": "MICRO_LOG"}, {"logId": "l2"}],
            "recentNoteTitles": ["Idea", "Ünïcode ✓"]})");
        // Added after parsing because the values depend on the machine's time zone. The entry
        // pushed last gets no time and is printed with "?".
        doc["recentLogs"][0]["createdAt"] = localMs(3, 5, 9, 7);
        doc["recentLogs"][1]["createdAt"] = localMs(12, 25, 23, 59);
        doc["recentLogs"].push_back(Json{{"content", "No time"}});
        standin.script("GET", "/api/v1/project/{id}/context", StandinReply::json(200, json::dump(doc)));

        DebugLog::startCapture();
        await(sync.syncOnSelection(QStringLiteral("p1")));
        const QStringList logged = DebugLog::captured();
        // The capture ends before the first comparison, since a failing QCOMPARE leaves the
        // function at once and would keep it running.
        DebugLog::stopCapture();

        const QString dir = exportDir(env, QStringLiteral("p1"));
        // Compares the whole list, so a second log line from the same sync would fail too.
        QCOMPARE(logged, QStringList{QStringLiteral("[WorkspaceSync] synced p1 to ") + dir});
        // A full listing of the folder, so an extra visible file left behind would be noticed.
        QCOMPARE(
            QDir(dir).entryList(QDir::Files, QDir::Name),
            (QStringList{"notes.md", "open-tasks.md", "plans-summary.md", "project.json", "recent-logs.md"}));
        // Month and day come without leading zeros, and so does the hour, but the minute has two
        // digits: hour 9, minute 7 gives "9:07".
        QCOMPARE(readFile(dir + "/recent-logs.md"),
                 QByteArray("# Recent Activity\n\n- 3/5 9:07 — Started\n- 12/25 23:59 — (no content)\n"
                            "- ? — No time\n"));
        // A blank line closes each plan, including the last one and one without objectives.
        QCOMPARE(readFile(dir + "/plans-summary.md"),
                 QByteArray("# Plans\n\n## Ship [active]\n- Tests\n- Docs\n\n## (untitled) [?]\n\n"));
        // The priority is printed in capitals, "high" as [HIGH], and a missing one as [?].
        QCOMPARE(
            readFile(dir + "/open-tasks.md"),
            QByteArray("# Open Tasks\n\n- [ ] [HIGH] Write code\n- [ ] [?] Review\n- [ ] [?] (no text)\n"));
        QCOMPARE(readFile(dir + "/notes.md"), QStringLiteral("# Notes\n\n- Idea\n- Ünïcode ✓\n").toUtf8());
        // The JSON copy keeps the document's key order; the log times are not part of it.
        QCOMPARE(readFile(dir + "/project.json"), QStringLiteral(R"({
  "projectId": "p1",
  "name": "Kite",
  "goals": [
    "Fly"
  ],
  "activePlans": [
    {
      "planId": "pl1",
      "title": "Ship",
      "status": "active",
      "objectives": [
        "Tests",
        "Docs"
      ]
    },
    {
      "planId": "pl2",
      "objectives": []
    }
  ],
  "openTasks": [
    {
      "taskId": "t1",
      "text": "Write code",
      "priority": "high"
    },
    {
      "text": "Review"
    },
    {}
  ],
  "recentDecisions": [],
  "recentLogs": [
    {
      "logId": "l1",
      "content": "Started",
      "type": "MICRO_LOG"
    },
    {
      "logId": "l2"
    },
    {
      "content": "No time"
    }
  ],
  "recentNoteTitles": [
    "Idea",
    "Ünïcode ✓"
  ],
  "milestones": [],
  "scopeInSummary": [],
  "scopeOutSummary": []
}
)")
                                                      .toUtf8());
    }

    // With just an id in the document the files are still written. Three of them hold a bare
    // heading, and the notes file says "(no notes)".
    void emptyDocument() {
        TestEnv env;
        env.standin().script("GET", "/api/v1/project/{id}/context",
                             StandinReply::json(200, R"({"projectId":"p2"})"));
        env.backend().setToken(QStringLiteral("tok"));
        ProjectWorkspaceSyncService sync(env.backend());
        const auto doc = await(sync.refresh(QStringLiteral("p2")));
        QVERIFY(doc);
        const QString dir = exportDir(env, QStringLiteral("p2"));
        QCOMPARE(readFile(dir + "/recent-logs.md"), QByteArray("# Recent Activity\n\n"));
        QCOMPARE(readFile(dir + "/plans-summary.md"), QByteArray("# Plans\n\n"));
        QCOMPARE(readFile(dir + "/open-tasks.md"), QByteArray("# Open Tasks\n\n"));
        QCOMPARE(readFile(dir + "/notes.md"), QByteArray("# Notes\n\n(no notes)\n"));
    }

    // A missing document writes nothing and keeps an earlier export; a failed refresh
    // reaches its caller, a failed selection sync only the log.
    void missingAndFailedFetches() {
        TestEnv env;
        auto& standin = env.standin();
        env.backend().setToken(QStringLiteral("tok"));
        ProjectWorkspaceSyncService sync(env.backend());
        standin.script("GET", "/api/v1/project/{id}/context",
                       StandinReply::json(200, R"({"projectId":"p3"})"), 1);
        // This first export is the baseline: the later steps check that notes.md still has this
        // content.
        await(sync.syncOnSelection(QStringLiteral("p3")));
        const QString notes = exportDir(env, QStringLiteral("p3")) + "/notes.md";
        QCOMPARE(readFile(notes), QByteArray("# Notes\n\n(no notes)\n"));

        standin.script("GET", "/api/v1/project/{id}/context", StandinReply::json(404, "{}"));
        await(sync.syncOnSelection(QStringLiteral("p3")));
        // A 404 counts as "no document": refresh returns an empty result and does not throw.
        QVERIFY(!await(sync.refresh(QStringLiteral("p3"))));
        QCOMPARE(readFile(notes), QByteArray("# Notes\n\n(no notes)\n"));

        standin.script("GET", "/api/v1/project/{id}/context", StandinReply::json(500, "{}"));
        // Other than the 404, a 500 comes out of refresh as an exception.
        QVERIFY_THROWS_EXCEPTION(ApiException, await(sync.refresh("p3")));
        DebugLog::startCapture();
        // An exception leaving this call would end the test, so the service has to absorb the
        // failure here.
        await(sync.syncOnSelection(QStringLiteral("p3")));
        QCOMPARE(DebugLog::captured(), QStringList());
        DebugLog::stopCapture();
        QCOMPARE(readFile(notes), QByteArray("# Notes\n\n(no notes)\n"));
    }

    // A backend-given id never points the export outside its folder.
    void exportStaysUnderItsFolder_data() {
        QTest::addColumn<QString>("id");
        QTest::newRow("parent") << "..";
        QTest::newRow("climbing") << "../../evil";
        QTest::newRow("slash") << "a/b";
        QTest::newRow("backslash") << "a\\b";
        QTest::newRow("empty") << "";
        QTest::newRow("drive") << "C:";
        // The text "%2e%2e" is the URL-encoded form of "..", which would turn into the parent
        // folder if something decoded it later.
        QTest::newRow("encoded parent") << "%2e%2e";
        // A QString can hold a NUL, but a system call taking a C string would stop at it and see
        // just "p1".
        QTest::newRow("NUL inside") << QStringLiteral("p1") + QChar(0) + QStringLiteral("x");
        QTest::newRow("line break") << "p1\nx";
        QTest::newRow("next line") << QStringLiteral("p1") + QChar(0x85);
        // Windows reserves these names regardless of case, and with an extension as well, so they
        // cannot serve as folders there.
        QTest::newRow("device name") << "CON";
        QTest::newRow("device name with extension") << "nul.txt";
        QTest::newRow("numbered device") << "lpt1";
        QTest::newRow("single blank") << " ";
        // Windows drops trailing dots and blanks from names, so "p1." and "p1 " would land in the
        // folder of "p1".
        QTest::newRow("trailing dot") << "p1.";
        QTest::newRow("trailing blank") << "p1 ";
        // 300 characters are more than the 255 that common file systems allow for one name.
        QTest::newRow("very long") << QString(300, QLatin1Char('a'));
    }
    void exportStaysUnderItsFolder() {
        QFETCH(QString, id);
        // The project's sandbox folder in the home folder follows the same rule.
        Project project;
        project.projectId = id;
        QVERIFY(!ProjectCubit::hostWorkspacePathFor(project));
        TestEnv env;
        // The strategy is called directly, so the id reaches the export without a backend answer
        // in between.
        LocalWorkspaceSyncStrategy strategy;
        ProjectContextDoc doc;
        DebugLog::startCapture();
        QVERIFY_THROWS_EXCEPTION(PlainException, await(strategy.sync(id, doc)));
        // value(0) gives an empty string when nothing was logged, so the check fails cleanly
        // instead of reading past the end.
        QVERIFY(
            DebugLog::captured().value(0).startsWith(QStringLiteral("[WorkspaceSync] failed to sync ") + id));
        DebugLog::stopCapture();
        // Not even the base folder exists, which shows that the id is refused before anything is
        // created.
        QVERIFY(!QDir(env.supportDir() + "/kestrova").exists());
    }

    // A link placed in the export's base, as a project's folder or as one of its files, never
    // takes the export outside the base.
    void exportNeverWritesThroughALink_data() {
        QTest::addColumn<bool>("folderIsLink");
        QTest::newRow("project folder is a link") << true;
        QTest::newRow("exported file is a link") << false;
    }
    void exportNeverWritesThroughALink() {
        QFETCH(bool, folderIsLink);
        TestEnv env;
        QTemporaryDir outside;
        // Named like one of the exported files, so that writing through either kind of link would
        // overwrite it.
        const QString victim = outside.path() + QStringLiteral("/project.json");
        QFile keep(victim);
        QVERIFY(keep.open(QIODevice::WriteOnly));
        keep.write("mine");
        keep.close();
        const QString folder = exportDir(env, QStringLiteral("p1"));
        // Creates just the parent, because the project folder's own place must stay free for the
        // link.
        QVERIFY(QDir().mkpath(QFileInfo(folder).absolutePath()));
        if (folderIsLink) {
            QVERIFY(QFile::link(outside.path(), folder));
        } else {
            QVERIFY(QDir().mkpath(folder));
            // Here the folder is real and a single file in it is the link, so checking the folder
            // alone would not be enough.
            QVERIFY(QFile::link(victim, folder + QStringLiteral("/project.json")));
        }
        LocalWorkspaceSyncStrategy strategy;
        ProjectContextDoc doc;
        QVERIFY_THROWS_EXCEPTION(PlainException, await(strategy.sync(QStringLiteral("p1"), doc)));
        QCOMPARE(readFile(victim), QByteArray("mine"));
        // Hidden files are listed too, so a temporary file or another exported file written
        // through the link would show up.
        QCOMPARE(QDir(outside.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"project.json"});
    }

    // ---- recent projects ------------------------------------------------------------------
    void recentStoreLoads_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");
        // Numbers are kept and cut to whole ones, so 2.7 becomes 2; a text or null drops its
        // entry. A root that is not an object gives an empty map.
        QTest::newRow("mixed values") << R"({"a": 5, "b": "x", "c": 2.7, "d": null})"
                                      << "a=5 c=2";
        QTest::newRow("not JSON") << "not json"
                                  << "";
        QTest::newRow("a list") << "[1]"
                                << "";
        QTest::newRow("absent") << ""
                                << "";
    }
    void recentStoreLoads() {
        QFETCH(QString, stored);
        TestEnv env;
        // For the "absent" row the preference is never set, which differs from storing an empty
        // text.
        if (!stored.isEmpty())
            Preferences::instance().setString(QLatin1String(ProjectRecentStore::kPreferenceKey), stored);
        ProjectRecentStore store;
        // Asking before the load gives 0, the same answer as for an unknown project.
        QCOMPARE(store.lastOpened(QStringLiteral("a")), qint64(0)); // not loaded yet
        const auto map = await(store._ensureLoaded());
        QStringList pairs;
        for (auto it = map.begin(); it != map.end(); ++it)
            pairs << it.key() + QLatin1Char('=') + QString::number(it.value());
        QTEST(pairs.join(QLatin1Char(' ')), "expected");
    }

    void markOpenedStoresTheWholeMap() {
        TestEnv env;
        // The clock starts at 1000 ms and is moved by 500 between the two calls, which gives the
        // times 1000 and 1500 below.
        Clock::setInstance(std::make_unique<VirtualClock>(1'000));
        // An unreadable stored value must not block marking; it is replaced by the new map.
        Preferences::instance().setString(QLatin1String(ProjectRecentStore::kPreferenceKey), "garbage");
        ProjectRecentStore store;
        await(store.markOpened(QStringLiteral("p1")));
        // The cast holds because this test installed a VirtualClock itself a few lines above.
        static_cast<VirtualClock&>(Clock::instance()).advance(500);
        await(store.markOpened(QStringLiteral("p2")));
        QCOMPARE(store.lastOpened(QStringLiteral("p1")), qint64(1'000));
        QCOMPARE(store.lastOpened(QStringLiteral("p2")), qint64(1'500));
        QCOMPARE(store.lastOpened(QStringLiteral("nope")), qint64(0));
        // The second call writes p1 again along with p2, so the stored text is the full map and
        // not the latest entry.
        QCOMPARE(Preferences::instance().getString(QLatin1String(ProjectRecentStore::kPreferenceKey)),
                 QStringLiteral(R"({"p1":1000,"p2":1500})"));
        Clock::setInstance(std::make_unique<SystemClock>());
    }
};

KS_TEST_GUILESS_MAIN(TstProjectWorkspaceSync)
} // namespace KS_TEST_UNIT

#include "tst_project_workspace_sync.moc"
