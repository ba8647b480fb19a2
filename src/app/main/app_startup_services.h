#pragma once

#include "main/startup_services.h"

#include <memory>

namespace ks::inline updates {
class UpdatesArea;
}

namespace ks::inline main {

// The start-up steps over the application's process-wide services.
class AppStartupServices : public StartupServices {
public:
    AppStartupServices();
    ~AppStartupServices() override;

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
    // The theme the window starts in, read from the stored choice.
    bool m_dark = true;
    // The update service and the code-intelligence download, for the whole run.
    std::unique_ptr<UpdatesArea> m_updates;
};

} // namespace ks::inline main
