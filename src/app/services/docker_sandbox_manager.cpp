/*
 * Finds out whether Docker answers, what state the sandbox container is in and whether the service
 * inside responds over HTTP. init() reads the port and runs refresh(), which probes in that order
 * and goes on to the container and health only when Docker is available. Results land in members,
 * and changed() is emitted when a refresh begins and again when it ends. The Docker probe races a
 * process run against a timer through a shared RaceState, where whichever settles first decides
 * the outcome.
 */
#include "services/docker_sandbox_manager.h"

#include "services/local_sandbox.h"
#include "shared/clock.h"
#include "shared/debug_log.h"
#include "shared/errors.h"
#include "shared/host_path.h"
#include "shared/preferences.h"
#include "shared/process_runner.h"

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroSignal>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

namespace ks::inline services {

namespace {

// The outcome of a process run that may be given up on: the run goes on unattended after a
// time-out, and its late result is dropped.
class RaceState : public QObject {
    Q_OBJECT
public:
    bool done = false;
    bool timedOut = false;
    bool failedToStart = false;
    bool failed = false;
    int exitCode = -1;

    // The first caller wins: later calls return early, so settled() is emitted at most once and
    // the waiting probe resumes once.
    void settle() {
        if (done)
            return;
        done = true;
        Q_EMIT settled();
    }

Q_SIGNALS:
    void settled();
};

// Holds its own share of the runner, so replacing the manager's runner leaves this run intact. The
// state is held weakly: a result that arrives after the probe has deleted it, or after the
// time-out settled it, is dropped.
QCoro::Task<void> runInto(std::shared_ptr<ProcessRunner> runner, ProcessSpec spec,
                          QPointer<RaceState> state) {
    try {
        auto run = runner->run(std::move(spec));
        const ProcessResult result = co_await std::move(run);
        if (state && !state->done) {
            state->exitCode = result.exitCode;
            state->settle();
        }
    } catch (const PlainException& e) {
        // A program that could not be started is told apart from other failures by the start of
        // the message alone, so this text must match what the process runner throws.
        if (state && !state->done) {
            state->failedToStart = e.message.startsWith(QLatin1String("could not start"));
            state->failed = true;
            state->settle();
        }
    } catch (const std::exception&) {
        if (state && !state->done) {
            state->failed = true;
            state->settle();
        }
    }
}

ProcessSpec docker(QStringList arguments) {
    ProcessSpec spec;
    spec.program = QStringLiteral("docker");
    spec.arguments = std::move(arguments);
    return spec;
}

} // namespace

DockerSandboxManager::DockerSandboxManager() : m_runner(std::make_shared<SystemProcessRunner>()) {}

DockerSandboxManager::~DockerSandboxManager() = default;

void DockerSandboxManager::setProcessRunner(std::shared_ptr<ProcessRunner> runner) {
    m_runner = std::move(runner);
}

QString DockerSandboxManager::healthUrl() const {
    return QStringLiteral("http://localhost:") + QString::number(m_port) +
           QString::fromLatin1(LocalSandbox::kHealthPath);
}

QString DockerSandboxManager::hostKestrovaFilesPath() {
    return HostPath::homeFolder().value_or(QString()) + QString::fromLatin1(LocalSandbox::kSharedFolder);
}

QCoro::Task<void> DockerSandboxManager::init() {
    const auto stored = Preferences::instance().readInt(QString::fromLatin1(LocalSandbox::kPortPreference));
    // Only a valid TCP port replaces the current one; a failed read, 0 or 70000 leaves m_port as
    // it was.
    if (stored.ok() && stored.value > 0 && stored.value <= 65535)
        m_port = static_cast<int>(stored.value);
    m_probed = true;
    auto probe = refresh();
    co_await std::move(probe);
}

QCoro::Task<void> DockerSandboxManager::refresh() {
    // The manager may be deleted while a probe is awaited, so after each wait this pointer is
    // checked before any member is touched.
    QPointer<DockerSandboxManager> self(this);
    m_refreshing = true;
    Q_EMIT changed();
    try {
        auto dockerProbe = probeDocker();
        const DockerStatus docker = co_await std::move(dockerProbe);
        if (!self)
            co_return;
        m_docker = docker;
        if (docker == DockerStatus::available) {
            auto containerProbe = probeContainer();
            const SandboxStatus status = co_await std::move(containerProbe);
            if (!self)
                co_return;
            m_status = status;
            auto health = probeHealth();
            const bool healthy = co_await std::move(health);
            if (!self)
                co_return;
            m_healthy = healthy;
        }
    } catch (...) {
        // The refreshing flag is cleared on failure too, or listeners would see a refresh that
        // never ends; the exception still reaches the caller.
        if (self) {
            m_refreshing = false;
            Q_EMIT changed();
        }
        throw;
    }
    m_refreshing = false;
    Q_EMIT changed();
}

QCoro::Task<DockerStatus> DockerSandboxManager::probeDocker() {
    auto* state = new RaceState();
    QPointer<RaceState> guard(state);
    // The timer is a child of the state, so deleting the state also ends the timer and its
    // callback cannot run on a deleted object.
    KsTimer* limit = Clock::instance().createTimer(state);
    limit->setSingleShot(true);
    QObject::connect(limit, &KsTimer::timeout, state, [state] {
        state->timedOut = true;
        state->settle();
    });
    limit->start(kDockerInfoLimitMs);
    // Not awaited: the run proceeds on its own while this coroutine waits for either the result or
    // the time limit.
    runInto(
        m_runner,
        docker({QStringLiteral("info"), QStringLiteral("--format"), QStringLiteral("{{.ServerVersion}}")}),
        guard);
    // The run may have settled before this line, for example when it fails at once. Its signal
    // would then be past, and waiting for it would never end.
    if (!state->done)
        co_await qCoro(state, &RaceState::settled);
    // A time-out, an exception after the start or a non-zero exit code all leave notRunning; only
    // a program that could not start counts as not installed.
    DockerStatus result = DockerStatus::notRunning;
    if (state->failedToStart)
        result = DockerStatus::notInstalled;
    else if (!state->timedOut && !state->failed && state->exitCode == 0)
        result = DockerStatus::available;
    state->deleteLater();
    co_return result;
}

QCoro::Task<SandboxStatus> DockerSandboxManager::probeContainer() {
    try {
        auto inspect = m_runner->run(
            docker({QStringLiteral("inspect"), QStringLiteral("--format"),
                    QStringLiteral("{{.State.Status}}"), QString::fromLatin1(LocalSandbox::kContainerName)}));
        const ProcessResult container = co_await std::move(inspect);
        // Inspecting fails when there is no such container, so the image decides what to report:
        // present gives notCreated, absent gives imageNotFound.
        if (container.exitCode != 0) {
            auto image = m_runner->run(docker({QStringLiteral("image"), QStringLiteral("inspect"),
                                               QString::fromLatin1(LocalSandbox::kImage)}));
            const ProcessResult found = co_await std::move(image);
            co_return found.exitCode == 0 ? SandboxStatus::notCreated : SandboxStatus::imageNotFound;
        }
        const QString state = QString::fromUtf8(container.standardOutput).trimmed();
        // A restarting container counts as running; other states, such as "exited" or "paused",
        // are reported as stopped.
        if (state == QLatin1String("running") || state == QLatin1String("restarting"))
            co_return SandboxStatus::running;
        co_return SandboxStatus::stopped;
    } catch (const std::exception& e) {
        DebugLog::line(QStringLiteral("[DockerSandboxManager] container probe failed: ") + errorText(e));
        co_return SandboxStatus::unknown;
    }
}

QCoro::Task<bool> DockerSandboxManager::probeHealth() {
    QNetworkAccessManager nam;
    QNetworkRequest request{QUrl(healthUrl())};
    request.setTransferTimeout(kHealthLimitMs);
    QNetworkReply* reply = nam.get(request);
    co_await qCoro(reply).waitForFinished();
    // Without an HTTP response, as when the connection is refused or the transfer times out, the
    // attribute is empty and converts to 0, which counts as unhealthy.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    co_return status == 200;
}

QCoro::Task<void> DockerSandboxManager::stop() {
    // Forgets what was probed but leaves the container itself alone, and keeps the port and the
    // runner.
    m_probed = false;
    m_status = SandboxStatus::unknown;
    m_docker = DockerStatus::unknown;
    m_healthy = false;
    co_return;
}

} // namespace ks::inline services

#include "docker_sandbox_manager.moc"
#include "moc_docker_sandbox_manager.cpp"
