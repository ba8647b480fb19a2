#include "config/env.h"
#include "routes/update_server.h"
#include "shared/debug_log.h"
#include "shared/process_runner.h"
#include "support/disk_fixtures.h"
#include "support/test_env.h"
#include "updates_state/file_digest.h"
#include "updates_state/file_writes.h"
#include "updates_state/install_layout.h"
#include "updates_state/install_recovery.h"
#include "updates_state/signer_inspector.h"
#include "updates_state/update_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLockFile>
#include <QNetworkReply>
#include <QProcess>
#include <QSemaphore>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>
#include <cerrno>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {

const QString kIncomplete =
    QStringLiteral("The update information was incomplete, so nothing was downloaded.");
const QString kNotSigned =
    QStringLiteral("The update information was not signed by Kestrova, so nothing was downloaded.");
const QString kMismatch = QStringLiteral(
    "The downloaded file did not match its expected checksum, so it was deleted. This means the "
    "download was corrupted or altered in transit. Try again.");
const QString kNotInstalled = QStringLiteral(
    "The update could not be installed, so nothing was changed and the current version still works. ");

// When a test plants its link: before the install, or before the start's recovery (else after
// the install step of that number).
constexpr int kBefore = -1;
constexpr int kAtStart = -2;

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QStringList namesIn(const QString& folder) {
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    names.sort();
    return names;
}

// A copy of the tree at `from` as it is this moment (the lock file aside: it names this
// process, which a kill would have ended).
void copyTree(const QString& from, const QString& to) {
    QDir().mkpath(to);
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo entry = it.fileInfo();
        const QString copy = to + QLatin1Char('/') + QDir(from).relativeFilePath(entry.filePath());
        if (entry.fileName() == QLatin1String(".install.lock"))
            continue;
        if (entry.isDir())
            QDir().mkpath(copy);
        else
            QVERIFY(QFile::copy(entry.filePath(), copy));
    }
}

// Holds every worker of the shared thread pool until released, so that work handed to it waits.
// It goes only once each worker has passed its gate: a worker that a loaded machine runs late
// would otherwise come to a gate that is gone and wait there for ever.
class PoolHold {
public:
    PoolHold() : m_workers(QThreadPool::globalInstance()->maxThreadCount()), m_closed(m_workers) {
        for (int i = 0; i < m_workers; ++i)
            QThreadPool::globalInstance()->start([this] {
                m_gate.acquire();
                m_passed.release();
            });
    }
    ~PoolHold() {
        release();
        m_passed.acquire(m_workers);
    }
    void release() {
        m_gate.release(m_closed);
        m_closed = 0;
    }

private:
    QSemaphore m_gate;
    QSemaphore m_passed;
    const int m_workers;
    int m_closed;
};

// Records the processes the updater starts instead of starting them.
class RecordingRunner : public ProcessRunner {
public:
    QCoro::Task<ProcessResult> run(ProcessSpec spec) override {
        started.push_back(spec);
        co_return ProcessResult{0, {}, {}};
    }
    void startDetached(const ProcessSpec& spec) override { started.push_back(spec); }
    std::vector<ProcessSpec> started;
};

// An install on disk (the running program in the flat layout unless told otherwise), the fake
// update server on loopback, and an update service pointed at both.
class Fixture {
public:
    explicit Fixture(const QString& runningFrom = QStringLiteral("app/ks_chat.exe")) {
        server().switches.clear();
        Env::setOverride("KS_UPDATE_BASE_URL", m_env.standin().baseUrl());
        Env::setOverride("KS_UPDATE_PUBLIC_KEY", UpdateServer::publicKeyBase64());
        Env::setOverride("KS_UPDATE_PUBLISHER", UpdateServer::publisher());
        running = root() + QLatin1Char('/') + runningFrom;
        writeFile(running, QByteArray("running build ") + QByteArray(64, 'r'));
        service.setExecutablePath(running);
        service.setDownloadFolder(m_dir.filePath(QStringLiteral("Downloads")));
        service.setProcessRunner(runner);
        service.setSignerInspector(std::make_shared<FixtureSignerInspector>(m_dir.filePath("signers.json")));
    }
    ~Fixture() {
        for (const char* name : {"KS_UPDATE_BASE_URL", "KS_UPDATE_PUBLIC_KEY", "KS_UPDATE_PUBLISHER"})
            Env::setOverride(name, {});
    }

    UpdateServer& server() { return UpdateServer::of(m_env.standin()); }
    QString root() const { return m_dir.filePath(QStringLiteral("Kestrova")); }
    // A folder beside the install, outside it.
    QString outside() const { return m_dir.filePath(QStringLiteral("Elsewhere")); }
    QString downloads() const { return m_dir.filePath(QStringLiteral("Downloads")); }
    // The signers of the programs the server publishes now, as the platform would report them.
    void publishSigners() { writeFile(m_dir.filePath("signers.json"), server().signerFixture()); }

    bool downloadNow() {
        await(service.check());
        return service.status() == UpdateStatus::available && await(service.download());
    }

    UpdateService service;
    std::shared_ptr<RecordingRunner> runner = std::make_shared<RecordingRunner>();
    QString running;

private:
    TestEnv m_env;
    QTemporaryDir m_dir;
};

} // namespace

class TstUpdateService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void check_data() {
        QTest::addColumn<QString>("switches");
        QTest::addColumn<QString>("version");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        const int available = int(UpdateStatus::available), failed = int(UpdateStatus::failed);
        QTest::newRow("newer") << ""
                               << "0.7.29" << available << "";
        QTest::newRow("the same") << ""
                                  << "0.7.28" << int(UpdateStatus::upToDate) << "";
        QTest::newRow("a pre-release of this one") << ""
                                                   << "0.7.28-beta" << int(UpdateStatus::upToDate) << "";
        QTest::newRow("short digest") << "short-digest"
                                      << "0.7.29" << failed << kIncomplete;
        QTest::newRow("missing url") << "missing-url"
                                     << "0.7.29" << failed << kIncomplete;
        QTest::newRow("no signature") << "unsigned"
                                      << "0.7.29" << failed << kNotSigned;
        QTest::newRow("bad signature") << "bad-signature"
                                       << "0.7.29" << failed << kNotSigned;
        QTest::newRow("server error") << "server-error"
                                      << "0.7.29" << failed << "The update server answered HTTP 500.";
    }
    void check() {
        QFETCH(QString, switches);
        QFETCH(QString, version);
        QFETCH(int, status);
        QFETCH(QString, message);
        Fixture f;
        // A valid manifest first: a later failing check leaves it in place.
        f.server().version = QStringLiteral("0.7.29");
        await(f.service.check());
        QCOMPARE(f.service.status(), UpdateStatus::available);
        QCOMPARE(f.service.info()->version, QStringLiteral("0.7.29"));

        f.server().version = version;
        for (const QString& s : switches.split(QLatin1Char(','), Qt::SkipEmptyParts))
            f.server().switches.insert(s);
        QSignalSpy changes(&f.service, &UpdateService::changed);
        await(f.service.check());
        QCOMPARE(int(f.service.status()), status);
        QCOMPARE(f.service.message().value_or(QString()), message);
        QCOMPARE(f.service.info()->version,
                 UpdateStatus(status) == UpdateStatus::failed ? QStringLiteral("0.7.29") : version);
        QVERIFY(changes.count() >= 2); // checking, then the verdict
    }

    void unreachableServer() {
        Fixture f;
        Env::setOverride("KS_UPDATE_BASE_URL", QStringLiteral("http://127.0.0.1:9"));
        await(f.service.check());
        QCOMPARE(f.service.status(), UpdateStatus::failed);
        QVERIFY(f.service.message()->startsWith(QStringLiteral("Could not reach the update server: ")));
        // Outside this machine, only https.
        Env::setOverride("KS_UPDATE_BASE_URL", QStringLiteral("http://updates.example.test"));
        await(f.service.check());
        QVERIFY(f.service.message()->contains(QStringLiteral("only fetched over https")));
    }

    void downloadVerifies() {
        Fixture f;
        QList<double> published;
        QObject::connect(&f.service, &UpdateService::changed, &f.service, [&] {
            if (f.service.status() == UpdateStatus::downloading && f.service.progress())
                published << *f.service.progress();
        });
        QVERIFY(f.downloadNow());
        QCOMPARE(f.service.status(), UpdateStatus::downloaded);
        const QString path = QDir(f.downloads()).filePath(QStringLiteral("Kestrova-0.7.29-win-x64.zip"));
        QCOMPARE(f.service.downloadedPath().value_or(QString()), path);
        QCOMPARE(readAll(path), f.server().archive());
        QCOMPARE(f.service.progress().value_or(0), 1.0);
        QCOMPARE(published.first(), 0.0);
        QVERIFY(std::is_sorted(published.begin(), published.end()));
        QCOMPARE(namesIn(f.downloads()), QStringList{QStringLiteral("Kestrova-0.7.29-win-x64.zip")});
    }

    void tamperedDownloadIsDeleted() {
        Fixture f;
        f.server().switches.insert(QStringLiteral("wrong-digest"));
        QVERIFY(!f.downloadNow());
        QCOMPARE(f.service.status(), UpdateStatus::failed);
        QCOMPARE(f.service.failedPhase(), UpdatePhase::download);
        QCOMPARE(f.service.message().value_or(QString()), kMismatch);
        QCOMPARE(namesIn(f.downloads()), QStringList{});
        QVERIFY(!f.service.downloadedPath());
        // Nothing verified, nothing to install.
        QVERIFY(!await(f.service.install()));
        QCOMPARE(f.service.message().value_or(QString()),
                 QStringLiteral("There is no verified download to install."));
    }

    void installLayout() {
        Fixture f;
        f.publishSigners();
        QVERIFY(f.downloadNow());
        const QByteArray runningBefore = readAll(f.running);
        QVERIFY(await(f.service.install()));
        QCOMPARE(f.service.status(), UpdateStatus::installed);
        QCOMPARE(f.service.message().value_or(QString()),
                 QStringLiteral("Version 0.7.29 is installed. Restart Kestrova to use it."));

        const QString root = f.root();
        QCOMPARE(readAll(root + "/current.txt"), QByteArray("0.7.29"));
        const QByteArray launcher = readAll(root + "/Start-Kestrova.bat");
        QCOMPARE(launcher.size(), 647);
        QCOMPARE(launcher, InstallLayout::launcherText());
        QCOMPARE(namesIn(root), (QStringList{"Start-Kestrova.bat", "app", "current.txt", "versions"}));
        QCOMPARE(namesIn(root + "/versions"), QStringList{"0.7.29"});
        QCOMPARE(namesIn(root + "/versions/0.7.29/app"), (QStringList{"README.txt", "ks_chat.exe"}));
        QCOMPARE(await(FileDigest::sha256(root + "/versions/0.7.29/app/ks_chat.exe")),
                 f.server().programDigest());
        // The running copy is never written to.
        QCOMPARE(readAll(f.running), runningBefore);

        // Restarting starts the version current.txt names, from its own folder.
        await(f.service.relaunch(f.service.installRoot()));
        QCOMPARE(f.runner->started.size(), size_t(1));
        QCOMPARE(f.runner->started[0].program, root + "/versions/0.7.29/app/ks_chat.exe");
        QCOMPARE(f.runner->started[0].workingDirectory, root + "/versions/0.7.29/app");
        QCOMPARE(f.runner->started[0].arguments, QStringList{});
    }

    void installRefused_data() {
        QTest::addColumn<QString>("switchName");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no program") << "no-exe"
                                    << "the archive did not contain app\\ks_chat.exe";
        QTest::newRow("tiny program") << "tiny-exe"
                                      << "app\\ks_chat.exe is implausibly small — a truncated extract";
        QTest::newRow("zip slip") << "zip-slip"
                                  << "the archive holds an unsafe entry \"../escaped.txt\"";
        QTest::newRow("unsigned program")
            << "unsigned-exe"
            << "the downloaded app is signed by \"nobody\" but this install is signed by \"" +
                   UpdateServer::publisher();
        QTest::newRow("another publisher")
            << "other-publisher"
            << "the downloaded app is signed by \"CN=Someone Else\" but this install is signed by";
    }
    void installRefused() {
        QFETCH(QString, switchName);
        QFETCH(QString, reason);
        Fixture f;
        f.server().switches.insert(switchName);
        f.publishSigners();
        QVERIFY(f.downloadNow());
        QVERIFY(!await(f.service.install()));
        QCOMPARE(f.service.status(), UpdateStatus::failed);
        QCOMPARE(f.service.failedPhase(), UpdatePhase::install);
        const QString message = f.service.message().value_or(QString());
        QVERIFY2(message.startsWith(kNotInstalled + reason), qPrintable(message));
        // Nothing was changed: no staging or versions folder, no version, no pointer, nothing outside.
        QCOMPARE(namesIn(f.root()), QStringList{"app"});
        QVERIFY(!QFileInfo::exists(QFileInfo(f.root()).absolutePath() + "/escaped.txt"));
    }

    // Whatever step fails, the install root is given back byte for byte: no version folder, no
    // rewritten launcher or current.txt, no staging or working files, no "versions" folder it made.
    void failedInstallLeavesTheRootAsItWas_data() {
        QTest::addColumn<QString>("switchName");
        QTest::addColumn<qint64>("fileSizeLimit"); // 0: none
        QTest::addColumn<QString>("blocked");      // a file of the root that is a folder instead
        QTest::addColumn<bool>("earlierInstall");
        QTest::addColumn<QString>("reason");
        QTest::newRow("archive bomb") << "bomb" << qint64(0) << "" << false
                                      << "the archive would unpack to more than 32 times its own size";
        QTest::newRow("disk full before anything") << "" << qint64(1) << "" << false << "cannot lock ";
        QTest::newRow("disk full while unpacking")
            << "" << qint64(256 * 1024) << "" << true << "extract failed: cannot write \"app/ks_chat.exe\"";
        QTest::newRow("unsigned program")
            << "unsigned-exe" << qint64(0) << "" << false << "the downloaded app is signed by \"nobody\"";
        QTest::newRow("launcher cannot be replaced, flat install")
            << "" << qint64(0) << "Start-Kestrova.bat" << false << "cannot move ";
        QTest::newRow("launcher cannot be replaced, earlier install")
            << "" << qint64(0) << "Start-Kestrova.bat" << true << "cannot move ";
        QTest::newRow("current.txt cannot be replaced, flat install")
            << "" << qint64(0) << "current.txt" << false << "cannot move ";
        QTest::newRow("current.txt cannot be replaced, earlier install")
            << "" << qint64(0) << "current.txt" << true << "cannot move ";
    }
    void failedInstallLeavesTheRootAsItWas() {
        QFETCH(QString, switchName);
        QFETCH(qint64, fileSizeLimit);
        QFETCH(QString, blocked);
        QFETCH(bool, earlierInstall);
        QFETCH(QString, reason);
        Fixture f;
        if (!switchName.isEmpty())
            f.server().switches.insert(switchName);
        f.publishSigners();
        QVERIFY(f.downloadNow());
        const QString root = f.root();
        if (earlierInstall) {
            writeFile(root + "/versions/0.7.20/app/ks_chat.exe", "an earlier update");
            // A folder of the very version being installed, left by an earlier attempt.
            writeFile(root + "/versions/0.7.29/app/ks_chat.exe", "an earlier attempt");
            if (blocked != QLatin1String("current.txt"))
                writeFile(root + "/current.txt", "0.7.20");
            if (blocked != QLatin1String("Start-Kestrova.bat"))
                writeFile(root + "/Start-Kestrova.bat", "REM the launcher as it was\r\n");
        }
        if (!blocked.isEmpty())
            writeFile(root + "/" + blocked + "/keep.txt", "in the way");
        const QStringList before = folderListing(root);

        bool installed = true;
        {
            std::optional<FileSizeLimit> full;
            if (fileSizeLimit > 0)
                full.emplace(fileSizeLimit);
            installed = await(f.service.install());
        }
        QVERIFY(!installed);
        QCOMPARE(f.service.status(), UpdateStatus::failed);
        const QString message = f.service.message().value_or(QString());
        QVERIFY2(message.startsWith(kNotInstalled + reason), qPrintable(message));
        QCOMPARE(folderListing(root), before);

        // Once the way is clear, the same download installs.
        if (!blocked.isEmpty() && switchName.isEmpty()) {
            QVERIFY(QDir(root + "/" + blocked).removeRecursively());
            QVERIFY(await(f.service.install()));
            QCOMPARE(readAll(root + "/current.txt"), QByteArray("0.7.29"));
            QCOMPARE(readAll(root + "/Start-Kestrova.bat"), InstallLayout::launcherText());
            QCOMPARE(await(FileDigest::sha256(root + "/versions/0.7.29/app/ks_chat.exe")),
                     f.server().programDigest());
            QVERIFY(!namesIn(root + "/versions").contains(QStringLiteral(".replaced-0.7.29")));
            QVERIFY(!namesIn(root).contains(QStringLiteral("Start-Kestrova.bat.bak")));
        }
    }

    // Only the screen kept an older signed release from being installed: the service refuses
    // it itself, for the download and for the install.
    void olderReleaseIsRefused_data() {
        QTest::addColumn<QString>("version");
        QTest::newRow("one patch back") << "0.7.27";
        QTest::newRow("a pre-release of the running one") << "0.7.28-beta";
        QTest::newRow("an older minor") << "0.6.99";
        QTest::newRow("with a leading v") << "v0.7.1";
    }
    void olderReleaseIsRefused() {
        QFETCH(QString, version);
        const QString refusal =
            QStringLiteral("version %1 is older than the running version 0.7.28").arg(version);
        Fixture f;
        f.publishSigners();
        f.server().version = version;
        await(f.service.check());
        QCOMPARE(f.service.status(), UpdateStatus::upToDate);
        QVERIFY(!await(f.service.download()));
        QCOMPARE(f.service.failedPhase(), UpdatePhase::download);
        QCOMPARE(f.service.message().value_or(QString()), QStringLiteral("The download failed: ") + refusal);
        QVERIFY(!f.service.downloadedPath());
        QCOMPARE(namesIn(f.downloads()), QStringList{});

        // A verified download of a newer release is on disk when an older manifest arrives.
        f.server().version = QStringLiteral("0.7.29");
        QVERIFY(f.downloadNow());
        f.server().version = version;
        await(f.service.check());
        QCOMPARE(f.service.info()->version, version);
        const QStringList before = folderListing(f.root());
        QVERIFY(!await(f.service.install()));
        QCOMPARE(f.service.failedPhase(), UpdatePhase::install);
        QCOMPARE(f.service.message().value_or(QString()), kNotInstalled + refusal);
        QCOMPARE(folderListing(f.root()), before);
    }

    void downloadIsCapped() {
        Fixture f;
        f.service.setMaxDownloadBytes(512 * 1024);
        QVERIFY(!f.downloadNow());
        QCOMPARE(f.service.failedPhase(), UpdatePhase::download);
        QVERIFY2(f.service.message()->startsWith(
                     QStringLiteral("The download failed: the download is larger than 524288 bytes")),
                 qPrintable(*f.service.message()));
        QCOMPARE(namesIn(f.downloads()), QStringList{});
    }

    void staleArchiveIsNotInstalled() {
        Fixture f;
        f.publishSigners();
        QVERIFY(f.downloadNow());
        const QString path = *f.service.downloadedPath();
        // The archive changed on disk after its download: what would be unpacked is not what
        // was verified.
        QByteArray altered = readAll(path);
        altered[altered.size() / 2] = char(altered[altered.size() / 2] ^ 0x55);
        writeFile(path, altered);
        QVERIFY(!await(f.service.install()));
        QVERIFY(f.service.message()->endsWith(
            QStringLiteral("the downloaded file no longer matches its published "
                           "checksum")));
        QCOMPARE(namesIn(f.root() + "/versions"), QStringList{});

        // The automatic cycle does not reuse it either: it downloads the release anew.
        f.service.startAutoUpdates();
        QTRY_COMPARE_WITH_TIMEOUT(f.service.status(), UpdateStatus::downloaded, 20000);
        f.service.stopAutoUpdates();
        QCOMPARE(readAll(path), f.server().archive());
        QVERIFY(await(f.service.install()));
    }

    void rememberedDownloadFollowsTheManifest() {
        Fixture f;
        QVERIFY(f.downloadNow());
        const QString first = *f.service.downloadedPath();
        QList<UpdateStatus> seen;
        QObject::connect(&f.service, &UpdateService::changed, &f.service,
                         [&] { seen << f.service.status(); });
        // Same release: the cycle takes the remembered archive without fetching it again.
        f.service.startAutoUpdates();
        QTRY_VERIFY_WITH_TIMEOUT(!f.service.isCycleRunning(), 20000);
        QCOMPARE(f.service.status(), UpdateStatus::downloaded);
        QVERIFY(!seen.contains(UpdateStatus::downloading));
        // A newer release: the old archive does not stand in for it.
        f.server().version = QStringLiteral("0.7.30");
        f.service.startAutoUpdates();
        QTRY_VERIFY_WITH_TIMEOUT(
            !f.service.isCycleRunning() && f.service.status() == UpdateStatus::downloaded, 20000);
        f.service.stopAutoUpdates();
        QCOMPARE(f.service.info()->version, QStringLiteral("0.7.30"));
        QVERIFY(*f.service.downloadedPath() != first);
        QCOMPARE(readAll(*f.service.downloadedPath()), f.server().archive());
    }

    void pruneKeepsRunningAndPrevious() {
        // Running from an installed version, with another one named by current.txt.
        Fixture f(QStringLiteral("versions/0.7.25/app/ks_chat.exe"));
        const QString versions = f.root() + "/versions";
        for (const char* name : {"0.7.20", "0.7.27", "0.7.28", ".keep"})
            writeFile(versions + "/" + name + "/app/ks_chat.exe", "old");
        writeFile(versions + "/notes.txt", "a file stays");
        writeFile(f.root() + "/current.txt", "0.7.20");
        f.publishSigners();
        QVERIFY(f.downloadNow());
        QCOMPARE(f.service.installRoot(), f.root());
        QVERIFY(await(f.service.install()));
        QCOMPARE(namesIn(versions),
                 (QStringList{".keep", "0.7.20", "0.7.25", "0.7.28", "0.7.29", "notes.txt"}));
        QCOMPARE(readAll(f.root() + "/current.txt"), QByteArray("0.7.29"));
    }

    // Nothing under the install root is followed when the install or the start's recovery
    // writes, moves or deletes there: a link where a folder or file of the install belongs is
    // removed as a link (or the install stops with a clear error), and what it points to, outside
    // the install, stays as it is. The link is planted before the install, at the start, or while
    // the install runs (just after one of its steps).
    void plantedLinksAreRemovedAsLinks_data() {
        QTest::addColumn<QString>("entry");    // below the root
        QTest::addColumn<QString>("pointsTo"); // "folder", "file" or "nowhere", outside the install
        QTest::addColumn<QString>("earlier");  // the version an earlier install left, "" for none
        QTest::addColumn<int>("when");         // kBefore, kAtStart or the step it follows
        QTest::addColumn<QString>("refusal");  // "" when the install completes
        QTest::addColumn<bool>("stays");       // the link is left where it is
        const int unpacked = int(InstallStep::unpacked);
        QTest::newRow("staging folder") << "versions/.staging-0.7.29"
                                        << "folder"
                                        << "" << kBefore << "" << false;
        QTest::newRow("staging folder, pointing nowhere") << "versions/.staging-0.7.29"
                                                          << "nowhere"
                                                          << "" << kBefore << "" << false;
        QTest::newRow("staging folder, once unpacked")
            << "versions/.staging-0.7.29"
            << "folder"
            << "" << unpacked << "versions/.staging-0.7.29 is a link, not a folder" << false;
        QTest::newRow("set-aside folder") << "versions/.replaced-0.7.29"
                                          << "folder"
                                          << "0.7.29" << kBefore << "" << false;
        QTest::newRow("the version's own folder") << "versions/0.7.29"
                                                  << "folder"
                                                  << "" << kBefore << "" << false;
        QTest::newRow("versions, first install") << "versions"
                                                 << "folder"
                                                 << "" << kBefore << "" << false;
        QTest::newRow("versions, update") << "versions"
                                          << "folder"
                                          << "0.7.20" << kBefore << "" << false;
        QTest::newRow("versions, pointing nowhere") << "versions"
                                                    << "nowhere"
                                                    << "" << kBefore << "" << false;
        QTest::newRow("new current.txt") << "current.txt.tmp"
                                         << "file"
                                         << "0.7.20" << unpacked << "" << false;
        QTest::newRow("new launcher") << "Start-Kestrova.bat.tmp"
                                      << "file"
                                      << "" << int(InstallStep::pointerWritten) << "" << false;
        QTest::newRow("launcher's copy") << "Start-Kestrova.bat.bak"
                                         << "file"
                                         << "0.7.20" << int(InstallStep::launcherWritten) << "" << false;
        QTest::newRow("current.txt") << "current.txt"
                                     << "file"
                                     << "" << kBefore << "" << false;
        QTest::newRow("launcher") << "Start-Kestrova.bat"
                                  << "file"
                                  << "" << kBefore << "" << false;
        QTest::newRow("staging folder, at start") << "versions/.staging-0.7.30"
                                                  << "folder"
                                                  << "" << kAtStart << "" << false;
        QTest::newRow("set-aside folder, at start") << "versions/.replaced-0.7.20"
                                                    << "folder"
                                                    << "0.7.20" << kAtStart << "" << false;
        QTest::newRow("set-aside folder of a version gone, at start") << "versions/.replaced-0.7.20"
                                                                      << "folder"
                                                                      << "" << kAtStart << "" << false;
        QTest::newRow("new current.txt, at start") << "current.txt.tmp"
                                                   << "file"
                                                   << "0.7.20" << kAtStart << "" << false;
        // Not the recovery's to delete: the version that runs may be in it.
        QTest::newRow("versions, at start") << "versions"
                                            << "folder"
                                            << "" << kAtStart << "" << true;
    }
    void plantedLinksAreRemovedAsLinks() {
        QFETCH(QString, entry);
        QFETCH(QString, pointsTo);
        QFETCH(QString, earlier);
        QFETCH(int, when);
        QFETCH(QString, refusal);
        QFETCH(bool, stays);
        Fixture f;
        f.publishSigners();
        const QString root = f.root();
        const QString outside = f.outside();
        writeFile(outside + "/docs/letter.txt", "the user's own file");
        writeFile(outside + "/photos/cat.jpg", "a photo");
        // A file that reads like a version, and folders named as the install names its own.
        writeFile(outside + "/notes.txt", "0.7.20");
        writeFile(outside + "/.staging-0.7.30/half.txt", "not the install's");
        writeFile(outside + "/.replaced-0.7.31/app/ks_chat.exe", "not the install's");
        const QString target = pointsTo == QLatin1String("folder") ? outside
                               : pointsTo == QLatin1String("file") ? outside + "/notes.txt"
                                                                   : outside + "/gone";
        const QString link = root + "/" + entry;
        const auto plant = [&] {
            QDir().mkpath(QFileInfo(link).absolutePath());
            QVERIFY(QFile::link(target, link));
        };
        if (when == kBefore || when == kAtStart)
            plant();
        // An earlier install; through a "versions" link its version folder is outside.
        if (!earlier.isEmpty()) {
            writeFile(root + "/versions/" + earlier + "/app/ks_chat.exe", "an earlier install");
            if (entry != QLatin1String("current.txt"))
                writeFile(root + "/current.txt", earlier.toUtf8());
            if (entry != QLatin1String("Start-Kestrova.bat"))
                writeFile(root + "/Start-Kestrova.bat", "REM the launcher as it was\r\n");
        }
        QStringList outsideBefore = folderListing(outside);
        const QStringList rootBefore = folderListing(root);

        bool installed = true;
        if (when == kAtStart) {
            await(f.service.recoverInterruptedInstall());
        } else {
            QVERIFY(f.downloadNow());
            f.service.setStepObserver([&](InstallStep step) {
                if (int(step) != when)
                    return;
                const QString staging = root + "/versions/.staging-0.7.29";
                // What was unpacked is moved away first, outside; the link points to it.
                if (link == staging) {
                    QVERIFY(QDir().rename(staging, outside + "/unpacked"));
                    QVERIFY(QFile::link(outside + "/unpacked", link));
                } else {
                    plant();
                }
                outsideBefore = folderListing(outside);
            });
            installed = await(f.service.install());
        }
        QCOMPARE(folderListing(outside), outsideBefore);
        const QString message = f.service.message().value_or(QString());
        if (!refusal.isEmpty()) {
            QVERIFY(!installed);
            QVERIFY2(message.startsWith(kNotInstalled + root + "/" + refusal), qPrintable(message));
            QCOMPARE(folderListing(root), rootBefore);
            return;
        }
        QVERIFY2(installed, qPrintable(message));
        // No link is left below the root, but one the recovery leaves alone.
        QStringList links;
        for (const QString& line : folderListing(root)) {
            if (line.contains(QLatin1String(" link ")))
                links << line.section(QLatin1Char(' '), 0, 0);
        }
        QCOMPARE(links, stays ? QStringList{entry} : QStringList{});
        if (when != kAtStart) {
            QCOMPARE(readAll(root + "/current.txt"), QByteArray("0.7.29"));
            QCOMPARE(readAll(root + "/Start-Kestrova.bat"), InstallLayout::launcherText());
            QCOMPARE(await(FileDigest::sha256(root + "/versions/0.7.29/app/ks_chat.exe")),
                     f.server().programDigest());
        } else if (!earlier.isEmpty()) {
            QCOMPARE(readAll(root + "/current.txt"), earlier.toUtf8());
            QCOMPARE(readAll(root + "/versions/" + earlier + "/app/ks_chat.exe"),
                     QByteArray("an earlier install"));
        }
    }

    // A lock that no install holds (a power cut between its making and its first write leaves
    // one empty; a program killed leaves its own; or something else is at its name) is taken
    // over by the next install and the next start. One held by a running install is not, and a
    // folder at its name stops both with a clear error.
    void leftLockIsTakenOver_data() {
        QTest::addColumn<QString>("lock");
        QTest::addColumn<QString>("refusal"); // "" when it is taken over
        QTest::newRow("empty") << "empty"
                               << "";
        QTest::newRow("unreadable") << "garbage"
                                    << "";
        QTest::newRow("a link to an outside file") << "link"
                                                   << "";
        QTest::newRow("a link pointing nowhere") << "dangling"
                                                 << "";
        QTest::newRow("of a program that ended") << "ended"
                                                 << "";
        // QLockFile takes a lock over under a second name, which it reads through a link too.
        QTest::newRow("of a program that ended, a link at the take-over's name") << "ended, link beside"
                                                                                 << "";
        QTest::newRow("held by a running install") << "held"
                                                   << "another install is running in ";
        QTest::newRow("a folder") << "folder"
                                  << "cannot lock ";
    }
    void leftLockIsTakenOver() {
        QFETCH(QString, lock);
        QFETCH(QString, refusal);
        Fixture f;
        f.publishSigners();
        QVERIFY(f.downloadNow());
        const QString root = f.root();
        const QString lockFile = root + "/.install.lock";
        // A lock naming this very program, running: only as a link may it be taken over.
        const QByteArray live = QByteArray::number(QCoreApplication::applicationPid()) + "\n" +
                                QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8() +
                                "\n" + QSysInfo::machineHostName().toUtf8() + "\n";
        writeFile(f.outside() + "/lock.txt", live);
        const QStringList outsideBefore = folderListing(f.outside());
        qint64 ended = 0;
        if (lock.startsWith(QLatin1String("ended"))) {
            QProcess program;
            program.start(QStringLiteral("true"), QStringList{});
            QVERIFY(program.waitForStarted());
            ended = program.processId();
            QVERIFY(program.waitForFinished());
        }
        QLockFile held(lockFile);
        const auto plant = [&] {
            if (lock == QLatin1String("empty"))
                writeFile(lockFile, "");
            else if (lock == QLatin1String("garbage"))
                writeFile(lockFile, "\x01\x02not a lock\n\n");
            else if (lock == QLatin1String("link"))
                QVERIFY(QFile::link(f.outside() + "/lock.txt", lockFile));
            else if (lock == QLatin1String("dangling"))
                QVERIFY(QFile::link(f.outside() + "/gone", lockFile));
            else if (lock.startsWith(QLatin1String("ended")))
                writeFile(lockFile, QByteArray::number(ended) + "\nks_chat.exe\n" +
                                        QSysInfo::machineHostName().toUtf8() + "\n");
            else if (lock == QLatin1String("folder"))
                QVERIFY(QDir().mkpath(lockFile + "/inside"));
            else if (lock == QLatin1String("held"))
                QVERIFY(held.tryLock(0));
            if (lock.endsWith(QLatin1String("link beside")))
                QVERIFY(QFile::link(f.outside() + "/lock.txt", lockFile + ".rmlock"));
        };
        // Something the start puts in order.
        writeFile(root + "/versions/.staging-0.7.30/half.txt", "left by a cut install");

        plant();
        const QStringList recovered = InstallRecovery::run(root);
        if (refusal.isEmpty()) {
            QCOMPARE(recovered, (QStringList{"deleted " + root + "/versions/.staging-0.7.30",
                                             "deleted the empty " + root + "/versions"}));
            QVERIFY(!FileWrites::entryExists(lockFile));
            plant();
        } else {
            QVERIFY(FileWrites::entryExists(root + "/versions/.staging-0.7.30"));
            if (lock == QLatin1String("held"))
                QCOMPARE(recovered, QStringList{});
            else
                QVERIFY2(recovered.size() == 1 &&
                             recovered[0].startsWith("could not lock " + lockFile + ": "),
                         qPrintable(recovered.join(QLatin1Char('\n'))));
        }

        const bool installed = await(f.service.install());
        const QString message = f.service.message().value_or(QString());
        QCOMPARE(folderListing(f.outside()), outsideBefore);
        if (refusal.isEmpty()) {
            QVERIFY2(installed, qPrintable(message));
            QCOMPARE(readAll(root + "/current.txt"), QByteArray("0.7.29"));
            QVERIFY(!FileWrites::entryExists(lockFile));
            QVERIFY(!FileWrites::entryExists(lockFile + ".rmlock"));
        } else {
            QVERIFY(!installed);
            QVERIFY2(message.startsWith(kNotInstalled + refusal), qPrintable(message));
            QVERIFY(!FileWrites::entryExists(root + "/current.txt"));
        }
    }

    // On a full disk the start cannot take its lock: it leaves the root as it is and logs why.
    void recoveryOnAFullDiskSaysWhy() {
        Fixture f;
        const QString root = f.root();
        writeFile(root + "/versions/.staging-0.7.30/half.txt", "left by a cut install");
        const QStringList before = folderListing(root);
        DebugLog::startCapture();
        {
            FileSizeLimit full(0);
            await(f.service.recoverInterruptedInstall());
        }
        const QStringList logged = DebugLog::captured();
        DebugLog::stopCapture();
        QCOMPARE(folderListing(root), before);
        const QString expected = "[UpdateService] an interrupted install: could not lock " + root +
                                 "/.install.lock: " + qt_error_string(EFBIG);
        QVERIFY2(logged.contains(expected), qPrintable(logged.join(QLatin1Char('\n'))));
        // With room again, the next start puts the root in order.
        await(f.service.recoverInterruptedInstall());
        QVERIFY(!FileWrites::entryExists(root + "/versions"));
    }

    // In an install folder the program may not change, the start and the install cannot lock the
    // root, with or without a lock left there, and say so with the reason: that is no other
    // install running. Once the folder may be changed, both go through.
    void unwritableRootSaysWhy_data() {
        QTest::addColumn<bool>("lockLeft");
        QTest::newRow("a lock left empty there") << true;
        QTest::newRow("no lock there") << false;
    }
    void unwritableRootSaysWhy() {
        QFETCH(bool, lockLeft);
        Fixture f;
        f.publishSigners();
        QVERIFY(f.downloadNow());
        const QString root = f.root();
        const QString lockFile = root + "/.install.lock";
        writeFile(root + "/versions/.staging-0.7.30/half.txt", "left by a cut install");
        if (lockLeft)
            writeFile(lockFile, "");
        const QStringList before = folderListing(root);
        const QString why = lockFile + ": the install folder is not writable: " + qt_error_string(EACCES);
        DebugLog::startCapture();
        bool installed = true;
        {
            ReadOnlyFolder readOnly(root);
            await(f.service.recoverInterruptedInstall());
            installed = await(f.service.install());
        }
        const QStringList logged = DebugLog::captured();
        DebugLog::stopCapture();
        QCOMPARE(folderListing(root), before);
        QVERIFY2(logged.contains("[UpdateService] an interrupted install: could not lock " + why),
                 qPrintable(logged.join(QLatin1Char('\n'))));
        QVERIFY(!installed);
        QCOMPARE(f.service.message().value_or(QString()), kNotInstalled + "cannot lock " + why);

        await(f.service.recoverInterruptedInstall());
        QVERIFY(!FileWrites::entryExists(root + "/versions/.staging-0.7.30"));
        QVERIFY2(await(f.service.install()), qPrintable(f.service.message().value_or(QString())));
        QCOMPARE(readAll(root + "/current.txt"), QByteArray("0.7.29"));
        QVERIFY(!FileWrites::entryExists(lockFile));
    }

    // An install cut off after any of its steps (the program killed there) is finished or undone
    // at the next start from what is on disk: before the new folder is in place the root is given
    // back as it was, from then on the switch is completed as the install would have; either
    // way nothing of the install's working files stays. Each row copies the root at the moment
    // of its step and starts the recovery on the copy. Meanwhile, a start of another copy of the
    // program leaves the running install alone.
    void interruptedInstallIsRecoveredAtStart_data() {
        QTest::addColumn<QString>("earlier"); // the version current.txt names, "" for none
        QTest::addColumn<int>("stop");
        const char* steps[] = {"unpacked",          "new current.txt written", "new launcher written",
                               "old launcher kept", "old folder set aside",    "new folder in place",
                               "launcher switched", "current.txt switched",    "cleaned up"};
        const std::pair<const char*, QString> roots[] = {
            {"first install", QString()},
            {"update", QStringLiteral("0.7.20")},
            {"re-install of the version current.txt names", QStringLiteral("0.7.29")}};
        for (const auto& [label, earlier] : roots) {
            for (int step = 0; step <= int(InstallStep::cleanedUp); ++step) {
                // Steps that have nothing to do in that root.
                if ((step == int(InstallStep::launcherKept) && earlier.isEmpty()) ||
                    (step == int(InstallStep::oldSetAside) && earlier != QLatin1String("0.7.29")))
                    continue;
                QTest::addRow("%s, cut after: %s", label, steps[step]) << earlier << step;
            }
        }
    }
    void interruptedInstallIsRecoveredAtStart() {
        QFETCH(QString, earlier);
        QFETCH(int, stop);
        Fixture f;
        f.publishSigners();
        QVERIFY(f.downloadNow());
        const QString root = f.root();
        if (!earlier.isEmpty()) {
            writeFile(root + "/versions/" + earlier + "/app/ks_chat.exe", "an earlier install");
            writeFile(root + "/current.txt", earlier.toUtf8());
            writeFile(root + "/Start-Kestrova.bat", "REM the launcher as it was\r\n");
        }
        const QStringList before = folderListing(root);

        QTemporaryDir cut;
        const QString copy = cut.filePath(QStringLiteral("Kestrova"));
        bool reached = false;
        QStringList recoveredMeanwhile{QStringLiteral("not run")};
        f.service.setStepObserver([&](InstallStep step) {
            if (int(step) != stop)
                return;
            reached = true;
            recoveredMeanwhile = InstallRecovery::run(root);
            copyTree(root, copy);
        });
        QVERIFY2(await(f.service.install()), qPrintable(f.service.message().value_or(QString())));
        QVERIFY(reached);
        QCOMPARE(recoveredMeanwhile, QStringList{});
        const QStringList installed = folderListing(root);

        InstallRecovery::run(copy);
        const bool switched = stop >= int(InstallStep::newInPlace);
        QCOMPARE(folderListing(copy), switched ? installed : before);
        const QString starts = switched            ? QStringLiteral("/versions/0.7.29/app/ks_chat.exe")
                               : earlier.isEmpty() ? QStringLiteral("/app/ks_chat.exe")
                                                   : "/versions/" + earlier + "/app/ks_chat.exe";
        QCOMPARE(InstallLayout::relaunchTarget(copy).value_or(QString()), copy + starts);
        // The next start finds nothing left to do.
        QCOMPARE(InstallRecovery::run(copy), QStringList{});
    }

    // The program can end while the downloaded archive is being hashed; a download that fails
    // then (the file gone meanwhile) ends without reaching for the service.
    void downloadOutlivesTheService() {
        Fixture f;
        auto service = std::make_unique<UpdateService>();
        service->setDownloadFolder(f.downloads());
        await(service->check());
        QCOMPARE(service->status(), UpdateStatus::available);
        PoolHold hashing;
        auto downloading = service->download();
        // All of it received, the transfer over: the hash waits for a worker.
        QTRY_VERIFY(service->progress() == 1.0 && !service->findChild<QNetworkReply*>());
        QVERIFY(QFile::remove(QDir(f.downloads()).filePath(f.server().archiveName() + ".part")));
        service.reset();
        hashing.release();
        QVERIFY(!await(std::move(downloading)));
        QCOMPARE(namesIn(f.downloads()), QStringList{});
    }

    void relaunchFallsBack() {
        Fixture f;
        // current.txt names a folder that is not there: the flat install starts.
        writeFile(f.root() + "/current.txt", "0.9.0\n");
        await(f.service.relaunch(f.root()));
        QCOMPARE(f.runner->started.back().program, f.root() + "/app/ks_chat.exe");
        // Neither: the launcher, through the command interpreter's start.
        QVERIFY(QFile::remove(f.root() + "/app/ks_chat.exe"));
        await(f.service.relaunch(f.root()));
        QCOMPARE(f.runner->started.back().program, QStringLiteral("cmd"));
        QCOMPARE(f.runner->started.back().arguments,
                 (QStringList{"/c", "start", "", f.root() + "/Start-Kestrova.bat"}));
    }
};

KS_TEST_GUILESS_MAIN(TstUpdateService)
} // namespace KS_TEST_UNIT

#include "tst_update_service.moc"
