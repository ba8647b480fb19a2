#include "services/app_lifecycle_service.h"

#include "services/mcp_server_service.h"
#include "services/system_tray_icon.h"
#include "services/window_manager.h"
#include "shared/app_assets.h"
#include "shared/debug_log.h"
#include "shared/errors.h"

namespace ks::inline services {

std::unique_ptr<TrayIcon> AppLifecycleService::makeTray() const {
    if (m_trayFactory)
        return m_trayFactory();
    return std::make_unique<SystemTrayIcon>();
}

AppLifecycleService::~AppLifecycleService() {
    _dropTray();
}

MachineService::State AppLifecycleService::serviceState() const {
    if (m_quitting)
        return State::Stopped;
    return m_listeningForClose ? State::Running : State::Stopped;
}

QString AppLifecycleService::trayIconPath() {
    AppAssets::init();
    return QStringLiteral(":/assets/images/tray_icon.ico");
}

QCoro::Task<void> AppLifecycleService::install() {
    if (m_trayReady)
        co_return;
    m_trayReady = true;

    WindowManager& windows = m_services.get<WindowManager>();
    windows.setPreventClose(true);
    // One close handler for the whole life of the window, sign-in screens included, so a
    // close request always hides to the tray or quits.
    if (!m_listeningForClose) {
        m_listeningForClose = true;
        connect(&windows, &WindowManager::closeRequested, this, [this] { _onCloseRequested(); });
    }

    try {
        m_tray = makeTray();
        connect(m_tray.get(), &TrayIcon::mouseDown, this, &AppLifecycleService::_onTrayMouseDown);
        connect(m_tray.get(), &TrayIcon::menuItemClicked, this, &AppLifecycleService::_onMenuItemClicked);
        m_tray->setIcon(trayIconPath());
        m_tray->setToolTip(QStringLiteral("Kestrova"));
        m_tray->setContextMenu({
            {QString::fromLatin1(kShowKey), QStringLiteral("Open Kestrova")},
            {QString(), QString()},
            {QString::fromLatin1(kQuitKey), QStringLiteral("Quit Kestrova")},
        });
    } catch (const std::exception& e) {
        DebugLog::line("[AppLifecycle]", QStringLiteral("tray unavailable (") + errorText(e) +
                                             QStringLiteral(") - close will quit instead"));
        _dropTray();
        m_trayReady = false;
        // Close requests stay intercepted: without a tray they run `quit`, which stops the
        // bridge before the window goes.
    }
}

QCoro::Task<bool> AppLifecycleService::hideInsteadOfClose() {
    if (m_quitting || !m_trayReady)
        co_return false;
    m_services.get<WindowManager>().hide();
    co_return true;
}

QCoro::Task<void> AppLifecycleService::quit() {
    // One orderly quit: a close that arrives while quitting joins the one under way.
    if (m_quitting)
        co_return;
    m_quitting = true;
    try {
        co_await m_services.get<McpServerService>().dispose();
    } catch (const std::exception& e) {
        DebugLog::line("[AppLifecycle]", QStringLiteral("bridge shutdown failed: ") + errorText(e));
    }
    _dropTray();
    WindowManager& windows = m_services.get<WindowManager>();
    windows.setPreventClose(false);
    windows.destroy();
}

QCoro::Task<void> AppLifecycleService::_onCloseRequested() {
    const bool hidden = co_await hideInsteadOfClose();
    if (!hidden)
        co_await quit();
}

void AppLifecycleService::_onTrayMouseDown(Qt::MouseButton button) {
    if (button == Qt::LeftButton)
        _showAndFocus();
    else if (button == Qt::RightButton && m_tray)
        m_tray->popUpContextMenu();
}

void AppLifecycleService::_onMenuItemClicked(const QString& key) {
    if (key == QLatin1String(kShowKey))
        _showAndFocus();
    else if (key == QLatin1String(kQuitKey))
        quit();
}

void AppLifecycleService::_showAndFocus() {
    WindowManager& windows = m_services.get<WindowManager>();
    windows.show();
    windows.focus();
}

void AppLifecycleService::_dropTray() {
    if (!m_tray)
        return;
    try {
        m_tray->destroy();
    } catch (...) {
        // Removing the icon is best effort: the program ends either way.
    }
    // Later: the tray may be the sender of the menu click that asked to quit.
    m_tray.release()->deleteLater();
}

} // namespace ks::inline services

#include "moc_app_lifecycle_service.cpp"
