/*
 * Runs the set-up scripts through PowerShell as child processes and turns what comes back into an
 * engine state, a success flag, progress signals or a text in lastError. check() and
 * provisionSandbox() go through runExit(), which asks for no elevation; install() goes through
 * runElevated() and, after exit code 0, finishes with check(). These are coroutines that the
 * service may not survive, so code after an await reaches members through a QPointer that it tests
 * first. Both check() and install() read exit code 2 as a pending restart.
 */
#include "services/engine_setup_service.h"

#include "shared/debug_log.h"
#include "shared/errors.h"
#include "shared/powershell_literal.h"
#include "shared/process_runner.h"
#include "shared/shown_error.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTimer>

namespace ks::inline services {

namespace {

const QString kEngineLog = QStringLiteral("[EngineSetup]");
const QString kInstallScript = QStringLiteral("ks-install-engine.ps1");
const QString kSandboxScript = QStringLiteral("sandbox/ks-local-sandbox.ps1");

// Lines of a stream whose pieces arrive in any cut: CR, LF or CRLF end a line.
class LineSplitter {
public:
    // The decoder holds an unfinished UTF-8 sequence until its remaining bytes arrive, and m_text
    // holds the unfinished line. Fed "a\r" and then "\nb\n", the first call reports nothing and
    // the second reports "a" and "b". Blank lines are reported too.
    template <typename F> void feed(const QByteArray& bytes, F&& onLine) {
        m_text += QString(m_decoder.decode(bytes));
        qsizetype start = 0;
        for (qsizetype i = 0; i < m_text.size(); ++i) {
            const QChar c = m_text.at(i);
            if (c != QLatin1Char('\n') && c != QLatin1Char('\r'))
                continue;
            if (c == QLatin1Char('\r') && i + 1 == m_text.size()) {
                // A CR at the end may be the first half of a CRLF.
                break;
            }
            onLine(m_text.mid(start, i - start));
            // The index i + 1 is in range, because a CR that ends the text has already left the
            // loop.
            if (c == QLatin1Char('\r') && m_text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            start = i + 1;
        }
        // Removes only what was reported. After a held CR, start still points at the beginning of
        // its line, so the next call sees the whole line again.
        m_text.remove(0, start);
    }
    // For use once the stream has ended: a held CR can no longer be half of a CRLF, and a last
    // line without a line end still counts. An empty rest is not reported.
    template <typename F> void flush(F&& onLine) {
        if (m_text.endsWith(QLatin1Char('\r')))
            m_text.chop(1);
        if (!m_text.isEmpty())
            onLine(m_text);
        m_text.clear();
    }

private:
    QStringDecoder m_decoder{QStringDecoder::Utf8};
    QString m_text;
};

} // namespace

QString EngineProgress::label() const {
    static const QHash<QString, QString> labels{
        {QStringLiteral("wsl"), QStringLiteral("Enabling WSL2")},
        {QStringLiteral("distro"), QStringLiteral("Installing Linux")},
        {QStringLiteral("systemd"), QStringLiteral("Configuring the engine")},
        {QStringLiteral("nerdctl"), QStringLiteral("Installing the container runtime")},
        {QStringLiteral("download"), QStringLiteral("Downloading the sandbox")},
        {QStringLiteral("import"), QStringLiteral("Installing the sandbox")},
        {QStringLiteral("start"), QStringLiteral("Starting the sandbox")},
    };
    // A phase missing from the table still gets a readable label.
    return labels.value(phase, QStringLiteral("Working"));
}

EngineSetupService::EngineSetupService()
    : m_runner(std::make_shared<SystemProcessRunner>()),
      m_healthUrl(QStringLiteral("http://localhost:9090/health")),
#ifdef NDEBUG
      m_searchCheckout(false)
#else
      m_searchCheckout(true)
#endif
{
    // A queued connection has to copy the signal's argument, which needs the type registered at
    // run time.
    qRegisterMetaType<EngineProgress>();
}

EngineSetupService::~EngineSetupService() = default;

void EngineSetupService::setProcessRunner(std::shared_ptr<ProcessRunner> runner) {
    m_runner = std::move(runner);
}

QString EngineSetupService::logDir() {
    const QString base = qEnvironmentVariableIsSet("LOCALAPPDATA") ? qEnvironmentVariable("LOCALAPPDATA")
                                                                   : QStringLiteral(".");
    return base + QStringLiteral("\\Kestrova\\logs");
}

// runElevated() both hands this folder to the script and searches it afterwards, so the two must
// keep using the same value.
QString EngineSetupService::effectiveLogDir() const {
    return m_logDirOverride.value_or(logDir());
}

std::optional<QString> EngineSetupService::latestSetupLog(const QString& folder) {
    const QDir dir(folder);
    if (!dir.exists())
        return std::nullopt;
    std::optional<QString> best;
    const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& info : files) {
        if (!info.fileName().startsWith(QLatin1String("engine-setup-")))
            continue;
        const QString path = info.filePath();
        // All paths share the folder part, so the file name decides, compared as text. File times
        // play no part: the result is the newest log as long as the names sort in time order.
        if (!best || path > *best)
            best = path;
    }
    return best;
}

// Without a log, the text is the headline plus any standard error. With one, the log's tail takes
// the place of standard error; a log that cannot be opened is still named by its path.
QString EngineSetupService::explain(int exitCode, const QString& standardError,
                                    const std::optional<QString>& log) {
    QString headline;
    switch (exitCode) {
    case 2:
        headline =
            QStringLiteral("Windows needs to restart before setup can continue. Restart, then start Kestrova "
                           "again — it picks up where it left off.");
        break;
    case 3:
        headline =
            QStringLiteral("Setup needs Administrator. Accept the Windows permission prompt and retry.");
        break;
    case 4:
        headline = QStringLiteral("The engine install failed part-way.");
        break;
    default:
        headline = QStringLiteral("Setup exited with code ") + QString::number(exitCode) + QLatin1Char('.');
    }
    if (!log)
        return standardError.isEmpty() ? headline : headline + QLatin1Char('\n') + standardError;
    QFile file(*log);
    if (!file.open(QIODevice::ReadOnly))
        return headline + QStringLiteral("\n\nFull log: ") + *log;
    QStringList kept;
    const QStringList lines =
        QString::fromUtf8(file.readAll()).split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    for (const QString& line : lines) {
        if (!line.trimmed().isEmpty())
            kept << line;
    }
    // Keeps the end of the log, where a failed run stopped: of 30 lines that are not blank,
    // mid(18) leaves the last 12.
    if (kept.size() > 12)
        kept = kept.mid(kept.size() - 12);
    return headline + QStringLiteral("\n\n") + kept.join(QLatin1Char('\n')) +
           QStringLiteral("\n\nFull log: ") + *log;
}

std::optional<QString> EngineSetupService::findScript(const QString& executable, const QString& relative,
                                                      bool searchCheckout) {
    // Without a slash lastIndexOf() gives -1, so mid(0) keeps the whole name;
    // "sandbox/ks-local-sandbox.ps1" becomes "ks-local-sandbox.ps1".
    const QString base = relative.mid(relative.lastIndexOf(QLatin1Char('/')) + 1);
    const QDir exeDir = QFileInfo(executable).absoluteDir();
    QStringList candidates;
    QDir parent = exeDir;
    // Order matters, as the first existing file wins: the folder above the executable's comes
    // before the executable's own.
    if (parent.cdUp())
        candidates << parent.absolutePath() + QLatin1Char('/') + relative;
    candidates << exeDir.absolutePath() + QLatin1Char('/') + relative;
    // A development checkout keeps them in "scripts/local" a few folders up. An installed copy
    // never looks there: a folder above the install is not the program's to trust.
    if (searchCheckout) {
        QDir folder = exeDir;
        for (int i = 0; i < 6; ++i) {
            QDir up = folder;
            // Stops at the root before adding it. For an executable in C:/a/b, the folders tried
            // are C:/a/b and C:/a, but not C:/. At most six are tried, counting the executable's
            // own.
            if (!up.cdUp() || up.absolutePath() == folder.absolutePath())
                break;
            candidates << folder.absolutePath() + QStringLiteral("/scripts/local/") + base;
            folder = up;
        }
    }
    for (const QString& c : candidates) {
        if (QFileInfo(c).isFile())
            return c;
    }
    return std::nullopt;
}

std::optional<QString> EngineSetupService::find(const QString& relative) const {
    QString exe = m_executable;
    // Resolves symbolic links, so the search starts from where the program really lies and not
    // from a link to it.
    if (exe.isEmpty())
        exe = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    return findScript(exe, relative, m_searchCheckout);
}

// PowerShell hands everything after -File and the script to the script itself, so its own switches
// must come before and extra must come last.
QStringList EngineSetupService::plainArguments(const QString& script, const QStringList& extra) {
    return QStringList{QStringLiteral("-NoProfile"),
                       QStringLiteral("-NonInteractive"),
                       QStringLiteral("-ExecutionPolicy"),
                       QStringLiteral("Bypass"),
                       QStringLiteral("-File"),
                       script} +
           extra;
}

QString EngineSetupService::commandLineArgument(const QString& arg) {
    if (!arg.isEmpty() && !arg.contains(QRegularExpression(QStringLiteral("[ \\t\\n\\v\"]"))))
        return arg;
    // The rules programs on Windows split their command line by: backslashes count only
    // before a quotation mark, where each one is doubled and the mark escaped.
    QString out = QStringLiteral("\"");
    qsizetype backslashes = 0;
    for (const QChar c : arg) {
        if (c == QLatin1Char('\\')) {
            ++backslashes;
            continue;
        }
        if (c == QLatin1Char('"')) {
            // One backslash before a quotation mark becomes three: two that read as one, and a
            // third that escapes the mark.
            out += QString(backslashes * 2 + 1, QLatin1Char('\\')) + c;
        } else {
            // Before any other character the backslashes held back are written as they were.
            out += QString(backslashes, QLatin1Char('\\')) + c;
        }
        backslashes = 0;
    }
    out += QString(backslashes * 2, QLatin1Char('\\')) + QLatin1Char('"');
    return out;
}

QStringList EngineSetupService::elevatedArguments(const QStringList& inner) {
    // Start-Process joins its argument list with blanks and quotes nothing, so each argument
    // carries the quoting of the command line the elevated PowerShell reads.
    QStringList literals;
    // Two layers, undone in reverse order: the outer PowerShell reads the literal, and the inner
    // one splits the command line that results. -PassThru supplies $p and -Wait lets its exit code
    // be known before it is passed on.
    for (const QString& arg : inner)
        literals << powerShellLiteral(commandLineArgument(arg));
    return {QStringLiteral("-NoProfile"), QStringLiteral("-ExecutionPolicy"), QStringLiteral("Bypass"),
            QStringLiteral("-Command"),
            QStringLiteral("$p = Start-Process powershell -ArgumentList ") + literals.join(QLatin1Char(',')) +
                QStringLiteral(" -Verb RunAs -Wait -PassThru; exit $p.ExitCode")};
}

bool EngineSetupService::platformLacksPowerShell() const {
#ifdef Q_OS_WIN
    return false;
#else
    return QStandardPaths::findExecutable(QStringLiteral("powershell")).isEmpty();
#endif
}

// "PROGRESS download 40" emits phase "download" with 40. A progress line with fewer than three
// parts or a percent that is no whole number is dropped, and never reaches the error test below.
void EngineSetupService::onLine(const QString& line) {
    if (line.startsWith(QLatin1String("PROGRESS "))) {
        const QStringList parts = line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        if (parts.size() < 3)
            return;
        bool ok = false;
        const int percent = parts[2].toInt(&ok);
        if (!ok)
            return;
        Q_EMIT progress(EngineProgress{parts[1], percent});
        return;
    }
    if (line.contains(QLatin1String("ERROR")) || line.contains(QLatin1String("error")))
        lastError = line.trimmed();
}

// Returns the script's exit code, or -1 when running it throws. Without streaming the output is
// ignored, so a failing check leaves lastError alone unless the run itself throws. The parameters
// are taken by value because the coroutine needs them after its first suspension.
QCoro::Task<int> EngineSetupService::runExit(QString script, QStringList extra, bool streaming) {
    ProcessSpec spec;
    spec.program = QStringLiteral("powershell");
    spec.arguments = plainArguments(script, extra);
    auto out = std::make_shared<LineSplitter>();
    auto err = std::make_shared<LineSplitter>();
    QPointer<EngineSetupService> self(this);
    if (streaming) {
        spec.onStandardOutput = [self, out](const QByteArray& bytes) {
            out->feed(bytes, [self](const QString& line) {
                if (self)
                    self->onLine(line);
            });
        };
        // Each standard error line replaces the one before, so the last one written explains the
        // failure.
        spec.onStandardError = [self, err](const QByteArray& bytes) {
            err->feed(bytes, [self](const QString& line) {
                if (self)
                    self->lastError = line;
            });
        };
    }
    try {
        auto run = m_runner->run(spec);
        const ProcessResult result = co_await std::move(run);
        // Only now is the output complete, so a last line without a line end can be delivered.
        // flush() calls back at once, which is why testing self here covers both lambdas.
        if (streaming && self) {
            out->flush([self](const QString& line) { self->onLine(line); });
            err->flush([self](const QString& line) { self->lastError = line; });
        }
        co_return result.exitCode;
    } catch (const std::exception& e) {
        if (self)
            self->lastError = shownErrorText(e);
        // Uses nothing of the service, so the failure is logged even when the service is gone.
        DebugLog::line(kEngineLog + QStringLiteral(" failed to run ") + script + QStringLiteral(": ") +
                       errorText(e));
        co_return -1;
    }
}

QCoro::Task<int> EngineSetupService::runElevated(QString script, QStringList extra) {
    QStringList inner = plainArguments(script, extra);
    // Appended after the script's own arguments, so that the log is written where explain() will
    // get it from.
    inner << QStringLiteral("-LogDir") << effectiveLogDir();
    ProcessSpec spec;
    spec.program = QStringLiteral("powershell");
    spec.arguments = elevatedArguments(inner);
    QPointer<EngineSetupService> self(this);
    try {
        auto run = m_runner->run(spec);
        const ProcessResult result = co_await std::move(run);
        // Success leaves lastError as it was; a failure is explained from the newest log in the
        // folder.
        if (result.exitCode != 0 && self)
            self->lastError = explain(result.exitCode, QString::fromUtf8(result.standardError).trimmed(),
                                      latestSetupLog(self->effectiveLogDir()));
        co_return result.exitCode;
    } catch (const std::exception& e) {
        if (self)
            self->lastError = QStringLiteral("Elevation was declined or failed: ") + shownErrorText(e);
        co_return -1;
    }
}

QCoro::Task<EngineState> EngineSetupService::check() {
    const std::optional<QString> script = find(kInstallScript);
    if (!script)
        co_return EngineState::unknown;
    if (platformLacksPowerShell()) {
        lastError = QStringLiteral("This system has no PowerShell, which the container engine set-up needs.");
        co_return EngineState::unsupported;
    }
    // The service may be gone by the time the check's program ends (its session ended).
    QPointer<EngineSetupService> self(this);
    auto run = runExit(*script, {QStringLiteral("-Check")}, false);
    const int code = co_await std::move(run);
    if (code == 2)
        co_return EngineState::rebootRequired;
    // This includes the -1 of a run that threw, not only codes from the script.
    if (code != 0)
        co_return EngineState::engineMissing;
    if (!self)
        co_return EngineState::unknown;
    auto probe = self->isSandboxUp();
    const bool up = co_await std::move(probe);
    co_return up ? EngineState::ready : EngineState::sandboxMissing;
}

QCoro::Task<EngineState> EngineSetupService::install() {
    const std::optional<QString> script = find(kInstallScript);
    if (!script)
        co_return EngineState::unknown;
    QPointer<EngineSetupService> self(this);
    auto run = runElevated(*script, {QStringLiteral("-Yes")});
    const int code = co_await std::move(run);
    // Exit code 0 alone does not make the engine ready: check() runs the script again and probes
    // the sandbox, so the result can still be sandboxMissing.
    if (code == 0) {
        if (!self)
            co_return EngineState::unknown;
        auto again = self->check();
        co_return co_await std::move(again);
    }
    co_return code == 2 ? EngineState::rebootRequired : EngineState::engineMissing;
}

QCoro::Task<bool> EngineSetupService::provisionSandbox() {
    const std::optional<QString> script = find(kSandboxScript);
    if (!script)
        co_return false;
    // What explains a failure must come from this run, not from an earlier step.
    lastError.reset();
    QPointer<EngineSetupService> self(this);
    auto run = runExit(*script, {}, true);
    const int code = co_await std::move(run);
    // Set on success as well, so a later good run clears an earlier failure.
    if (self)
        self->m_sandboxStartFailed = code != 0;
    co_return code == 0;
}

QCoro::Task<bool> EngineSetupService::isSandboxUp() {
    QNetworkAccessManager nam;
    QNetworkReply* reply = nam.get(QNetworkRequest(m_healthUrl));
    // Connection and head together within 3 s: the body is never needed. The first of the head,
    // the end and the limit decides, and the reply then goes with the manager, which cuts its
    // connection. It is not aborted: a short answer has often ended in the network thread
    // already, and the error that end queued would then reach a reply the abort had ended.
    int status = 0;
    // Declared after the manager and status, so it is destroyed first. As the context object of
    // both connections it takes them along, and no lambda can touch these locals while the reply
    // is torn down.
    QTimer decided;
    decided.setSingleShot(true);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &decided, [reply, &status, &decided] {
        const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Starting the timer again replaces the 3 s limit with 0, which ends the wait at the next
        // turn of the event loop. Only the first status counts.
        if (code.isValid() && status == 0) {
            status = code.toInt();
            decided.start(0);
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &decided, [&decided] { decided.start(0); });
    decided.start(3000);
    co_await decided;
    // Covers a reply that ended without its status being noted. A failed connection has no status,
    // which converts to 0 and so counts as down.
    if (status == 0 && reply->isFinished())
        status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    co_return status == 200;
}

// True means that the restart was accepted, not that it has happened: /t 10 leaves ten seconds,
// and /c gives the message shown meanwhile.
QCoro::Task<bool> EngineSetupService::rebootNow() {
    ProcessSpec spec;
    spec.program = QStringLiteral("shutdown");
    spec.arguments = {QStringLiteral("/r"), QStringLiteral("/t"), QStringLiteral("10"), QStringLiteral("/c"),
                      QStringLiteral("Kestrova: restarting to finish installing the container engine.")};
    QPointer<EngineSetupService> self(this);
    try {
        auto run = m_runner->run(spec);
        const ProcessResult result = co_await std::move(run);
        if (result.exitCode == 0)
            co_return true;
        if (self)
            self->lastError = QString::fromUtf8(result.standardError).trimmed();
        co_return false;
    } catch (const std::exception& e) {
        if (self)
            self->lastError = QStringLiteral("Could not start the restart: ") + shownErrorText(e);
        co_return false;
    }
}

} // namespace ks::inline services

#include "moc_engine_setup_service.cpp"
