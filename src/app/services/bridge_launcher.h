#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace ks::inline services {

// What it takes to start the desktop bridge: the program, its arguments, its whole
// environment and its working folder (empty: inherit ours).
struct BridgeLaunch {
    QString program;
    QStringList arguments;
    QProcessEnvironment environment;
    QString workingDirectory;
};

// A started bridge child. Its standard input stays open for its whole life: the bridge
// watches it and quits when we go away.
class BridgeProcess : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void kill() = 0;
    virtual qint64 processId() const = 0;

Q_SIGNALS:
    void outputReceived(const QByteArray& chunk);
    void errorOutputReceived(const QByteArray& chunk);
    // Once, when the process has ended; the exit code is -1 when it did not exit by itself.
    void exited(int exitCode);
};

// Starts bridge processes; tests put their own in its place.
class BridgeLauncher {
public:
    virtual ~BridgeLauncher() = default;
    // A running process owned by `parent`; fails when the program could not be started.
    virtual QCoro::Task<BridgeProcess*> launch(BridgeLaunch launch, QObject* parent) = 0;
};

} // namespace ks::inline services
