/*
 * Runs a child process as a coroutine, or starts one detached. A run fills a QProcess from the
 * spec, connects the stream handlers before starting it, waits for the start and then for the end,
 * and finally throws or returns the result. A nonzero exit code is an ordinary result that the
 * caller has to look at, not a failure. The QProcess is owned by the coroutine and lives across
 * its suspensions.
 */
#include "shared/process_runner.h"

#include "shared/errors.h"

#include <QCoro/QCoroProcess>
#include <QCoro/QCoroTimer>
#include <QProcess>
#include <QTimer>
#include <chrono>
#include <memory>

namespace ks::inline shared {

// The spec is taken by value so that it stays alive in the coroutine while it is suspended; a
// reference could outlast the caller's object.
QCoro::Task<ProcessResult> SystemProcessRunner::run(ProcessSpec spec) {
    auto process = std::make_unique<QProcess>();
    process->setProgram(spec.program);
    process->setArguments(spec.arguments);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    if (!spec.workingDirectory.isEmpty())
        process->setWorkingDirectory(spec.workingDirectory);
    if (spec.environment)
        process->setProcessEnvironment(*spec.environment);

    if (spec.onStandardOutput) {
        QProcess* p = process.get();
        auto handler = spec.onStandardOutput;
        QObject::connect(p, &QProcess::readyReadStandardOutput, p,
                         [p, handler] { handler(p->readAllStandardOutput()); });
    }
    if (spec.onStandardError) {
        QProcess* p = process.get();
        auto handler = spec.onStandardError;
        QObject::connect(p, &QProcess::readyReadStandardError, p,
                         [p, handler] { handler(p->readAllStandardError()); });
    }
    // The wrapper and the limits live in locals: temporaries built inside a co_await
    // expression are destroyed twice by this compiler.
    auto wrapper = qCoro(*process);
    process->start(QIODevice::ReadOnly);
    // When start returns, the process may already be running or have failed. Waiting then would
    // miss a signal already sent and sit out the full 30 seconds.
    if (process->state() == QProcess::Starting) {
        // Woken by whichever comes first: the start, the failure to start (a program that is
        // not there says so at once instead of sitting out the limit) or the limit.
        QTimer wake;
        wake.setSingleShot(true);
        // Restarting the timer with 0 replaces the 30 seconds and resumes the coroutine from the
        // event loop, not from inside the process's own signal.
        QObject::connect(process.get(), &QProcess::started, &wake, [&wake] { wake.start(0); });
        QObject::connect(process.get(), &QProcess::errorOccurred, &wake, [&wake] { wake.start(0); });
        wake.start(30'000);
        co_await wake;
    }
    if (process->state() == QProcess::Starting || process->error() == QProcess::FailedToStart)
        throw PlainException(
            QStringLiteral("could not start %1: %2").arg(spec.program, process->errorString()));
    // A child that reads its standard input sees the end at once instead of waiting for input that
    // never comes.
    process->closeWriteChannel();
    // A negative limit means waiting without end: timeoutMs 0 becomes -1, while 5000 stays five
    // seconds.
    const std::chrono::milliseconds endLimit(spec.timeoutMs > 0 ? spec.timeoutMs : -1);
    // A short run may already be over by the time this looks.
    bool finished = process->state() == QProcess::NotRunning;
    if (!finished) {
        auto waiting = wrapper.waitForFinished(endLimit);
        finished = co_await std::move(waiting);
    }
    if (!finished) {
        process->kill();
        // Blocks for up to two seconds so the killed child can end before the throw destroys its
        // QProcess.
        process->waitForFinished(2000);
        throw TimeoutException(QStringLiteral("%1 did not finish").arg(spec.program), spec.timeoutMs);
    }
    // Checked before the exit code is read, because that code means something only after a normal
    // exit.
    if (process->exitStatus() != QProcess::NormalExit)
        throw PlainException(QStringLiteral("%1 crashed: %2").arg(spec.program, process->errorString()));
    ProcessResult result;
    result.exitCode = process->exitCode();
    const QByteArray out = process->readAllStandardOutput();
    const QByteArray err = process->readAllStandardError();
    // With a handler set, only the tail that no signal has delivered is left here, and it is
    // passed on so the end of the output is not lost.
    if (spec.onStandardOutput) {
        if (!out.isEmpty())
            spec.onStandardOutput(out);
    } else {
        result.standardOutput = out;
    }
    if (spec.onStandardError) {
        if (!err.isEmpty())
            spec.onStandardError(err);
    } else {
        result.standardError = err;
    }
    co_return result;
}

// The handlers and timeoutMs of the spec are not used here. The local QProcess can go away on
// return because a detached child is not tied to it.
void SystemProcessRunner::startDetached(const ProcessSpec& spec) {
    QProcess process;
    process.setProgram(spec.program);
    process.setArguments(spec.arguments);
    if (!spec.workingDirectory.isEmpty())
        process.setWorkingDirectory(spec.workingDirectory);
    if (spec.environment)
        process.setProcessEnvironment(*spec.environment);
    if (!process.startDetached())
        throw PlainException(
            QStringLiteral("could not start %1: %2").arg(spec.program, process.errorString()));
}

} // namespace ks::inline shared
