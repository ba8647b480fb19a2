#pragma once

#include "main/startup_services.h"

namespace ks::inline shared {
class AppServices;
}

namespace ks::inline main {

// The start-up steps over the application's own services, in the order the start-up sequence
// gives: the window manager, the tray and close behaviour, the client context, the callback
// server, the bridge, the sandbox probe and the update schedule.
class AppStartupServices : public StartupServices {
public:
    explicit AppStartupServices(AppServices& services) : m_services(services) {}

    void bindToolkit() override;
    QCoro::Task<void> initWindowManager() override;
    QCoro::Task<void> waitUntilWindowReady() override;
    QCoro::Task<void> showAndFocusWindow() override;
    QCoro::Task<void> installLifecycle() override;
    QCoro::Task<void> installTlsTrust() override;
    QCoro::Task<void> buildClientContext() override;
    QCoro::Task<void> startCallbackServer() override;
    int callbackServerPort() override;
    void setBridgeUiPort(int port) override;
    QCoro::Task<void> startBridge() override;
    QCoro::Task<void> initSandbox() override;
    void startAutoUpdates() override;
    void runRootView() override;

private:
    AppServices& m_services;
    // The theme the window starts in, read from the stored choice.
    bool m_dark = true;
};

} // namespace ks::inline main
