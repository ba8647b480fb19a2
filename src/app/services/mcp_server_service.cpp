/*
 * Runs the desktop bridge as a child process and keeps it alive, so that a backend can reach it by
 * URL or the bridge can dial out to the backend. Starts, settings changes and crash restarts all
 * meet in spawnAndWait, which builds the command line from the current members, launches the
 * process and polls its health endpoint. A free port must be chosen before each of those spawns.
 * m_process says which child is current and m_stopped whether an exit was wanted; exit handling
 * depends on both. Since the work is coroutines, each checks a QPointer to the service after a
 * suspension before it touches members again.
 */
#include "services/mcp_server_service.h"

#include "config/env.h"
#include "services/bridge_launcher.h"
#include "services/process_bridge_launcher.h"
#include "shared/clock.h"
#include "shared/debug_log.h"
#include "shared/errors.h"

#include <QCoreApplication>
#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTcpServer>
#include <QUrl>
#include <chrono>

namespace ks::inline services {

namespace {

constexpr const char* kBridgeLog = "[McpServerService]";
// The health window is checked between attempts. If each attempt runs into its 300 ms timeout, a
// round takes 300 + 250 = 550 ms, so about 15 attempts start within the 8000 ms.
constexpr int kHealthWindowMs = 8000;
constexpr int kHealthAttemptMs = 300;
constexpr int kHealthPauseMs = 250;
// Five restarts may be stamped within 30 seconds; a further crash while all five stamps are still
// that recent ends the automatic restarts.
constexpr qint64 kRestartWindowMs = 30'000;
constexpr int kMaxRestartsInWindow = 5;

// The development run: the bridge's source entry point, run by the toolchain's command
// from the folder a developer names explicitly.
constexpr const char* kDevEntryPoint = "mcp_server/bin/server.js";
constexpr const char* kDevToolchain = "node";

QString flag(bool on) {
    return on ? QStringLiteral("true") : QStringLiteral("false");
}

// Order matters: spawn takes the first name that exists as an executable file, so the second is a
// fallback.
QStringList shippedNames() {
#ifdef Q_OS_WIN
    return {QStringLiteral("KestrovaBridge.exe"), QStringLiteral("ks_mcp_server.exe")};
#else
    return {QStringLiteral("KestrovaBridge"), QStringLiteral("ks_mcp_server")};
#endif
}

// Writes each chunk of one of the bridge's output streams to the log as it arrives.
class StreamLogger : public QObject {
public:
    // The decoder keeps its state between chunks, so a character whose bytes are split over two
    // chunks is still decoded whole. Each stream therefore needs a logger of its own; sharing one
    // would mix the halves of two streams.
    StreamLogger(const char* prefix, QObject* parent)
        : QObject(parent), m_prefix(prefix), m_decoder(QStringDecoder::System) {}
    void log(const QByteArray& chunk) {
        const QString text = m_decoder.decode(chunk);
        // A chunk can decode to nothing, for example when it holds just the first byte of a
        // multi-byte character; the text then comes with the next chunk.
        if (!text.isEmpty())
            DebugLog::line(m_prefix, text);
    }

private:
    // Only the pointer is kept, so the prefix must outlive the logger; the string literals passed
    // in spawn do.
    const char* m_prefix;
    QStringDecoder m_decoder;
};

} // namespace

McpServerService::McpServerService()
    : m_launcher(std::make_shared<ProcessBridgeLauncher>()),
      m_listInterfaces(&AdvertiseHost::systemInterfaces),
      m_applicationDir(QCoreApplication::applicationDirPath()), m_nam(new QNetworkAccessManager(this)) {
    // The health check talks to our own child on loopback: never through a proxy.
    m_nam->setProxy(QNetworkProxy::NoProxy);
}

// Just raises the flags. Coroutines still suspended learn that the service is gone from their own
// QPointer, not from these members.
McpServerService::~McpServerService() {
    m_closed = true;
    m_stopped = true;
}

// Takes effect at the next spawn; a bridge that is already running is left alone.
void McpServerService::setLauncher(std::shared_ptr<BridgeLauncher> launcher) {
    m_launcher = std::move(launcher);
}

// ---- derived values ---------------------------------------------------------------------------

bool McpServerService::isReverseMode() const {
    if (m_testBridge)
        return m_testBridge->reverseMode;
    // A backend on this machine can call the bridge directly, so a local or empty host means
    // forward mode. With any other host the bridge opens the connection itself. Only these two
    // spellings count as local.
    const QString host = QUrl(Env::baseUrl()).host();
    return !host.isEmpty() && host != QLatin1String("localhost") && host != QLatin1String("127.0.0.1");
}

QString McpServerService::reverseConnectUrl() const {
    QString base = Env::baseUrl();
    if (base.startsWith(QLatin1String("https")))
        base.replace(0, 5, QStringLiteral("wss"));
    else if (base.startsWith(QLatin1String("http")))
        base.replace(0, 4, QStringLiteral("ws"));
    // Each value is encoded: a user id holding "&" or "#" must not add keys of its own.
    const auto value = [](const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); };
    // With percent-encoding a user id of "a&b" is sent as "a%26b" and stays a single value.
    return base + QStringLiteral("/ws/bridge?userId=") + value(m_userId) + QStringLiteral("&sandboxMode=") +
           value(m_sandboxMode);
}

QString McpServerService::sseUrl() const {
    if (m_testBridge)
        return m_testBridge->sseUrl;
    return QStringLiteral("http://%1:%2/sse").arg(m_advertiseHost).arg(m_port);
}

bool McpServerService::isBridgeReachable() const {
    if (m_testBridge)
        return m_testBridge->reachable;
    if (!m_process)
        return false;
    // In forward mode a process is enough, even before its first healthy answer. In reverse mode
    // the process may run while its connection is down, so the connection decides.
    return isReverseMode() ? m_reverseConnected : true;
}

// Gives nullopt while the bridge can't be reached. In reverse mode there is no address to call, so
// the URL names the user instead of a host and port. The value changes with the port and the
// connection, which is why onRestarted is emitted after either changes.
std::optional<QString> McpServerService::advertisedUrl() const {
    if (!isBridgeReachable())
        return std::nullopt;
    if (isReverseMode())
        return QStringLiteral("ws-reverse://") + m_userId;
    return sseUrl();
}

// From here on the given values replace the real mode, reachability and SSE URL. Code that asks
// isReverseMode, such as findFreePort and spawn, follows the test value too.
void McpServerService::setBridgeForTests(bool reachable, bool reverseMode, const QString& sseUrl) {
    m_testBridge = TestBridge{reachable, reverseMode, sseUrl};
}

QString McpServerService::flagsText() const {
    return QStringLiteral("read=%1 write=%2 exec=%3").arg(flag(m_read), flag(m_write), flag(m_exec));
}

// ---- start and stop ---------------------------------------------------------------------------

QCoro::Task<void> McpServerService::start() {
    if (m_started && m_process)
        co_return;
    // A start is already under way: a second caller waits for it instead of spawning another
    // bridge, and gets the same exception if it fails.
    if (m_starting) {
        QPointer<McpServerService> self(this);
        co_await qCoro(this, &McpServerService::startSettled);
        if (self && m_startError)
            std::rethrow_exception(m_startError);
        co_return;
    }
    m_starting = true;
    m_startError = nullptr;
    QPointer<McpServerService> self(this);
    // The exception is held back so that the flag is reset and the waiters are woken on failure as
    // well as on success, before it goes on to the caller.
    std::exception_ptr error;
    try {
        co_await startProper();
    } catch (...) {
        error = std::current_exception();
    }
    if (self) {
        m_starting = false;
        // Must be set before startSettled is emitted, because the waiting callers read it as soon
        // as they resume.
        m_startError = error;
        Q_EMIT startSettled();
    }
    if (error)
        std::rethrow_exception(error);
}

QCoro::Task<void> McpServerService::startProper() {
    // Clears what an earlier stop or a burst of crashes left behind. Were m_stopped still true, a
    // crash of the new bridge would not be followed by a restart; were old stamps kept, they would
    // use up its allowance.
    m_stopped = false;
    m_started = true;
    m_gaveUp = false;
    m_restartStamps.clear();
    m_advertiseHost = resolveAdvertiseHost();
    m_port = findFreePort();
    QPointer<McpServerService> self(this);
    co_await spawnAndWait();
    if (!self)
        co_return;
    DebugLog::line(kBridgeLog, QStringLiteral("Ready on port %1 (advertising http://%2:%1/sse to backend)")
                                   .arg(m_port)
                                   .arg(m_advertiseHost));
}

MachineService::State McpServerService::serviceState() const {
    if (isRunning())
        return State::Running;
    if (m_starting)
        return State::Starting;
    // The error of the last start is kept until the next start clears it, so a failed start goes
    // on showing as Failed rather than Stopped.
    return m_startError ? State::Failed : State::Stopped;
}

QCoro::Task<void> McpServerService::stop() {
    stopNow();
    co_return;
}

void McpServerService::stopNow() {
    // Dropping the connection first also tells listeners, through onRestarted, that a reverse
    // bridge is no longer reachable.
    setReverseConnected(false);
    m_stopped = true;
    m_restartStamps.clear();
    // m_process is cleared before the kill, so when the exit is reported onProcessExited sees a
    // superseded process and merely deletes it instead of restarting.
    BridgeProcess* process = m_process;
    m_process = nullptr;
    if (process)
        process->kill();
    DebugLog::line(kBridgeLog, QStringLiteral("Stopped"));
}

// The order lets stopNow still announce a dropped reverse connection; once m_closed is set,
// fireRestarted stays silent.
QCoro::Task<void> McpServerService::dispose() {
    stopNow();
    m_closed = true;
    co_return;
}

QCoro::Task<void> McpServerService::restart() {
    // Without this stop, start would find a process already there and return at once.
    if (m_process)
        stopNow();
    co_await start();
}

// ---- settings-driven respawns -------------------------------------------------------------

QCoro::Task<void> McpServerService::setDesktopCapabilities(bool read) {
    // The short form grants reading at most: write and exec are switched off, even if they were on
    // before.
    co_await setDesktopCapabilities(read, false, false);
}

QCoro::Task<void> McpServerService::setDesktopCapabilities(bool read, bool write, bool exec) {
    // Setting the same values again must not cost a running bridge its connections.
    if (read == m_read && write == m_write && exec == m_exec)
        co_return;
    // The members are stored even if no bridge is running, since spawn reads them when it builds
    // the arguments.
    m_read = read;
    m_write = write;
    m_exec = exec;
    DebugLog::line(kBridgeLog, QStringLiteral("Capabilities → %1 — restarting MCP server").arg(flagsText()));
    // Filling %1 now leaves %2 open; respawn fills it with the port, which is not chosen until
    // then.
    const QString done = QStringLiteral("Restarted (%1) on port %2").arg(flagsText());
    co_await respawnSerialised(QStringLiteral("capabilities"), done);
}

QCoro::Task<void> McpServerService::setSandboxMode(QString mode) {
    // Any mode other than "local" counts as "cloud", so an unknown or empty text never reaches the
    // bridge's URL. Comparing the normalised value also avoids a restart between two such texts.
    const QString normalised =
        mode == QLatin1String("local") ? QStringLiteral("local") : QStringLiteral("cloud");
    if (normalised == m_sandboxMode)
        co_return;
    m_sandboxMode = normalised;
    DebugLog::line(kBridgeLog, QStringLiteral("Sandbox mode → %1 — restarting bridge").arg(normalised));
    const QString done = QStringLiteral("Restarted with sandboxMode=%1 on port %2").arg(normalised);
    co_await respawnSerialised(QStringLiteral("sandbox mode"), done);
}

void McpServerService::setUserId(const QString& userId) {
    if (userId == m_userId)
        return;
    // Stored in every case. In forward mode, or with no bridge running, nothing is restarted and
    // the next spawn uses the new id.
    m_userId = userId;
    // The reverse connection names the user: a bridge connected as someone else must go.
    if (m_process && isReverseMode())
        respawnForUser();
}

// setUserId calls this without awaiting it, so no caller would see an exception; failures are
// logged here instead.
QCoro::Task<void> McpServerService::respawnForUser() {
    DebugLog::line(kBridgeLog, QStringLiteral("User changed — restarting bridge"));
    try {
        const QString done = QStringLiteral("Restarted for the signed-in user on port %1");
        co_await respawnSerialised(QStringLiteral("user"), done);
    } catch (const std::exception& e) {
        DebugLog::line(kBridgeLog, QStringLiteral("Restart failed: ") + errorText(e));
    }
}

// Respawns run one after another: two changes in a row must not race over one process.
QCoro::Task<void> McpServerService::respawnSerialised(QString reason, QString doneLine) {
    QPointer<McpServerService> self(this);
    // A loop, not a single test: one signal can wake several waiters, and the first to go on sets
    // m_respawning again, so the others have to wait for the next signal.
    while (self && m_respawning)
        co_await qCoro(this, &McpServerService::respawnSettled);
    if (!self)
        co_return;
    m_respawning = true;
    std::exception_ptr error;
    try {
        co_await respawn(reason, doneLine);
    } catch (...) {
        error = std::current_exception();
    }
    if (self) {
        // The flag must be down before the signal goes out, or a woken waiter would see it still
        // set and go back to waiting.
        m_respawning = false;
        Q_EMIT respawnSettled();
    }
    if (error)
        std::rethrow_exception(error);
}

QCoro::Task<void> McpServerService::respawn(QString reason, QString doneLine) {
    Q_UNUSED(reason);
    if (!m_process) {
        // Without a bridge the new values wait for the next spawn. After a burst of crashes
        // the user's change is the signal to try again.
        if (m_gaveUp && !m_starting)
            co_await start();
        co_return;
    }
    stopNow();
    // stopNow has just set m_stopped. It is undone before the spawn, so that a crash of the new
    // bridge is treated as a crash and not as a wanted stop.
    m_stopped = false;
    m_started = true;
    m_port = findFreePort();
    QPointer<McpServerService> self(this);
    co_await spawnAndWait();
    if (!self)
        co_return;
    DebugLog::line(kBridgeLog, doneLine.arg(m_port));
    // Announced only after the bridge has answered its health check, so listeners that ask for the
    // URL again get the new port.
    fireRestarted();
}

// ---- reverse connection -------------------------------------------------------------------

void McpServerService::setReverseConnected(bool connected) {
    // Only a real change is announced; repeated reports of the same state would make listeners
    // advertise again for nothing.
    if (connected == m_reverseConnected)
        return;
    m_reverseConnected = connected;
    DebugLog::line(kBridgeLog, connected ? QStringLiteral("reverse bridge CONNECTED — re-advertising")
                                         : QStringLiteral("reverse bridge DROPPED — re-advertising"));
    fireRestarted();
}

void McpServerService::fireRestarted() {
    if (!m_closed)
        Q_EMIT onRestarted();
}

// ---- spawning -----------------------------------------------------------------------------

QString McpServerService::resolveAdvertiseHost() {
    // A configured host wins over detection. Blank text is trimmed to empty and counts as not set.
    const QString configured = qEnvironmentVariable("KS_BRIDGE_ADVERTISE_HOST").trimmed();
    if (!configured.isEmpty()) {
        DebugLog::line(kBridgeLog,
                       QStringLiteral("advertise host from KS_BRIDGE_ADVERTISE_HOST=") + configured);
        return configured;
    }
    try {
        const std::optional<QString> best = AdvertiseHost::best(m_listInterfaces());
        // Finding no suitable interface is not an error: like a failed detection, it falls back to
        // localhost, so the start goes on.
        if (!best)
            return QStringLiteral("localhost");
        DebugLog::line(kBridgeLog, QStringLiteral("advertise host auto-detected: ") + *best);
        return *best;
    } catch (const std::exception& e) {
        DebugLog::line(
            kBridgeLog,
            QStringLiteral("LAN IP detection failed (%1) — advertising localhost").arg(errorText(e)));
        return QStringLiteral("localhost");
    }
}

int McpServerService::findFreePort() const {
    QTcpServer probe;
    // In reverse mode the bridge dials out, so loopback is enough. In forward mode the port is
    // advertised under a LAN host, so it has to be free on all IPv4 interfaces.
    const QHostAddress address =
        isReverseMode() ? QHostAddress(QHostAddress::LocalHost) : QHostAddress(QHostAddress::AnyIPv4);
    // Port 0 lets the system pick a free port, which serverPort then reports. The probe is closed
    // before returning so that this process does not hold the port itself.
    if (!probe.listen(address, 0))
        throw SocketException(QStringLiteral("no free port for the bridge: ") + probe.errorString());
    const int port = probe.serverPort();
    probe.close();
    return port;
}

// Throws if the launch fails or the bridge doesn't become healthy in time. It also returns
// normally when the service was destroyed meanwhile, so callers must check their own QPointer
// before using members.
QCoro::Task<void> McpServerService::spawnAndWait() {
    QPointer<McpServerService> self(this);
    co_await spawn();
    if (!self)
        co_return;
    co_await waitUntilHealthy();
}

QCoro::Task<void> McpServerService::spawn() {
    QPointer<McpServerService> self(this);
    std::optional<QString> lsp;
    if (m_lspClientPath) {
        // Verifying the client may read all of it: that happens on a worker, and the bridge
        // starts when it is done.
        auto lookup = m_lspClientPath();
        lsp = co_await std::move(lookup);
        if (!self)
            co_return;
    }
    BridgeLaunch launch;
    launch.environment = QProcessEnvironment::systemEnvironment();
    launch.environment.insert(QStringLiteral("KS_WATCH_STDIN"), QStringLiteral("1"));
    if (m_uiPort)
        launch.environment.insert(QStringLiteral("KS_UI_PORT"), QString::number(*m_uiPort));
    if (lsp && !lsp->isEmpty())
        launch.environment.insert(QStringLiteral("KS_LSP_CLIENT"), *lsp);

    // The port comes first, then one switch per setting. For port 5000 with read alone in cloud
    // mode and forward mode, the list is "5000 --read --no-sandbox".
    QStringList arguments{QString::number(m_port)};
    if (m_read)
        arguments << QStringLiteral("--read");
    if (m_write)
        arguments << QStringLiteral("--write");
    if (m_exec)
        arguments << QStringLiteral("--exec");
    if (m_sandboxMode != QLatin1String("local"))
        arguments << QStringLiteral("--no-sandbox");
    if (isReverseMode())
        arguments << QStringLiteral("--connect") << reverseConnectUrl();

    QString shipped;
    for (const QString& name : shippedNames()) {
        const QFileInfo candidate(m_applicationDir + QLatin1Char('/') + name);
        if (candidate.isFile() && candidate.isExecutable()) {
            shipped = candidate.filePath();
            break;
        }
    }
    if (!shipped.isEmpty()) {
        launch.program = shipped;
        launch.arguments = arguments;
        DebugLog::line(kBridgeLog, QStringLiteral("Launching binary: %1 (%2)").arg(shipped, flagsText()));
    } else {
        // Code found in some folder is run only when a developer named that folder: a
        // release build never runs what happens to sit in the current directory.
        const QString root = Env::bridgeDevRoot();
        if (root.isEmpty())
            throw PlainException(
                QStringLiteral(
                    "desktop bridge program not found in %1 (KS_BRIDGE_DEV_ROOT names no source folder)")
                    .arg(QDir::toNativeSeparators(m_applicationDir)));
        const QString entry = QString::fromLatin1(kDevEntryPoint);
        if (!QFileInfo(QDir(root).filePath(entry)).isFile())
            throw PlainException(
                QStringLiteral("no bridge entry point %1 under KS_BRIDGE_DEV_ROOT=%2").arg(entry, root));
        // An empty result means the command was not found on the search path; the bare name is
        // then passed on, and the launch itself decides whether it can run.
        QString toolchain = QStandardPaths::findExecutable(QString::fromLatin1(kDevToolchain));
        if (toolchain.isEmpty())
            toolchain = QString::fromLatin1(kDevToolchain);
        launch.program = toolchain;
        // The script path goes ahead of the bridge's own arguments, as the toolchain takes the
        // script first. It is relative to the root, so the working directory below has to be that
        // root.
        launch.arguments = QStringList{entry} + arguments;
        launch.workingDirectory = root;
        DebugLog::line(kBridgeLog, QStringLiteral("Binary not found — development run: %1 %2 in %3 (%4)")
                                       .arg(QString::fromLatin1(kDevToolchain), entry, root, flagsText()));
    }

    // A local reference keeps the launcher alive during the await, even if setLauncher replaces it
    // or the service is destroyed.
    std::shared_ptr<BridgeLauncher> launcher = m_launcher;
    BridgeProcess* process = co_await launcher->launch(launch, this);
    if (!self)
        co_return;
    m_process = process;
    // The loggers are children of the process, so they go away with it and a replacement bridge
    // starts with fresh decoders.
    auto* out = new StreamLogger("[MCP]", process);
    auto* err = new StreamLogger("[MCP-ERR]", process);
    connect(process, &BridgeProcess::outputReceived, out, &StreamLogger::log);
    connect(process, &BridgeProcess::errorOutputReceived, err, &StreamLogger::log);
    // The handler carries its own process pointer, because by the time an exit arrives m_process
    // may already be another bridge or null.
    connect(process, &BridgeProcess::exited, this,
            [this, process](int code) { onProcessExited(process, code); });
}

QCoro::Task<void> McpServerService::waitUntilHealthy() {
    QPointer<McpServerService> self(this);
    // The window, its attempts and the pauses between them wait for a real program to start:
    // they run in real time, as the program does. Moved on by a test's clock while the program
    // starts, the window would close on a bridge about to answer.
    const QDeadlineTimer window(kHealthWindowMs);
    const std::chrono::milliseconds pause(kHealthPauseMs);
    for (;;) {
        // Checked only before an attempt, so one begun just inside the window may still succeed
        // shortly after it closes.
        if (window.hasExpired())
            throw PlainException(
                QStringLiteral("[McpServerService] Did not become healthy on port %1 within 0:00:08.000000")
                    .arg(m_port));
        const int port = m_port;
        const int status = co_await healthStatus(port);
        if (!self)
            co_return;
        if (status == 200)
            co_return;
        co_await QCoro::sleepFor(pause);
        if (!self)
            co_return;
    }
}

QCoro::Task<int> McpServerService::healthStatus(int port) {
    QNetworkRequest request(QUrl(QStringLiteral("http://localhost:%1/health").arg(port)));
    request.setTransferTimeout(kHealthAttemptMs);
    // The reply belongs to the network manager, which belongs to the service; destroying the
    // service during the wait deletes it, and the QPointer shows that.
    QPointer<QNetworkReply> reply = m_nam->get(request);
    co_await reply.data();
    if (!reply)
        co_return 0;
    // A timeout aborts the transfer, possibly after a 200 header has arrived, so a cancelled reply
    // counts as 0 whatever its header said. A refused connection has no status attribute, which
    // also converts to 0. An HTTP error keeps its own code and is retried like the rest.
    const int status = reply->error() == QNetworkReply::OperationCanceledError
                           ? 0
                           : reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    co_return status;
}

// ---- exits and automatic restarts ---------------------------------------------------------

void McpServerService::onProcessExited(BridgeProcess* process, int exitCode) {
    DebugLog::line(kBridgeLog, QStringLiteral("Process exited (code %1)").arg(exitCode));
    // Deleted later because this runs inside a signal of that same process.
    process->deleteLater();
    if (process != m_process) {
        DebugLog::line(kBridgeLog, QStringLiteral("…that was a superseded process — no restart"));
        return;
    }
    if (m_stopped)
        return;
    // Cleared before the connection is dropped, so listeners woken by that signal already find the
    // bridge unreachable.
    m_process = nullptr;
    setReverseConnected(false);
    restartAfterCrash();
}

QCoro::Task<void> McpServerService::restartAfterCrash() {
    if (m_stopped)
        co_return;
    const qint64 now = Clock::instance().nowMs();
    // Stamps exactly 30 seconds old still count. Dropping older ones means a bridge that crashes
    // now and then is restarted without end.
    m_restartStamps.removeIf([now](qint64 stamp) { return now - stamp > kRestartWindowMs; });
    if (m_restartStamps.size() >= kMaxRestartsInWindow) {
        DebugLog::line(kBridgeLog,
                       QStringLiteral("Too many restarts (%1 in 30s) — giving up until next user action")
                           .arg(m_restartStamps.size()));
        // respawn looks at this flag: the next settings change starts the bridge again, and
        // startProper then clears both the flag and the stamps.
        m_gaveUp = true;
        Q_EMIT gaveUp();
        co_return;
    }
    m_restartStamps.append(now);
    const int attempt = int(m_restartStamps.size());
    // Attempts 1 to 3 wait 1 second, attempt 4 waits 2 × 4 − 1 = 7 and attempt 5 waits 9. If each
    // new bridge died at once, the stamps would be at 0, 1, 2, 3 and 10 seconds, and the crash at
    // 19 would find all five and give up.
    const int backoff = attempt <= 3 ? 1 : 2 * attempt - 1;
    DebugLog::line(
        kBridgeLog,
        QStringLiteral("Restarting after crash… (attempt %1, backoff %2s)").arg(attempt).arg(backoff));
    QPointer<McpServerService> self(this);
    co_await Clock::instance().delay(backoff * 1000);
    // Stopped meanwhile, or someone else (a restart by the user, a respawn) has brought a
    // bridge up.
    if (!self || m_stopped || m_process)
        co_return;
    // onProcessExited does not await this coroutine, so failures to find a port, launch or become
    // healthy end in the log here.
    try {
        m_port = findFreePort();
        co_await spawnAndWait();
        if (!self)
            co_return;
        DebugLog::line(kBridgeLog, QStringLiteral("Restarted on port %1").arg(m_port));
        fireRestarted();
    } catch (const std::exception& e) {
        if (self)
            DebugLog::line(kBridgeLog, QStringLiteral("Restart failed: ") + errorText(e));
    }
}

} // namespace ks::inline services

#include "moc_mcp_server_service.cpp"
