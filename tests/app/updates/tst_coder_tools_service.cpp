/*
 * Installs a code intelligence client from a fake update server and checks what is accepted, what
 * is refused and what stays on disk. Tests make a Fixture first, then change the server's
 * switches, version or padding to decide what the next install() meets. The client and its marker
 * file in the `lsp` folder are the state shared by install(), check() and installedPath(), so some
 * tests alter the client directly and ask again. Failed installs return false, and the reason is
 * looked up in the captured log. The last test starts a bridge process and reads the environment
 * it received.
 */
#include "config/env.h"
#include "routes/update_server.h"
#include "services/mcp_server_service.h"
#include "shared/app_paths.h"
#include "shared/clock.h"
#include "shared/debug_log.h"
#include "support/disk_fixtures.h"
#include "support/fake_bridge.h"
#include "support/test_env.h"
#include "support/virtual_time.h"
#include "updates/updates_area.h"
#include "updates_state/coder_tools_service.h"
#include "updates_state/file_digest.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {

// A missing or unreadable file gives empty bytes instead of an error, so a comparison with real
// content fails by itself.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The fake update server on loopback and the settings that point the app at it.
class Fixture {
public:
    // Has to run before an install: it clears the switches and sets the server's address together
    // with the public key that belongs to its signatures.
    Fixture() {
        server().switches.clear();
        Env::setOverride("KS_UPDATE_BASE_URL", m_env.standin().baseUrl());
        Env::setOverride("KS_UPDATE_PUBLIC_KEY", UpdateServer::publicKeyBase64());
    }
    // The overrides are static and would reach the tests that follow, so both are taken back. The
    // server still exists here, because m_env is destroyed after this body.
    ~Fixture() {
        for (const char* name : {"KS_UPDATE_BASE_URL", "KS_UPDATE_PUBLIC_KEY"})
            Env::setOverride(name, {});
    }
    // Changes made through this reference decide what the server offers next, so a test can vary
    // the offer between two installs.
    UpdateServer& server() { return UpdateServer::of(m_env.standin()); }

private:
    TestEnv m_env;
};

} // namespace

class TstCoderToolsService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void installsAndVerifies() {
        Fixture f;
        f.server().lspPaddingBytes = 512 * 1024;
        CoderToolsService service;
        QCOMPARE(await(service.check()), CoderToolsState::notInstalled);
        QCOMPARE(await(service.installedPath()), std::optional<QString>());

        // The callback appends to this local list, which is read only after install() has been
        // awaited to its end.
        QList<CoderToolsProgress> reports;
        const CoderToolsService::ProgressCallback onProgress = [&](const CoderToolsProgress& p) {
            reports << p;
        };
        QVERIFY(await(service.install(onProgress)));

        const QString folder = QDir(AppPaths::supportDir()).filePath(QStringLiteral("lsp"));
        QCOMPARE(await(service.cacheDir()), folder);
        QCOMPARE(readAll(folder + "/agent-lsp.exe"), f.server().lspClient());
        // The marker copies the manifest's version and digest as they were given.
        const Json marker = json::parse(readAll(folder + "/.installed"));
        QCOMPARE(json::toQString(marker["version"].get<std::string>()), QStringLiteral("1.4.0"));
        // The manifest gives the digest in upper case and the marker keeps it so, hence the
        // conversion of the computed one.
        QCOMPARE(json::toQString(marker["sha256"].get<std::string>()),
                 FileDigest::sha256(f.server().lspClient()).toUpper());
        QVERIFY(marker.contains("platform"));
        QCOMPARE(await(service.installedPath()), std::optional<QString>(folder + "/agent-lsp.exe"));

        // The reports, in order: a measured download between unmeasured steps.
        QCOMPARE(reports.first(),
                 (CoderToolsProgress{QStringLiteral("Checking for the latest version"), {}}));
        // A measured step carries a fraction, 0.0 at its start, while the unmeasured steps around
        // it carry none.
        QCOMPARE(reports[1], (CoderToolsProgress{QStringLiteral("Downloading code intelligence"), 0.0}));
        QCOMPARE(reports.last(), (CoderToolsProgress{QStringLiteral("Ready"), {}}));
        // Counted from the end, because the number of download reports depends on how the data
        // arrives. The last four are the finished download at 1.0, Verifying, Installing and
        // Ready.
        QCOMPARE(reports[reports.size() - 3].message, QStringLiteral("Verifying"));
        QCOMPARE(reports[reports.size() - 2].message, QStringLiteral("Installing"));
        QCOMPARE(reports[reports.size() - 4].fraction, std::optional<double>(1.0));
    }

    void refusedInstalls_data() {
        QTest::addColumn<QString>("switchName");
        QTest::addColumn<QString>("logged");
        // The log line goes on after this text, so the rows give just its beginning.
        QTest::newRow("digest mismatch") << "lsp-wrong-digest"
                                         << "[coder-tools] checksum mismatch: expected ";
        // A missing signature and a wrong one lead to the same message; the switch alone tells the
        // two rows apart.
        QTest::newRow("unsigned manifest") << "unsigned"
                                           << "[coder-tools] the manifest is not signed by Kestrova";
        QTest::newRow("badly signed manifest") << "bad-signature"
                                               << "[coder-tools] the manifest is not signed by Kestrova";
    }
    void refusedInstalls() {
        QFETCH(QString, switchName);
        QFETCH(QString, logged);
        Fixture f;
        f.server().switches.insert(switchName);
        // The capture spans just this attempt, so a matching line cannot come from an earlier
        // install.
        DebugLog::startCapture();
        CoderToolsService service;
        // An empty callback is accepted when nobody follows the progress. A refusal comes back as
        // false, not as an exception.
        QVERIFY(!await(service.install({})));
        const QStringList lines = DebugLog::captured();
        DebugLog::stopCapture();
        QVERIFY2(
            std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(logged); }),
            qPrintable(lines.join('\n')));
        // Nothing is written.
        QVERIFY(!QFileInfo::exists(QDir(AppPaths::supportDir()).filePath(QStringLiteral("lsp"))));
    }

    // A signed manifest of a client older than the installed one is refused; the installed
    // client and its marker stay as they were.
    void olderClientIsRefused_data() {
        QTest::addColumn<QString>("offered");
        QTest::addColumn<QString>("switchName");
        QTest::addColumn<bool>("installs");
        // The first install of the test puts 1.4.0 in place, the version the server offers unless
        // told otherwise, and the rows are measured against that.
        QTest::newRow("one patch back") << "1.3.9"
                                        << "" << false;
        // A pre-release ranks below its release, so 1.4.0-rc1 counts as older than 1.4.0.
        QTest::newRow("a pre-release of the installed one") << "1.4.0-rc1"
                                                            << "" << false;
        // The offered version equals the installed one, which the next row shows to be acceptable,
        // so the refusal can only come from the switch.
        QTest::newRow("no version to tell") << "1.4.0"
                                            << "lsp-no-version" << false;
        // An equal version is not older: the client is replaced by the one now offered.
        QTest::newRow("the same again") << "1.4.0"
                                        << "" << true;
        // Versions compare number by number, 10 against 4. Compared as text, 1.10.0 would rank
        // below 1.4.0 and be refused.
        QTest::newRow("newer") << "1.10.0"
                               << "" << true;
    }
    void olderClientIsRefused() {
        QFETCH(QString, offered);
        QFETCH(QString, switchName);
        QFETCH(bool, installs);
        Fixture f;
        CoderToolsService service;
        QVERIFY(await(service.install({})));
        const QString folder = QDir(AppPaths::supportDir()).filePath(QStringLiteral("lsp"));
        const QStringList before = folderListing(folder);

        // Changed only after the first install, so that one still gets the default version.
        f.server().lspVersion = offered;
        f.server().lspPaddingBytes = 32 * 1024; // another client, to tell them apart
        if (!switchName.isEmpty())
            f.server().switches.insert(switchName);
        DebugLog::startCapture();
        QCOMPARE(await(service.install({})), installs);
        const QStringList lines = DebugLog::captured();
        DebugLog::stopCapture();
        if (installs) {
            QCOMPARE(readAll(service.clientPath()), f.server().lspClient());
            QCOMPARE(await(service.check()), CoderToolsState::ready);
            return;
        }
        // The listing taken before the second install must match, so a refusal may neither add nor
        // remove a file.
        QCOMPARE(folderListing(folder), before);
        QVERIFY2(std::any_of(lines.begin(), lines.end(),
                             [](const QString& l) { return l.startsWith("[coder-tools] refused version "); }),
                 qPrintable(lines.join('\n')));
    }

    // The client is written to disk as it arrives, up to a cap; a download that fails leaves
    // no partial file, no folder it made, and an installed client as it was.
    void failedDownloadLeavesNothing_data() {
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<qint64>("fileSizeLimit"); // 0: none
        QTest::addColumn<bool>("installedBefore");
        QTest::addColumn<QString>("logged");
        // The 512 KiB of padding exceed this cap of 256 KiB, the 262144 bytes that the message
        // names.
        QTest::newRow("larger than the cap")
            << qint64(256 * 1024) << qint64(0) << false
            << "[coder-tools] install failed: Exception: the client is larger "
               "than 262144 bytes";
        QTest::newRow("larger than the cap, over an installed client")
            << qint64(256 * 1024) << qint64(0) << true
            << "[coder-tools] install failed: Exception: the client is larger than 262144 bytes";
        // The cap keeps its normal value here, so the only obstacle is the process's file size
        // limit of 128 KiB.
        QTest::newRow("disk full") << CoderToolsService::kMaxClientBytes << qint64(128 * 1024) << false
                                   << "[coder-tools] install failed: Exception: cannot write ";
        QTest::newRow("disk full, over an installed client")
            << CoderToolsService::kMaxClientBytes << qint64(128 * 1024) << true
            << "[coder-tools] install failed: Exception: cannot write ";
    }
    void failedDownloadLeavesNothing() {
        QFETCH(qint64, cap);
        QFETCH(qint64, fileSizeLimit);
        QFETCH(bool, installedBefore);
        QFETCH(QString, logged);
        Fixture f;
        CoderToolsService service;
        const QString folder = QDir(AppPaths::supportDir()).filePath(QStringLiteral("lsp"));
        if (installedBefore)
            QVERIFY(await(service.install({})));
        // Taken even when nothing is installed and the folder does not exist, so that one
        // comparison serves both kinds of row.
        const QStringList before = folderListing(folder);

        // Newer than the installed 1.4.0, so the install is not refused for its version and gets
        // as far as the download.
        f.server().lspVersion = QStringLiteral("1.5.0");
        f.server().lspPaddingBytes = 512 * 1024;
        // Lowered after the first install, which has to succeed under the normal cap.
        service.setMaxClientBytes(cap);
        DebugLog::startCapture();
        bool installed = true;
        {
            // The limit ends with this block, so the checks that follow run without it.
            std::optional<FileSizeLimit> full;
            if (fileSizeLimit > 0)
                full.emplace(fileSizeLimit);
            installed = await(service.install({}));
        }
        const QStringList lines = DebugLog::captured();
        DebugLog::stopCapture();
        QVERIFY(!installed);
        QVERIFY2(
            std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(logged); }),
            qPrintable(lines.join('\n')));
        // Without an earlier install the folder must be gone again, even if the failed attempt had
        // made it for its partial file.
        QCOMPARE(QFileInfo::exists(folder), installedBefore);
        QCOMPARE(folderListing(folder), before);
        QCOMPARE(await(service.check()),
                 installedBefore ? CoderToolsState::ready : CoderToolsState::notInstalled);
    }

    void installedMeansBothFilesUnchanged() {
        Fixture f;
        CoderToolsService service;
        QVERIFY(await(service.install({})));
        QCOMPARE(await(service.check()), CoderToolsState::ready);
        // Changed on disk since its install: the bridge must not run it.
        {
            QFile client(service.clientPath());
            // Appending changes the size as well as the digest, so a result kept from the check
            // before cannot answer for this file.
            QVERIFY(client.open(QIODevice::Append));
            client.write("#");
        }
        QCOMPARE(await(service.check()), CoderToolsState::notInstalled);
        // The marker present but the client deleted.
        QVERIFY(QFile::remove(service.clientPath()));
        QCOMPARE(await(service.check()), CoderToolsState::notInstalled);
        QCOMPARE(await(service.installedPath()), std::optional<QString>());
        // A platform without a client build.
        service.setPlatformIdForTests(QString());
        QCOMPARE(await(service.check()), CoderToolsState::unsupported);
        QVERIFY(!await(service.install({})));
    }

    // A verified client is not read again while its size and modification time are those the
    // marker recorded; any change to either has it read and judged again.
    void verifiedDigestIsKeptWhileTheClientIsUnchanged_data() {
        QTest::addColumn<QByteArray>("replacement"); // the client's new bytes; empty: as it is
        QTest::addColumn<qint64>("moveTimeMs");      // moved by this much after the change
        QTest::addColumn<CoderToolsState>("expected");
        QTest::newRow("untouched") << QByteArray() << qint64(0) << CoderToolsState::ready;
        // Only the recorded digest can give ready here: the bytes no longer have it.
        QTest::newRow("other bytes, same size and time")
            << QByteArray("same-size") << qint64(0) << CoderToolsState::ready;
        // The time has moved by 5000 ms, so the client is read again and its new bytes no longer
        // match the digest.
        QTest::newRow("other bytes, other time")
            << QByteArray("same-size") << qint64(5000) << CoderToolsState::notInstalled;
        // Seven bytes are added and the old time is put back: the changed size alone must cause a
        // new reading.
        QTest::newRow("other size, same time")
            << QByteArray("longer!") << qint64(0) << CoderToolsState::notInstalled;
        // The client is read again, its bytes still match, and the marker then gets the new time.
        QTest::newRow("same bytes, other time") << QByteArray() << qint64(5000) << CoderToolsState::ready;
    }
    void verifiedDigestIsKeptWhileTheClientIsUnchanged() {
        QFETCH(QByteArray, replacement);
        QFETCH(qint64, moveTimeMs);
        QFETCH(CoderToolsState, expected);
        Fixture f;
        CoderToolsService service;
        QVERIFY(await(service.install({})));
        // Parses the marker anew at each call. A field it lacks gives -1, so a missing record
        // cannot pass for the client's size.
        const auto recorded = [&service] {
            const Json marker = json::parse(readAll(service.markerPath()));
            return std::make_pair(marker.value("clientSize", qint64(-1)),
                                  marker.value("clientModifiedMs", qint64(-1)));
        };
        // The first check reads the client and records what it found.
        QCOMPARE(await(service.check()), CoderToolsState::ready);
        // QFileInfo caches what it has read, and the size and time are read on the next line, so
        // `before` keeps giving the old values after the client is rewritten.
        const QFileInfo before(service.clientPath());
        QCOMPARE(recorded(), std::make_pair(before.size(), before.lastModified().toMSecsSinceEpoch()));

        QByteArray bytes = readAll(service.clientPath());
        if (!replacement.isEmpty()) {
            // "same-size" keeps the length, anything else adds to it.
            bytes = replacement == "same-size" ? QByteArray(bytes.size(), 'x') : bytes + replacement;
            QFile client(service.clientPath());
            QVERIFY(client.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(client.write(bytes), bytes.size());
        }
        {
            // Writing moved the modification time, so it is set to the old one plus moveTimeMs: 0
            // restores it, 5000 puts it five seconds later. This must follow the closing of the
            // writer above, whose flush would move the time again.
            QFile client(service.clientPath());
            // setFileTime() needs an open file. ReadWrite leaves the content alone, where
            // WriteOnly by itself would truncate it.
            QVERIFY(client.open(QIODevice::ReadWrite));
            QVERIFY(client.setFileTime(before.lastModified().addMSecs(moveTimeMs),
                                       QFileDevice::FileModificationTime));
        }
        QCOMPARE(await(service.check()), expected);
        // Both calls must agree: there is a path exactly when the state is ready.
        QCOMPARE(await(service.installedPath()).has_value(), expected == CoderToolsState::ready);
        // A client read again and found right is recorded as it now is.
        if (expected == CoderToolsState::ready && moveTimeMs != 0)
            QCOMPARE(recorded().second, before.lastModified().addMSecs(moveTimeMs).toMSecsSinceEpoch());
    }

    // The next bridge the app starts receives the installed client in its environment.
    void nextBridgeReceivesTheClient() {
        Fixture f;
        auto clock = std::make_unique<VirtualClock>();
        // setInstance() takes over the owning pointer, so a plain one is kept for advancing the
        // clock later.
        VirtualClock* virtualClock = clock.get();
        Clock::setInstance(std::move(clock));
        QTemporaryDir appDir;
        QTemporaryDir work;
        const QString record = work.filePath(QStringLiteral("starts.jsonl"));
        // Set before the bridge starts, since a child process receives its environment at its
        // start.
        qputenv("KS_FAKE_BRIDGE_RECORD", record.toUtf8());
        FakeBridge::setMode(QStringLiteral("serve"));
        FakeBridge::installInto(appDir.path());
        McpServerService& bridge = McpServerService::instance();
        bridge.setApplicationDir(appDir.path());

        // Nothing else in this test tells the bridge about the client, so the path can reach it
        // only through this object, which therefore exists before start().
        UpdatesArea area([] {});
        QVERIFY(await(area.coderTools().install({})));
        bool started = false;
        // Captures nothing and takes what it needs as parameters, because those are kept in the
        // coroutine's frame while captures stay in the lambda object. A start that throws sets the
        // flag too, so the wait ends either way.
        auto run = [](McpServerService& b, bool* d) -> QCoro::Task<void> {
            try {
                co_await b.start();
            } catch (...) {
            }
            *d = true;
        };
        // Not awaited here, because start() may pause on the virtual clock, which moves only when
        // the test advances it.
        auto task = run(bridge, &started);
        // A bridge whose port another program took meanwhile ends at once and comes back
        // after a pause on the clock.
        QVERIFY(advanceClockUntil(*virtualClock, [&] { return started; }));
        // Every bridge started receives it, one brought back after such a pause as well.
        const std::vector<Json> starts = FakeBridge::records(record);
        // With no start recorded the loop below would check nothing and still pass.
        QVERIFY(!starts.empty());
        for (const Json& start : starts)
            QCOMPARE(json::toQString(start["env"]["KS_LSP_CLIENT"].get<std::string>()),
                     area.coderTools().clientPath());
        // Ends the bridge while the temporary folders with its program and its record still exist;
        // they are removed when the test returns.
        await(bridge.dispose());
        // Both variables belong to the whole process and would be passed on to programs started
        // later.
        qunsetenv("KS_FAKE_BRIDGE_RECORD");
        qunsetenv("KS_FAKE_BRIDGE_MODE");
    }
};

KS_TEST_MAIN(TstCoderToolsService)
} // namespace KS_TEST_UNIT

#include "tst_coder_tools_service.moc"
