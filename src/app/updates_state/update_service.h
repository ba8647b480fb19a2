#pragma once

#include "updates_state/update_info.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace ks::inline shared {
class KsTimer;
class ProcessRunner;
} // namespace ks::inline shared

namespace ks::inline updates {

class ArchiveExtractor;
class SignerInspector;

enum class UpdateStatus {
    idle,
    checking,
    upToDate,
    available,
    downloading,
    downloaded,
    installing,
    installed,
    failed
};

// The step a failure happened in, so that the screen names it.
enum class UpdatePhase { check, download, install };

// The steps of an install that change the install root, in their order: the release unpacked
// into its staging folder and checked, the new "current.txt" and launcher written beside the
// old ones, a copy of the old launcher kept, an old folder of the version's name set aside, the
// new folder moved in, the new launcher and then "current.txt" put in place (the point of no
// return), and what was set aside deleted.
enum class InstallStep {
    unpacked,
    pointerWritten,
    launcherWritten,
    launcherKept,
    oldSetAside,
    newInPlace,
    launcherSwitched,
    pointerSwitched,
    cleanedUp
};

// Keeps the installed application up to date without touching the version that runs: checks
// the update server's signed manifest (every six hours and on request), downloads the release
// archive and verifies its digest, installs it beside the running copy ("versions/<version>"),
// switches to it through "current.txt" and the launcher, prunes old versions and relaunches.
// Every change of its state emits `changed`. The shell makes one and owns it for the whole run.
class UpdateService : public QObject {
    Q_OBJECT
public:
    explicit UpdateService(QObject* parent = nullptr);
    ~UpdateService() override;

    UpdateStatus status() const { return m_status; }
    // The last manifest that passed every check; a later valid one replaces it.
    const std::optional<UpdateInfo>& info() const { return m_info; }
    // Detail for the user; replaced (or cleared) by every change of status.
    const std::optional<QString>& message() const { return m_message; }
    const std::optional<double>& progress() const { return m_progress; }
    // The last archive whose digest matched; never cleared.
    const std::optional<QString>& downloadedPath() const { return m_downloadedPath; }
    // The step of the last failure (meaningful while `status` is failed).
    UpdatePhase failedPhase() const { return m_failedPhase; }
    bool isCycleRunning() const { return m_busy; }

    // Cancels a running schedule, runs one automatic cycle now (not waited for) and one at
    // each tick of a six-hour timer.
    void startAutoUpdates();
    // Stops the schedule.
    void stopAutoUpdates();
    // Fetches and judges the manifest. Never throws.
    QCoro::Task<void> check();
    // Downloads the release of `info` and verifies it; true when a verified archive is on disk.
    // A release older than the running version is refused. Never throws.
    QCoro::Task<bool> download();
    // Installs the verified download beside the running version and switches to it; true when
    // installed. A release older than the running version is refused; a failed install leaves
    // the install root as it was. Never throws.
    QCoro::Task<bool> install();
    // The root of the install layout of the running program (development may name another).
    QString installRoot() const;
    // Finishes or undoes, off the UI thread, an install that was cut off part-way (the program
    // killed, the machine off), and deletes what it left; an install started meanwhile waits
    // for it. Called once at start. Never throws.
    QCoro::Task<void> recoverInterruptedInstall();
    // Starts the version "current.txt" names (else the flat install, else the launcher),
    // detached. Fails when it cannot be started.
    QCoro::Task<void> relaunch(QString root);
    // Shows the downloaded archive in the file manager.
    QCoro::Task<void> revealDownload();
    // The given version against the one built into this program: 1, 0 or -1.
    int compareVersions(const QString& version) const;
    static QString manifestUrl();
    static QString builtInVersion();

    static constexpr int kIntervalMs = 6 * 60 * 60 * 1000;
    static constexpr qint64 kMinProgramBytes = 1024 * 1024;
    // The largest release archive downloaded; a server that sends more is cut off.
    static constexpr qint64 kMaxDownloadBytes = qint64(2) << 30;

    // Seams: processes, extraction, signer checks, the running program's path, the folder
    // downloads go to and their largest size, and the network access.
    void setProcessRunner(std::shared_ptr<ProcessRunner> runner);
    void setExtractor(std::shared_ptr<ArchiveExtractor> extractor);
    void setSignerInspector(std::shared_ptr<SignerInspector> inspector);
    void setExecutablePath(const QString& path) { m_executablePath = path; }
    void setDownloadFolder(const QString& folder) { m_downloadFolder = folder; }
    void setMaxDownloadBytes(qint64 bytes) { m_maxDownloadBytes = bytes; }
    // Called after each step of an install that changes the install root.
    void setStepObserver(std::function<void(InstallStep)> observer) { m_afterStep = std::move(observer); }

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> _runCycle();
    QCoro::Task<bool> _rememberedDownloadFits();
    QCoro::Task<void> _installSteps(QString root, QString staging, QString target);
    void _setStatus(UpdateStatus status, std::optional<QString> message = std::nullopt);
    void _fail(UpdatePhase phase, const QString& message);
    // The same for a caught failure: the message shows the cause as a user reads it, the log
    // line keeps its technical form.
    void _fail(UpdatePhase phase, const QString& what, const std::exception& cause);
    void _setProgress(double progress);
    QString _downloadFolder() const;
    QString _executablePath() const;
    QNetworkAccessManager* _network();

    UpdateStatus m_status = UpdateStatus::idle;
    std::optional<UpdateInfo> m_info;
    std::optional<QString> m_message;
    std::optional<double> m_progress;
    std::optional<QString> m_downloadedPath;
    // The release the remembered download was verified for.
    std::optional<UpdateInfo> m_downloadedFor;
    UpdatePhase m_failedPhase = UpdatePhase::check;
    QPointer<KsTimer> m_timer;
    bool m_busy = false;

    std::shared_ptr<ProcessRunner> m_runner;
    std::shared_ptr<ArchiveExtractor> m_extractor;
    std::shared_ptr<SignerInspector> m_signers;
    QString m_executablePath;
    QString m_downloadFolder;
    qint64 m_maxDownloadBytes = kMaxDownloadBytes;
    QNetworkAccessManager* m_nam = nullptr;
    std::function<void(InstallStep)> m_afterStep;
    QFuture<QStringList> m_recovery;
};

} // namespace ks::inline updates
