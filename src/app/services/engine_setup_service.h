#pragma once

#include "shared/app_services.h"
#include "shared/machine_service.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <optional>

namespace ks::inline shared {
class ProcessRunner;
}

namespace ks::inline services {

enum class EngineState { ready, sandboxMissing, engineMissing, rebootRequired, unknown, unsupported };

// One progress line of the provisioning script.
struct EngineProgress {
    QString phase;
    // Not clamped: 0 and below mean the progress cannot be measured yet.
    int percent = 0;
    QString label() const;
};

// Sets up the local container engine through the two scripts that ship with the program: the
// install script (check, elevated install) and the sandbox provisioning script (streamed
// progress). Turns exit codes and output into states, progress and a readable error; probes
// the sandbox's health endpoint; can schedule the Windows restart an install asks for. Every
// child process starts from an argument list, never from a command interpreter's text.
class EngineSetupService : public QObject, public MachineService {
    Q_OBJECT
public:
    static EngineSetupService& instance() { return AppServices::current().get<EngineSetupService>(); }
    EngineSetupService();
    ~EngineSetupService() override;

    QString serviceName() const override { return QStringLiteral("EngineSetup"); }
    QCoro::Task<void> start() override { co_return; }
    QCoro::Task<void> stop() override { co_return; }
    State serviceState() const override { return State::Running; }

    QCoro::Task<EngineState> check();
    QCoro::Task<EngineState> install();
    QCoro::Task<bool> provisionSandbox();
    QCoro::Task<bool> isSandboxUp();
    QCoro::Task<bool> rebootNow();

    std::optional<QString> lastError;
    // Whether the last provisioning of this run failed: the engine is there, but the sandbox did
    // not start and waits for the user to start it.
    bool sandboxStartFailed() const { return m_sandboxStartFailed; }

    // "<LOCALAPPDATA>\Kestrova\logs" ("." without the variable).
    static QString logDir();
    // The newest "engine-setup-*" file directly in `folder`, by full path; none on any error.
    static std::optional<QString> latestSetupLog(const QString& folder);
    // The readable text for a failed install's exit code.
    static QString explain(int exitCode, const QString& standardError, const std::optional<QString>& log);

    // The scripts searched for, beside and above `executable` (see the .cpp for the order).
    // Release builds stay inside the install folder.
    static std::optional<QString> findScript(const QString& executable, const QString& relative,
                                             bool searchCheckout);
    // The arguments of the outer PowerShell that starts `inner` elevated and passes its exit code on.
    static QStringList elevatedArguments(const QStringList& inner);
    // One argument as a Windows command line carries it: in quotation marks when it is empty or
    // holds blanks or quotation marks, which are escaped.
    static QString commandLineArgument(const QString& arg);
    static QStringList plainArguments(const QString& script, const QStringList& extra);

    // Test seams.
    void setProcessRunner(std::shared_ptr<ProcessRunner> runner);
    void setExecutablePath(QString path) { m_executable = std::move(path); }
    void setHealthUrl(QUrl url) { m_healthUrl = std::move(url); }
    void setSearchCheckout(bool on) { m_searchCheckout = on; }
    void setLogDirOverride(std::optional<QString> dir) { m_logDirOverride = std::move(dir); }

Q_SIGNALS:
    // Every progress line, to every current listener.
    void progress(const ks::services::EngineProgress& event);

private:
    std::optional<QString> find(const QString& relative) const;
    QString effectiveLogDir() const;
    QCoro::Task<int> runExit(QString script, QStringList extra, bool streaming);
    QCoro::Task<int> runElevated(QString script, QStringList extra);
    void onLine(const QString& line);
    bool platformLacksPowerShell() const;

    std::shared_ptr<ProcessRunner> m_runner;
    QString m_executable;
    QUrl m_healthUrl;
    bool m_searchCheckout;
    bool m_sandboxStartFailed = false;
    std::optional<QString> m_logDirOverride;
};

} // namespace ks::inline services

Q_DECLARE_METATYPE(ks::services::EngineProgress)
Q_DECLARE_METATYPE(ks::services::EngineState)
