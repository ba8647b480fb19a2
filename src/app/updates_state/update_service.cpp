/*
 * Takes an update from the signed manifest to a switched install. check() stores the release in
 * m_info, download() turns it into a verified archive remembered in m_downloadedPath, and
 * install() unpacks that archive and switches to it under a lock. The timed cycle runs only the
 * first two steps. The long operations are coroutines, and the service can be destroyed while one
 * is suspended, so they hold a QPointer to it and test that before touching members again.
 * Failures of the three steps end in _fail, which records the phase and emits changed.
 */
#include "updates_state/update_service.h"

#include "config/app_config.h"
#include "config/env.h"
#include "shared/clock.h"
#include "shared/debug_log.h"
#include "shared/errors.h"
#include "shared/json.h"
#include "shared/process_runner.h"
#include "shared/shown_error.h"
#include "updates_state/archive_extractor.h"
#include "updates_state/file_digest.h"
#include "updates_state/file_writes.h"
#include "updates_state/install_layout.h"
#include "updates_state/install_lock.h"
#include "updates_state/install_recovery.h"
#include "updates_state/signer_inspector.h"
#include "updates_state/update_fetch.h"
#include "updates_state/update_signature.h"
#include "updates_state/version_compare.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>
#include <functional>
#include <vector>

namespace ks::inline updates {

namespace {
constexpr const char* kUpdateLog = "[UpdateService]";

// A check gives up on a silent server; a download only on one that stops sending.
constexpr FetchLimits kCheckLimits{10'000, 20'000, 20'000, 0};
constexpr FetchLimits kDownloadLimits{15'000, 0, 60'000, 0};

// A plain conversion would quietly put replacement characters in place of bad bytes; the decoder's
// error flag allows them to be refused instead.
QString utf8OrThrow(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw FormatException(QStringLiteral("the update information is not valid UTF-8"));
    return text;
}

// Thrown by the install's own checks: its text form is "Exception: <message>".
[[noreturn]] void refuse(const QString& message) {
    throw PlainException(message);
}
} // namespace

UpdateService::UpdateService(QObject* parent) : QObject(parent) {}
UpdateService::~UpdateService() = default;

// While no runner is set, the first method that needs one makes a SystemProcessRunner and keeps it
// here.
void UpdateService::setProcessRunner(std::shared_ptr<ProcessRunner> runner) {
    m_runner = std::move(runner);
}
void UpdateService::setExtractor(std::shared_ptr<ArchiveExtractor> extractor) {
    m_extractor = std::move(extractor);
}
void UpdateService::setSignerInspector(std::shared_ptr<SignerInspector> inspector) {
    m_signers = std::move(inspector);
}

QString UpdateService::builtInVersion() {
    return AppConfig::displayVersion();
}

int UpdateService::compareVersions(const QString& version) const {
    // The namespace must be written out, because inside the class the member of the same name
    // hides the free function. The given version goes first, so 1 means it is newer than this
    // program.
    return updates::compareVersions(version, builtInVersion());
}

QString UpdateService::manifestUrl() {
    // A channel adds one folder to the address: "beta" gives "/app/latest/beta/app-manifest.json",
    // and a blank channel leaves that folder out.
    const QString channel = AppConfig::buildChannel().trimmed();
    if (channel.isEmpty())
        return Env::updateBaseUrl() + QStringLiteral("/app/latest/app-manifest.json");
    return Env::updateBaseUrl() + QStringLiteral("/app/latest/") + channel +
           QStringLiteral("/app-manifest.json");
}

// Made on first use and parented to the service, which therefore deletes it; nothing else may
// delete it.
QNetworkAccessManager* UpdateService::_network() {
    if (!m_nam)
        m_nam = new QNetworkAccessManager(this);
    return m_nam;
}

QString UpdateService::_executablePath() const {
    if (!m_executablePath.isEmpty())
        return m_executablePath;
    // Links are resolved, so the install root is worked out from where the program really lies and
    // not from a link that started it.
    return QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
}

QString UpdateService::_downloadFolder() const {
    if (!m_downloadFolder.isEmpty())
        return m_downloadFolder;
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return downloads.isEmpty() ? QDir::tempPath() : downloads;
}

// A root named by the environment wins over the one derived from the program's path.
QString UpdateService::installRoot() const {
    if (const QString root = Env::updateInstallRoot(); !root.isEmpty())
        return QDir::cleanPath(root);
    return InstallLayout::installRootFor(_executablePath());
}

void UpdateService::_setStatus(UpdateStatus status, std::optional<QString> message) {
    m_status = status;
    m_message = std::move(message);
    // Emitted after both fields are set, so a slot that reads them sees a matching status and
    // message. It is sent even when the status stays the same.
    Q_EMIT changed();
}

void UpdateService::_fail(UpdatePhase phase, const QString& message) {
    // Stored before _setStatus emits, so a listener that asks for failedPhase() on that signal
    // gets the phase of this failure.
    m_failedPhase = phase;
    DebugLog::line(kUpdateLog, message);
    _setStatus(UpdateStatus::failed, message);
}

void UpdateService::_fail(UpdatePhase phase, const QString& what, const std::exception& cause) {
    m_failedPhase = phase;
    DebugLog::line(kUpdateLog, what + errorText(cause));
    _setStatus(UpdateStatus::failed, what + shownErrorText(cause));
}

void UpdateService::_setProgress(double progress) {
    m_progress = progress;
    Q_EMIT changed();
}

void UpdateService::startAutoUpdates() {
    // The QPointer turns null when the timer is deleted, and deleting null does nothing, so
    // starting twice or stopping without a start needs no extra check.
    delete m_timer.data();
    m_timer = Clock::instance().createPause(this);
    connect(m_timer, &KsTimer::timeout, this, [this] { _runCycle(); });
    m_timer->start(kIntervalMs);
    // The task is not awaited: it runs up to its first suspension here and continues from the
    // event loop.
    _runCycle();
}

void UpdateService::stopAutoUpdates() {
    delete m_timer.data();
}

QCoro::Task<void> UpdateService::_runCycle() {
    // A tick that meets a running cycle is dropped, not queued. The status is tested too because a
    // download started by the user does not set m_busy.
    if (m_busy || m_status == UpdateStatus::downloading)
        co_return;
    QPointer<UpdateService> self(this);
    m_busy = true;
    try {
        co_await check();
        // The service was destroyed during the wait, so even resetting m_busy would touch freed
        // memory.
        if (!self)
            co_return;
        // check() reports through the status and not through a result; a failed check or an
        // up-to-date release ends the cycle here.
        if (m_status == UpdateStatus::available) {
            const bool reuse = co_await _rememberedDownloadFits();
            if (!self)
                co_return;
            if (reuse)
                _setStatus(UpdateStatus::downloaded);
            else
                co_await download();
        }
    } catch (const std::exception& e) {
        DebugLog::line(kUpdateLog, QStringLiteral("update cycle failed: ") + errorText(e));
    }
    // Also reached after a caught exception; otherwise one failed cycle would block every later
    // tick.
    if (self)
        m_busy = false;
}

QCoro::Task<bool> UpdateService::_rememberedDownloadFits() {
    // A remembered archive stands for the release it was verified for: it is reused only for the
    // same version and digest, and only while the file on disk still has that digest.
    if (!m_downloadedPath || !m_downloadedFor || !m_info || m_downloadedFor->version != m_info->version ||
        m_downloadedFor->sha256 != m_info->sha256 || !QFileInfo(*m_downloadedPath).isFile())
        co_return false;
    // Copied before the wait, since a check that finishes during the hashing may replace m_info.
    const QString expected = m_info->sha256;
    try {
        const QString digest = co_await FileDigest::sha256(*m_downloadedPath);
        co_return digest == expected;
    } catch (const std::exception&) {
        // An archive that cannot be read counts as not fitting, so the cycle downloads it again.
        co_return false;
    }
}

QCoro::Task<void> UpdateService::check() {
    QPointer<UpdateService> self(this);
    _setStatus(UpdateStatus::checking);
    try {
        const QString url = manifestUrl();
        const QUrl manifestAddress(url);
        const QUrl signatureAddress(UpdateSignature::signatureUrl(url));
        const FetchResult manifest = co_await UpdateFetch::get(_network(), manifestAddress, kCheckLimits);
        if (!self)
            co_return;
        if (manifest.status != 200) {
            _fail(UpdatePhase::check,
                  QStringLiteral("The update server answered HTTP %1.").arg(manifest.status));
            co_return;
        }
        // The manifest decides which archive is fetched and run: it counts only with the
        // deployment's signature over exactly these bytes.
        const QByteArray key = UpdateSignature::configuredPublicKey();
        // Without a key no manifest can be accepted, so the check ends as a failure and never
        // falls back to unsigned data.
        if (key.isEmpty()) {
            _fail(UpdatePhase::check,
                  QStringLiteral("This build has no key to verify updates with, so nothing was downloaded."));
            co_return;
        }
        const FetchResult signature = co_await UpdateFetch::get(_network(), signatureAddress, kCheckLimits);
        if (!self)
            co_return;
        // The signature is judged over the raw body before anything parses it, so the JSON code
        // below only sees signed bytes.
        if (signature.status != 200 || !UpdateSignature::verify(manifest.body, signature.body, key)) {
            _fail(UpdatePhase::check,
                  QStringLiteral(
                      "The update information was not signed by Kestrova, so nothing was downloaded."));
            co_return;
        }
        (void)utf8OrThrow(manifest.body);
        const Json decoded = json::parse(manifest.body);
        // An array or a bare number is valid JSON too, but tryParse looks members up by name and
        // needs an object.
        if (!decoded.is_object())
            throw FormatException(QStringLiteral("the update information is not a JSON object"));
        const std::optional<UpdateInfo> info = UpdateInfo::tryParse(decoded);
        if (!info) {
            _fail(UpdatePhase::check,
                  QStringLiteral("The update information was incomplete, so nothing was downloaded."));
            co_return;
        }
        // Set even when the release is not newer, so info() may describe the running version or an
        // older one; download() and install() compare versions themselves. A check that fails
        // before this point leaves the previous release in place.
        m_info = info;
        // Only a strictly newer release is offered: with 1.4.0 running, 1.5.0 compares as 1 and is
        // available, while 1.4.0 gives 0 and counts as up to date.
        _setStatus(compareVersions(info->version) == 1 ? UpdateStatus::available : UpdateStatus::upToDate);
    } catch (const std::exception& e) {
        if (self)
            _fail(UpdatePhase::check, QStringLiteral("Could not reach the update server: "), e);
    }
}

QCoro::Task<bool> UpdateService::download() {
    if (!m_info)
        co_return false;
    QPointer<UpdateService> self(this);
    // A copy, because a check that finishes during the transfer may replace m_info; the archive
    // must be judged by the digest of the release it was started for.
    const UpdateInfo info = *m_info;
    _setStatus(UpdateStatus::downloading);
    _setProgress(0);
    QString path;
    QString partial;
    try {
        // A signed manifest of an older release must not take the install back to it.
        if (compareVersions(info.version) < 0)
            refuse(QStringLiteral("version %1 is older than the running version %2")
                       .arg(info.version, builtInVersion()));
        const QString folder = _downloadFolder();
        // The name cannot lead out of the folder: tryParse accepts only plain file names, and the
        // version in the fallback name holds no path separators.
        const QString name =
            info.fileName.value_or(QStringLiteral("Kestrova-%1-win-x64.zip").arg(info.version));
        if (!QDir().mkpath(folder))
            refuse(QStringLiteral("cannot create the folder %1").arg(folder));
        path = QDir(folder).filePath(name);
        // The archive is written under a working name and takes its own name only once its
        // digest matched: a crash or failure never leaves a partial file under the archive's name.
        partial = path + QStringLiteral(".part");
        // The old archive goes before the transfer begins. If it cannot be deleted, the refusal
        // ends in the catch block below, which spares it when it is the remembered one.
        if (QFileInfo::exists(path) && !QFile::remove(path))
            refuse(QStringLiteral("cannot replace %1").arg(path));
        // The result is not needed: a leftover that could not be deleted is truncated by the open
        // below, or makes that open fail.
        QFile::remove(partial);
        QFile file(partial);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            refuse(QStringLiteral("cannot write %1: %2").arg(partial, file.errorString()));

        qint64 expected = info.sizeBytes;
        qint64 received = 0;
        double published = 0;
        // A length announced by the server replaces the manifest's size; 0 or a negative length
        // falls back to the manifest. The handlers capture locals by reference, which works
        // because this coroutine's frame outlives the fetch it awaits.
        const UpdateFetch::HeadHandler onHead = [&expected, &info](qint64 contentLength) {
            expected = contentLength >= 1 ? contentLength : info.sizeBytes;
        };
        const qint64 cap = m_maxDownloadBytes;
        const UpdateFetch::Sink sink = [&, self, cap](const QByteArray& chunk) {
            // Both the announced size and the bytes really received are held to the cap, and
            // before the write, so the file never grows past it even when the server announces too
            // little or nothing.
            if (expected > cap || received + chunk.size() > cap)
                refuse(QStringLiteral("the download is larger than %1 bytes").arg(cap));
            if (file.write(chunk) != chunk.size())
                refuse(QStringLiteral("cannot write %1: %2").arg(partial, file.errorString()));
            received += chunk.size();
            // Without a known size no fraction can be formed, so the progress stays at 0 until the
            // download is complete.
            if (expected >= 1 && self) {
                const double fraction = std::min(1.0, double(received) / double(expected));
                // Progress is published in steps of at least one percent, so that small chunks do
                // not flood listeners. Of 1000 expected bytes, 5 received (0.005) stay silent and
                // 10 (0.01) are published. The second condition lets the end through after a
                // smaller step, such as from 0.995 to 1.
                if (fraction - published >= 0.01 || (fraction >= 1.0 && published < 1.0)) {
                    published = fraction;
                    _setProgress(fraction);
                }
            }
        };
        const QUrl address(info.url);
        const FetchResult result =
            co_await UpdateFetch::get(_network(), address, kDownloadLimits, sink, onHead);
        // Buffered bytes may reach the disk only now, so a full disk can show up after every
        // write() succeeded. The result is kept before close(), and a failure here must stop the
        // file from being hashed.
        const bool flushed = file.flush();
        file.close();
        if (!flushed || file.error() != QFileDevice::NoError)
            refuse(QStringLiteral("cannot write %1: %2").arg(partial, file.errorString()));
        if (!self)
            co_return false;
        // Judged after the transfer, so whatever an error answer left in the working file is
        // deleted with it.
        if (result.status != 200) {
            QFile::remove(partial);
            _fail(UpdatePhase::download,
                  QStringLiteral("The download failed with HTTP %1.").arg(result.status));
            co_return false;
        }
        // The digest is taken from the file on disk and not from the chunks, so it also covers
        // errors made while writing.
        const QString digest = co_await FileDigest::sha256(partial);
        if (!self)
            co_return false;
        if (digest != info.sha256) {
            QFile::remove(partial);
            _fail(UpdatePhase::download,
                  QStringLiteral(
                      "The downloaded file did not match its expected checksum, so it was deleted. This "
                      "means the download was corrupted or altered in transit. Try again."));
            co_return false;
        }
        // QFile::rename does not overwrite, so a file that appeared under the final name meanwhile
        // makes this fail instead of being replaced.
        if (!QFile::rename(partial, path))
            refuse(QStringLiteral("cannot rename %1 to %2").arg(partial, name));
        // Path and release are set together: _rememberedDownloadFits() relies on the second
        // describing the first.
        m_downloadedPath = path;
        m_downloadedFor = info;
        // Set directly, because _setStatus emits the signal that announces both changes.
        m_progress = 1;
        _setStatus(UpdateStatus::downloaded);
        co_return true;
    } catch (const std::exception& e) {
        // Still empty when the failure came before a file name was chosen; then there is nothing
        // to delete.
        if (!partial.isEmpty())
            QFile::remove(partial);
        // The verified archive a failed download of the same name could not replace stays; the
        // service may be gone by now, and with it what it remembered.
        const bool remembered = self && m_downloadedPath == path;
        if (!path.isEmpty() && QFileInfo::exists(path) && !remembered)
            QFile::remove(path);
        if (self)
            _fail(UpdatePhase::download, QStringLiteral("The download failed: "), e);
        co_return false;
    }
}

QCoro::Task<bool> UpdateService::install() {
    // A path alone does not prove that the archive belongs to m_info, which a later check may have
    // replaced. The digest comparison in _installSteps refuses such a pair.
    if (!m_info || !m_downloadedPath) {
        _fail(UpdatePhase::install, QStringLiteral("There is no verified download to install."));
        co_return false;
    }
    QPointer<UpdateService> self(this);
    _setStatus(UpdateStatus::installing);
    // Recovery and install both change the same root, so they must not overlap. The future is
    // copied because the member disappears with the service during the wait.
    if (m_recovery.isRunning()) {
        QFuture<QStringList> recovering = m_recovery;
        co_await recovering;
        if (!self)
            co_return false;
    }
    const QString root = installRoot();
    // Read after the wait for the recovery. _installSteps copies m_info before its first
    // suspension, so the target folder and the installed release belong together.
    const QString version = m_info->version;
    const QString target = InstallLayout::versionDir(root, version);
    const QString staging = InstallLayout::stagingDir(root, version);
    try {
        co_await _installSteps(root, staging, target);
        if (!self)
            co_return false;
        _setStatus(UpdateStatus::installed,
                   QStringLiteral("Version %1 is installed. Restart Kestrova to use it.").arg(version));
        co_return true;
    } catch (const std::exception& e) {
        if (self)
            _fail(UpdatePhase::install,
                  QStringLiteral("The update could not be installed, so nothing was changed and "
                                 "the current version still works. "),
                  e);
        co_return false;
    }
}

// The paths are taken by value: a coroutine's reference parameters could outlive what they refer
// to once it suspends.
QCoro::Task<void> UpdateService::_installSteps(QString root, QString staging, QString target) {
    QPointer<UpdateService> self(this);
    const UpdateInfo info = *m_info;
    const QString archive = *m_downloadedPath;
    const QString running = _executablePath();
    const std::optional<QString> runningFolder = InstallLayout::runningVersionFolder(running);
    // Tells the observer about a step, but only while the service that holds the observer still
    // exists.
    const auto stepDone = [this, self](InstallStep step) {
        if (self && m_afterStep)
            m_afterStep(step);
    };
    // A signed manifest of an older release must not take the install back to it.
    if (compareVersions(info.version) < 0)
        refuse(QStringLiteral("version %1 is older than the running version %2")
                   .arg(info.version, builtInVersion()));
    // The target would be the folder this program runs from, and the switch would move it aside
    // under the running process.
    if (runningFolder && *runningFolder == info.version)
        refuse(QStringLiteral("version %1 is the one running").arg(info.version));

    // The archive waited on disk since its download: what is unpacked is hashed again first.
    const QString digest = co_await FileDigest::sha256(archive);
    if (!self)
        refuse(QStringLiteral("the update service went away"));
    if (digest != info.sha256)
        refuse(QStringLiteral("the downloaded file no longer matches its published checksum"));

    // Another copy of the program installing here, or putting the root in order at its start,
    // would take this install's working files for its own leftovers.
    if (!QDir().mkpath(root))
        refuse(QStringLiteral("cannot create %1").arg(root));
    // The lock is a local of this coroutine, so it outlasts the undo in the catch block as well as
    // the clean-up.
    InstallLock lock(root);
    switch (lock.take()) {
    case InstallLock::Result::taken:
        break;
    case InstallLock::Result::held:
        refuse(QStringLiteral("another install is running in %1").arg(root));
    case InstallLock::Result::failed:
        refuse(QStringLiteral("cannot lock %1: %2").arg(lock.path(), lock.failure()));
    }

    // Each change to the install root is undone, last first, when a later step fails: a failed
    // install leaves the root exactly as it found it.
    std::vector<std::function<void()>> undo;
    // Each step has its own try, so one that fails is logged and the earlier ones are still
    // undone.
    const auto undoAll = [&undo] {
        for (auto step = undo.rbegin(); step != undo.rend(); ++step) {
            try {
                (*step)();
            } catch (const std::exception& e) {
                DebugLog::line(kUpdateLog, QStringLiteral("could not undo a step of the failed install: ") +
                                               errorText(e));
            }
        }
    };
    const QString versions = InstallLayout::versionsDir(root);
    const QString launcher = InstallLayout::launcherFile(root);
    const QString current = InstallLayout::currentFile(root);
    const QString newCurrent = InstallLayout::newCurrentFile(root);
    const QString newLauncher = InstallLayout::newLauncherFile(root);
    const QString oldLauncher = InstallLayout::oldLauncherFile(root);
    const QString replaced = InstallLayout::replacedDir(root, info.version);
    try {
        // Nothing below the root is followed through a link: a link where the install's own
        // folders or files belong (this one, or any below it) goes as a link, and what it points
        // to outside the install stays untouched.
        if (FileWrites::ensureFolder(versions))
            undo.push_back([versions] { QDir().rmdir(versions); });
        // Registered before the folder is made, so a half-finished unpacking is removed as well.
        // The new pointer and launcher files below follow the same order.
        undo.push_back([staging] { FileWrites::clear(staging); });
        if (!FileWrites::clear(staging))
            refuse(QStringLiteral("cannot clear %1").arg(staging));
        FileWrites::makeFolder(staging);

        if (!m_extractor)
            m_extractor = std::make_shared<LibArchiveExtractor>();
        // The local shared pointer keeps the extractor alive through the wait, even if the service
        // is destroyed or given another one. The signer inspector is held the same way.
        std::shared_ptr<ArchiveExtractor> extractor = m_extractor;
        co_await extractor->extract(archive, staging);
        if (!self)
            refuse(QStringLiteral("the update service went away"));

        const QString program = InstallLayout::programIn(staging);
        const QFileInfo programInfo(program);
        // isFile() follows links and is true for a link to a file, so the link itself has to be
        // tested separately.
        if (!programInfo.isFile() || programInfo.isSymLink())
            refuse(QStringLiteral("the archive did not contain app\\ks_chat.exe"));
        if (programInfo.size() < kMinProgramBytes)
            refuse(QStringLiteral("app\\ks_chat.exe is implausibly small — a truncated extract"));

        if (!m_signers) {
            if (!m_runner)
                m_runner = std::make_shared<SystemProcessRunner>();
#ifdef Q_OS_WIN
            m_signers = std::make_shared<AuthenticodeSignerInspector>(*m_runner);
#else
            m_signers = std::make_shared<FixtureSignerInspector>(Env::signerFixtures());
#endif
        }
        std::shared_ptr<SignerInspector> signers = m_signers;
        const SignerInfo runningSigner = co_await signers->inspect(running);
        const SignerInfo freshSigner = co_await signers->inspect(program);
        if (!self)
            refuse(QStringLiteral("the update service went away"));
        // The unpacked program is compared with the signer of the running one while it is still in
        // staging. An empty text means they fit; any other text is the message of the refusal.
        if (const QString mismatch = signerMismatch(runningSigner, freshSigner, Env::updatePublisher());
            !mismatch.isEmpty())
            refuse(mismatch);
        stepDone(InstallStep::unpacked);

        // Everything the switch puts in place is written out first, beside what it replaces:
        // the switch itself is only renames.
        undo.push_back([newCurrent] { FileWrites::removeFile(newCurrent); });
        FileWrites::writeNew(newCurrent, info.version.toUtf8());
        stepDone(InstallStep::pointerWritten);
        undo.push_back([newLauncher] { FileWrites::removeFile(newLauncher); });
        FileWrites::writeNew(newLauncher, InstallLayout::launcherText());
        stepDone(InstallStep::launcherWritten);
        // A launcher that is a link is not the install's: it is replaced, and not given back.
        const bool hadLauncher = FileWrites::isFile(launcher);
        // The old launcher is copied and not renamed, so it stays usable until the switch replaces
        // it.
        if (hadLauncher) {
            QFile kept(launcher);
            if (!kept.open(QIODevice::ReadOnly))
                refuse(QStringLiteral("cannot keep a copy of %1: %2").arg(launcher, kept.errorString()));
            const QByteArray text = kept.readAll();
            // readAll() returns what it got even when reading broke off, so without this test a
            // shortened launcher could be kept and later put back.
            if (kept.error() != QFileDevice::NoError)
                refuse(QStringLiteral("cannot keep a copy of %1: %2").arg(launcher, kept.errorString()));
            undo.push_back([oldLauncher] { FileWrites::removeFile(oldLauncher); });
            FileWrites::writeNew(oldLauncher, text);
            stepDone(InstallStep::launcherKept);
        }
        // Read before the switch overwrites "current.txt"; the pruning below needs the version it
        // named.
        const QString previous = InstallLayout::currentVersion(root);

        // The switch: the version folder (an old one of that name set aside), the launcher,
        // and last "current.txt", which decides what starts.
        if (FileWrites::entryExists(target)) {
            if (!FileWrites::clear(replaced))
                refuse(QStringLiteral("cannot clear %1").arg(replaced));
            FileWrites::replace(target, replaced);
            // Registered only after the move succeeded: this undo clears the target first, and
            // after a failed move that would delete the old folder itself.
            undo.push_back([target, replaced] {
                FileWrites::clear(target);
                QDir().rename(replaced, target);
            });
            stepDone(InstallStep::oldSetAside);
        }
        // What is moved in is the folder the release was unpacked into and checked in, not a
        // link put in its place (or in the place of "versions") meanwhile.
        FileWrites::requireFolder(versions);
        FileWrites::requireFolder(staging);
        FileWrites::replace(staging, target);
        // Moves the new folder back into staging. Undone last first, this empties the target, then
        // the old folder returns to it, and the first staging undo finally deletes the unpacked
        // release.
        undo.push_back([target, staging] { QDir().rename(target, staging); });
        stepDone(InstallStep::newInPlace);
        FileWrites::replace(newLauncher, launcher);
        // Runs before the undo that deletes the launcher's copy, because it needs that copy. Where
        // no launcher file existed before, the new one is removed instead.
        undo.push_back([launcher, oldLauncher, hadLauncher] {
            if (hadLauncher)
                FileWrites::replace(oldLauncher, launcher);
            else
                FileWrites::removeFile(launcher);
        });
        stepDone(InstallStep::launcherSwitched);
        FileWrites::replace(newCurrent, current);
        // From here the new version is the one that starts, so the list is emptied before the
        // observer or the clean-up can throw: undoing now would take the folder away from under
        // "current.txt".
        undo.clear();
        stepDone(InstallStep::pointerSwitched);

        // Switched: what was set aside is no longer needed.
        FileWrites::removeFile(oldLauncher);
        // Only logged, because a leftover folder does not keep the new version from starting.
        if (!FileWrites::clear(replaced))
            DebugLog::line(kUpdateLog, QStringLiteral("could not delete %1").arg(replaced));

        // Kept: the new version, the one running (from its own folder or by its number) and the
        // one the launcher started until now, so that going back stays possible.
        QStringList keep{info.version, builtInVersion()};
        if (runningFolder)
            keep << *runningFolder;
        if (!previous.isEmpty())
            keep << previous;
        const QStringList pruned = InstallLayout::pruneVersions(root, keep);
        if (!pruned.isEmpty())
            DebugLog::line(kUpdateLog,
                           QStringLiteral("pruned old versions: ") + pruned.join(QStringLiteral(", ")));
        stepDone(InstallStep::cleanedUp);
    } catch (...) {
        // Catches exceptions of every type, so none can skip the undo, and passes them on for
        // install() to report.
        undoAll();
        throw;
    }
}

QCoro::Task<void> UpdateService::recoverInterruptedInstall() {
    const QString root = installRoot();
    // The member is set before the first suspension, so an install() called right after this one
    // already sees the recovery running.
    m_recovery = QtConcurrent::run(InstallRecovery::run, root);
    QFuture<QStringList> recovering = m_recovery;
    const QStringList done = co_await recovering;
    // Only locals are used after the wait, so this loop does not depend on the service still
    // existing.
    for (const QString& line : done)
        DebugLog::line(kUpdateLog, QStringLiteral("an interrupted install: ") + line);
}

QCoro::Task<void> UpdateService::relaunch(QString root) {
    if (!m_runner)
        m_runner = std::make_shared<SystemProcessRunner>();
    ProcessSpec spec;
    if (const std::optional<QString> program = InstallLayout::relaunchTarget(root)) {
        spec.program = *program;
        // The program starts in its own folder and does not inherit the working directory of the
        // version that is closing.
        spec.workingDirectory = QFileInfo(*program).absolutePath();
    } else {
        spec.program = QStringLiteral("cmd");
        // The third argument fills the title position of "start"; without it a quoted launcher
        // path would be taken for the window title.
        spec.arguments = {QStringLiteral("/c"), QStringLiteral("start"), QString(),
                          InstallLayout::launcherFile(root)};
    }
    // A failure to start is not caught here and reaches whoever awaits the task, unlike in
    // revealDownload().
    m_runner->startDetached(spec);
    co_return;
}

QCoro::Task<void> UpdateService::revealDownload() {
    if (!m_downloadedPath)
        co_return;
    if (!m_runner)
        m_runner = std::make_shared<SystemProcessRunner>();
    const QString path = *m_downloadedPath;
    ProcessSpec spec;
#ifdef Q_OS_WIN
    spec.program = QStringLiteral("explorer.exe");
    // The switch and the path form one argument, and Explorer expects backslashes, while Qt paths
    // use forward slashes.
    spec.arguments = {QStringLiteral("/select,") + QDir::toNativeSeparators(path)};
#else
    // File managers here open a folder; the file's own folder is the nearest to selecting it.
    spec.program = QStringLiteral("xdg-open");
    spec.arguments = {QFileInfo(path).absolutePath()};
#endif
    // Showing the file is a convenience, so a failure is logged and leaves the update's status as
    // it was.
    try {
        m_runner->startDetached(spec);
    } catch (const std::exception& e) {
        DebugLog::line(kUpdateLog, QStringLiteral("could not reveal %1: %2").arg(path, errorText(e)));
    }
    co_return;
}

} // namespace ks::inline updates

#include "moc_update_service.cpp"
