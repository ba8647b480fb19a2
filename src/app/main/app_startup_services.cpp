#include "main/app_startup_services.h"

#include "shared/app_assets.h"
#include "api/ks_ai_apis.h"
#include "main/main_window.h"
#include "shared/network_image_loader.h"
#include "main/my_app.h"
#include "services/app_lifecycle_service.h"
#include "services/client_context_service.h"
#include "services/docker_sandbox_manager.h"
#include "services/mcp_server_service.h"
#include "services/project_ui_callback_server.h"
#include "services/tls_trust.h"
#include "services/update_service.h"
#include "services/window_manager.h"

#include <QApplication>
#include <QIcon>

void AppStartupServices::bindToolkit() {
    QApplication::setApplicationName(QStringLiteral("Kestrova"));
    QApplication::setOrganizationName(QStringLiteral("Kestrova"));
    QApplication::setApplicationVersion(QStringLiteral(KS_APP_VERSION));
    // The tray keeps the program alive; it ends only through an orderly quit.
    QApplication::setQuitOnLastWindowClosed(false);
    AppAssets::init();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/assets/images/tray_icon.ico")));
}

QCoro::Task<void> AppStartupServices::initWindowManager() {
    WindowManager::setWindowFactory([] { return new MainWindow(); });
    co_await WindowManager::instance().ensureInitialized();
}

QCoro::Task<void> AppStartupServices::waitUntilWindowReady() {
    co_await WindowManager::instance().waitUntilReadyToShow(WindowOptions{});
}

QCoro::Task<void> AppStartupServices::showAndFocusWindow() {
    WindowManager& windows = WindowManager::instance();
    windows.show();
    windows.focus();
    co_return;
}

QCoro::Task<void> AppStartupServices::installLifecycle() { co_await AppLifecycleService::instance().install(); }

QCoro::Task<void> AppStartupServices::installTlsTrust() { co_await TlsTrust::install(); }

QCoro::Task<void> AppStartupServices::buildClientContext() {
    co_await ClientContextService::instance().buildAndCacheContext();
}

QCoro::Task<void> AppStartupServices::startCallbackServer() { co_await ProjectUiCallbackServer::instance().start(); }

int AppStartupServices::callbackServerPort() { return ProjectUiCallbackServer::instance().port(); }

void AppStartupServices::setBridgeUiPort(int port) { McpServerService::instance().setUiPort(port); }

QCoro::Task<void> AppStartupServices::startBridge() { co_await McpServerService::instance().start(); }

QCoro::Task<void> AppStartupServices::initSandbox() { co_await DockerSandboxManager::instance().init(); }

void AppStartupServices::startAutoUpdates() { UpdateService::instance().startAutoUpdates(); }

void AppStartupServices::runRootView() {
    auto* window = qobject_cast<MainWindow*>(WindowManager::instance().window());
    // The window can already be gone: a close before the tray existed ends the program.
    if (!window)
        return;
    // Screens' images share the backend client's network access (its TLS trust and proxy).
    NetworkImageLoader::instance().setNetworkAccess(KsAiApis::client());
    window->setContent(new MyApp(window));
}
