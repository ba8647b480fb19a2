#pragma once

#include <QCoro/QCoroTask>

namespace ks::inline main {

// What the start-up sequence drives, one operation per step. The application's own
// implementation reaches the process-wide services; tests put recorders in their place.
class StartupServices {
public:
    virtual ~StartupServices() = default;

    virtual void bindToolkit() = 0;                       // 1
    virtual QCoro::Task<void> initWindowManager() = 0;    // 2
    virtual QCoro::Task<void> waitUntilWindowReady() = 0; // 3
    virtual QCoro::Task<void> showAndFocusWindow() = 0;   // 3, started and not awaited
    virtual QCoro::Task<void> installLifecycle() = 0;     // 4
    virtual QCoro::Task<void> installTlsTrust() = 0;      // 5
    virtual QCoro::Task<void> buildClientContext() = 0;   // 6
    virtual QCoro::Task<void> startCallbackServer() = 0;  // 7
    virtual int callbackServerPort() = 0;                 // 8
    virtual void setBridgeUiPort(int port) = 0;           // 8
    virtual QCoro::Task<void> startBridge() = 0;          // 9, started and not awaited
    virtual QCoro::Task<void> initSandbox() = 0;          // 10, started and not awaited
    virtual void startAutoUpdates() = 0;                  // 11
    virtual void runRootView() = 0;                       // 12
};

} // namespace ks::inline main
