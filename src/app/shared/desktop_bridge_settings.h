#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace ks::inline shared {

// What the settings store tells the desktop bridge manager: where the sandbox runs and which
// host capabilities the bridge grants. The manager restarts a running bridge when either
// changes; a failed restart reaches the caller.
class DesktopBridgeSettings {
public:
    virtual ~DesktopBridgeSettings() = default;

    virtual QCoro::Task<void> setDesktopCapabilities(bool read, bool write, bool exec) = 0;
    // "local", or "cloud" for anything else.
    virtual QCoro::Task<void> setSandboxMode(QString mode) = 0;
};

} // namespace ks::inline shared
