#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace ks::inline shared {

// The common shape of the services the application runs on this machine (the bridge, the
// callback server, the tray, the update schedule, the sandbox probe…): a name, a start, a stop
// and the state between them. `AppServices` owns them; the shell starts them in the start-up
// order and stops them when the program ends.
class MachineService {
public:
    enum class State { Stopped, Starting, Running, Failed };

    virtual ~MachineService() = default;

    // The name its log lines carry ("McpServerService", "ProjectUiServer", …).
    virtual QString serviceName() const = 0;
    // Starts the service; a running one starts nothing more. A failure reaches the caller and
    // leaves the state Failed.
    virtual QCoro::Task<void> start() = 0;
    // Stops the service; a stopped one does nothing. Never fails.
    virtual QCoro::Task<void> stop() = 0;
    virtual State serviceState() const = 0;
};

} // namespace ks::inline shared
