/*
 * Starts the bridge program and hands it back as a BridgeProcess that passes on its output, error
 * output and exit as signals. launch() creates the wrapper under the caller's parent, configures
 * it and waits for the start without blocking the event loop; the parent then owns the result.
 * Since the parent may be destroyed during that wait, the wrapper is watched through a QPointer.
 */
#include "services/process_bridge_launcher.h"

#include "shared/errors.h"

#include <QCoro/QCoroProcess>
#include <QPointer>
#include <QProcess>

namespace ks::inline services {

namespace {

class ChildBridgeProcess : public BridgeProcess {
public:
    explicit ChildBridgeProcess(QObject* parent) : BridgeProcess(parent) {
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        connect(&m_process, &QProcess::readyReadStandardOutput, this,
                [this] { Q_EMIT outputReceived(m_process.readAllStandardOutput()); });
        connect(&m_process, &QProcess::readyReadStandardError, this,
                [this] { Q_EMIT errorOutputReceived(m_process.readAllStandardError()); });
        connect(&m_process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
            if (m_reported)
                return;
            m_reported = true;
            // The exit code means something only after a normal exit, so a crash is reported as
            // -1, while a normal exit with code 3 is reported as 3.
            Q_EMIT exited(status == QProcess::NormalExit ? code : -1);
        });
    }
    ~ChildBridgeProcess() override {
        // Never leave a bridge behind, and never block on it.
        if (m_process.state() != QProcess::NotRunning) {
            // Set before the kill: waitForFinished() can deliver finished, and exited must not go
            // out from an object that is being destroyed.
            m_reported = true;
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }

    QProcess& process() { return m_process; }
    void kill() override {
        if (m_process.state() != QProcess::NotRunning)
            m_process.kill();
    }
    qint64 processId() const override { return m_process.processId(); }

private:
    QProcess m_process;
    bool m_reported = false;
};

} // namespace

QCoro::Task<BridgeProcess*> ProcessBridgeLauncher::launch(BridgeLaunch launch, QObject* parent) {
    QPointer<ChildBridgeProcess> child = new ChildBridgeProcess(parent);
    QProcess& process = child->process();
    process.setProgram(launch.program);
    process.setArguments(launch.arguments);
    process.setProcessEnvironment(launch.environment);
    // Left unset, the child starts in this process's own directory.
    if (!launch.workingDirectory.isEmpty())
        process.setWorkingDirectory(launch.workingDirectory);
    // Every argument spelled out and the wrapper kept in a local: temporaries built inside a
    // co_await expression are destroyed twice by this compiler.
    auto wrapper = qCoro(process);
    const std::chrono::milliseconds limit(30'000);
    const bool started = co_await wrapper.start(QIODevice::ReadWrite, limit);
    // Has to come before any further use of `process`, which is a member of the child and is gone
    // with it.
    if (!child)
        throw PlainException(QStringLiteral("bridge process went away while starting"));
    if (!started) {
        // Copied out first, because deleting the child destroys the QProcess that holds the text.
        const QString error = process.errorString();
        delete child.data();
        throw PlainException(QStringLiteral("could not start %1: %2").arg(launch.program, error));
    }
    co_return child.data();
}

} // namespace ks::inline services
