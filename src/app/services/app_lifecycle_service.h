#pragma once

#include "services/tray_icon.h"
#include "shared/app_services.h"
#include "shared/machine_service.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <functional>
#include <memory>

namespace ks::inline services {

// Keeps the program alive in the tray when the main window is closed, and is the one place
// that ends the program in order.
class AppLifecycleService : public QObject, public MachineService {
    Q_OBJECT
public:
    using TrayFactory = std::function<std::unique_ptr<TrayIcon>()>;

    // The process-wide face of the one `AppServices` owns.
    static AppLifecycleService& instance() { return AppServices::current().get<AppLifecycleService>(); }
    // Works on the window and the bridge of `services`.
    explicit AppLifecycleService(AppServices& services) : m_services(services) {}
    ~AppLifecycleService() override;

    // Replaces how the tray icon is made (tests, desktops without a tray); an empty factory
    // restores the desktop's tray.
    void setTrayFactory(TrayFactory factory) { m_trayFactory = std::move(factory); }

    // As a machine service: starting installs, stopping quits.
    QString serviceName() const override { return QStringLiteral("AppLifecycle"); }
    QCoro::Task<void> start() override { return install(); }
    QCoro::Task<void> stop() override { return quit(); }
    State serviceState() const override;

    // Sets up close interception and the tray, once.
    QCoro::Task<void> install();
    // Hides the window and answers true while the tray can take over; false means quit.
    QCoro::Task<bool> hideInsteadOfClose();
    // Stops the bridge, removes the tray icon and destroys the main window.
    QCoro::Task<void> quit();

    bool trayReady() const { return m_trayReady; }
    bool quitting() const { return m_quitting; }
    TrayIcon* tray() const { return m_tray.get(); }

    static QString trayIconPath();
    static constexpr const char* kShowKey = "show";
    static constexpr const char* kQuitKey = "quit";

private:
    QCoro::Task<void> _onCloseRequested();
    void _onTrayMouseDown(Qt::MouseButton button);
    void _onMenuItemClicked(const QString& key);
    void _showAndFocus();
    void _dropTray();

    std::unique_ptr<TrayIcon> makeTray() const;

    AppServices& m_services;
    TrayFactory m_trayFactory;
    std::unique_ptr<TrayIcon> m_tray;
    bool m_trayReady = false;
    bool m_quitting = false;
    bool m_listeningForClose = false;
};

} // namespace ks::inline services
