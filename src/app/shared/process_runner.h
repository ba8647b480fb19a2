#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace ks::inline shared {

// What a finished child process left behind.
struct ProcessResult {
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
};

// One child process to run: the program, each argument on its own (never through a command
// interpreter), and optionally its working folder, its whole environment and a time limit.
struct ProcessSpec {
    QString program;
    QStringList arguments;
    QString workingDirectory;
    std::optional<QProcessEnvironment> environment;
    // 0: no limit. A process still running at the limit is killed and the run fails.
    int timeoutMs = 0;
    // When set, each output stream is handed over piece by piece as it arrives (and is then
    // not kept in the result).
    std::function<void(const QByteArray&)> onStandardOutput;
    std::function<void(const QByteArray&)> onStandardError;
};

// Starts child processes (PowerShell, the file manager, the program the updater relaunches…).
// Tests put fake programs first on PATH, or a runner of their own in its place.
class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;

    // Runs the process to its end. Fails with PlainException when it cannot be started or
    // crashes, and with TimeoutException when it outlives its limit.
    virtual QCoro::Task<ProcessResult> run(ProcessSpec spec) = 0;
    // Starts the process detached from this one, so it outlives it. Fails with PlainException
    // when it cannot be started.
    virtual void startDetached(const ProcessSpec& spec) = 0;
};

// The runner on the operating system's processes (QProcess).
class SystemProcessRunner : public ProcessRunner {
public:
    QCoro::Task<ProcessResult> run(ProcessSpec spec) override;
    void startDetached(const ProcessSpec& spec) override;
};

} // namespace ks::inline shared
