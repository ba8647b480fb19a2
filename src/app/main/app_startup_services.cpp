#include "main/app_startup_services.h"

#include "main/bridge_restart_offer.h"
#include "main/main_window.h"
#include "main/my_app.h"
#include "main/startup_splash.h"
#include "services/app_lifecycle_service.h"
#include "services/client_context_service.h"
#include "services/docker_sandbox_manager.h"
#include "services/mcp_server_service.h"
#include "services/mermaid_diagram_renderer.h"
#include "services/project_ui_callback_server.h"
#include "services/tls_trust.h"
#include "services/window_manager.h"
#include "shared/app_assets.h"
#include "shared/app_services.h"
#include "shared/clock.h"
#include "shared/http/trust_gate.h"
#include "shared/network_image_loader.h"
#include "shared/user_notice.h"
#include "shared/wake_signal.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "theme/theme_cubit.h"
#include "ui/snack.h"
#include "updates/updates_area.h"
#include "updates_state/update_service.h"

#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QIcon>

namespace ks::inline main {

namespace {
// Start-up work that the first frame does not need waits for it, so that the window appears
// at once; a window that never paints (minimized, no display) holds nothing up for long.
constexpr int kFirstFrameWaitMs = 500;

QCoro::Task<void> firstFrame(AppServices& services) {
    QPointer<MainWindow> window = qobject_cast<MainWindow*>(services.get<WindowManager>().window());
    if (!window || window->hasPaintedFirstFrame() || !window->isVisible())
        co_return;
    WakeSignal wake;
    QObject::connect(window, &MainWindow::firstFramePainted, &wake, &WakeSignal::wake);
    KsTimer* limit = Clock::instance().createTimer(&wake);
    limit->setSingleShot(true);
    QObject::connect(limit, &KsTimer::timeout, &wake, &WakeSignal::wake);
    limit->start(kFirstFrameWaitMs);
    co_await qCoro(&wake, &WakeSignal::woke);
}
} // namespace

void AppStartupServices::bindToolkit() {
    QApplication::setApplicationName(QStringLiteral("Kestrova"));
    QApplication::setOrganizationName(QStringLiteral("Kestrova"));
    QApplication::setApplicationVersion(QStringLiteral(KS_APP_VERSION));
    // The tray keeps the program alive; it ends only through an orderly quit.
    QApplication::setQuitOnLastWindowClosed(false);
    AppAssets::init();
    // Made with the toolkit, so that the settings screen shows the Updates section and the
    // first bridge gets the code-intelligence client whatever order the start-up takes.
    m_services.put(std::make_unique<UpdatesArea>([] { AppLifecycleService::instance().quit(); }));
}

QCoro::Task<void> AppStartupServices::initWindowManager() {
    WindowManager& windows = m_services.get<WindowManager>();
    windows.setWindowFactory([] { return new MainWindow(); });
    co_await windows.start();
}

QCoro::Task<void> AppStartupServices::waitUntilWindowReady() {
    // The theme is in place before the window lays itself out for the first time: measured in
    // the toolkit's default font first, the title bar would load fonts (and look for its icon
    // glyphs among the system's fallbacks) only to measure everything again a moment later.
    WindowManager& windows = m_services.get<WindowManager>();
    if (auto* window = qobject_cast<MainWindow*>(windows.window())) {
        const ThemeCubit stored;
        m_dark = stored.isDark();
        const double width = window->width();
        // The applied theme gives the window its background. No palette of the window's own:
        // the style sheet would keep it as the window's colours and restore it at every later
        // change of theme, leaving the window's edges in the first theme.
        AppliedTheme::instance().apply(m_dark ? AppTheme::dark(width) : AppTheme::light(width));
    }
    co_await windows.waitUntilReadyToShow(WindowOptions{});
}

QCoro::Task<void> AppStartupServices::showAndFocusWindow() {
    WindowManager& windows = m_services.get<WindowManager>();
    if (auto* window = qobject_cast<MainWindow*>(windows.window())) {
        // The first frame shows a progress ring over the theme's background: the steps before
        // the root view (the client context alone may take seconds) would
        // otherwise leave a blank, unstyled window.
        window->setContent(new StartupSplash(m_dark, window));
    }
    windows.show();
    windows.focus();
    co_return;
}

QCoro::Task<void> AppStartupServices::installLifecycle() {
    // The icon and the tray wait for the first frame: reading the icon file loads every image
    // format plugin to find its reader, and the tray asks the desktop over its session bus.
    // A close cannot come before the window is painted, so it always finds its handler.
    co_await firstFrame(m_services);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/assets/images/tray_icon.ico")));
    co_await m_services.get<AppLifecycleService>().start();
}

QCoro::Task<void> AppStartupServices::installTlsTrust() {
    // Loading the certificate roots takes a noticeable time and only HTTPS requests need
    // them: they wait from here on, while the window is painted first (already so once the
    // tray is in) and the first screen does not wait at all.
    TrustGate::hold();
    co_await firstFrame(m_services);
    co_await TlsTrust::install();
    // Roots put in place before (a second start-up in one process) leave nothing to wait for.
    TrustGate::open();
}

QCoro::Task<void> AppStartupServices::buildClientContext() {
    co_await m_services.get<ClientContextService>().start();
}

QCoro::Task<void> AppStartupServices::startCallbackServer() {
    // The diagram route loads the web engine only when the bridge first asks for a diagram.
    ProjectUiCallbackServer& callbacks = m_services.get<ProjectUiCallbackServer>();
    callbacks.setDiagramRenderer(std::make_shared<MermaidDiagramRenderer>());
    co_await callbacks.start();
}

int AppStartupServices::callbackServerPort() {
    return m_services.get<ProjectUiCallbackServer>().port();
}

void AppStartupServices::setBridgeUiPort(int port) {
    m_services.get<McpServerService>().setUiPort(port);
}

QCoro::Task<void> AppStartupServices::startBridge() {
    co_await m_services.get<McpServerService>().start();
}

QCoro::Task<void> AppStartupServices::initSandbox() {
    co_await m_services.get<DockerSandboxManager>().start();
}

void AppStartupServices::startAutoUpdates() {
    if (auto* updates = m_services.find<UpdatesArea>()) {
        // An install cut off in the last run is finished or undone before any new one starts.
        updates->updates().recoverInterruptedInstall();
        updates->updates().startAutoUpdates();
    }
}

void AppStartupServices::runRootView() {
    auto* window = qobject_cast<MainWindow*>(m_services.get<WindowManager>().window());
    // The window can already be gone: a close before the tray existed ends the program.
    if (!window)
        return;
    window->setContent(new MyApp(window));
    // A bridge that gave up after repeated crashes is brought back from here.
    new BridgeRestartOffer(window, m_services.get<McpServerService>());
    // What the stores below could not do is said in the window (they log it themselves).
    UserNotice::setHandler([window = QPointer<MainWindow>(window)](const QString& text) {
        if (window)
            Snack::show(window, text, 8000, true);
    });
}

} // namespace ks::inline main
