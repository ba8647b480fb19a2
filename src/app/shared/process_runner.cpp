#include "shared/process_runner.h"

#include "shared/errors.h"

#include <QCoro/QCoroProcess>
#include <QProcess>
#include <chrono>
#include <memory>

namespace ks::inline shared {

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
    const std::chrono::milliseconds startLimit(30'000);
    const bool started = co_await wrapper.start(QIODevice::ReadOnly, startLimit);
    if (!started)
        throw PlainException(
            QStringLiteral("could not start %1: %2").arg(spec.program, process->errorString()));
    process->closeWriteChannel();
    const std::chrono::milliseconds endLimit(spec.timeoutMs > 0 ? spec.timeoutMs : -1);
    const bool finished = co_await wrapper.waitForFinished(endLimit);
    if (!finished) {
        process->kill();
        process->waitForFinished(2000);
        throw TimeoutException(QStringLiteral("%1 did not finish").arg(spec.program), spec.timeoutMs);
    }
    if (process->exitStatus() != QProcess::NormalExit)
        throw PlainException(QStringLiteral("%1 crashed: %2").arg(spec.program, process->errorString()));
    ProcessResult result;
    result.exitCode = process->exitCode();
    const QByteArray out = process->readAllStandardOutput();
    const QByteArray err = process->readAllStandardError();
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
