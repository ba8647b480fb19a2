#pragma once

#include "services/managed_window.h"
#include "shared/machine_service.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <functional>

namespace ks::inline services {

// How the main window is readied before it is first shown.
struct WindowOptions {
    // The system title bar is hidden; the window draws its own title-bar area.
    bool titleBarHidden = true;
    bool windowButtonVisible = true;
};

// The one main window of the process and what can be done with it: show, hide, focus,
// minimise state, close interception and destruction. A machine service of `AppServices`:
// starting it makes the window, stopping it destroys the window.
class WindowManager : public QObject, public MachineService {
    Q_OBJECT
public:
    WindowManager() = default;
    // Makes the window; the shell installs its own before start-up, the default is a bare one.
    using WindowFactory = std::function<ManagedWindow*()>;
    void setWindowFactory(WindowFactory factory) { m_factory = std::move(factory); }

    QString serviceName() const override { return QStringLiteral("WindowManager"); }
    QCoro::Task<void> start() override { return ensureInitialized(); }
    QCoro::Task<void> stop() override;
    State serviceState() const override { return m_window ? State::Running : State::Stopped; }
    ~WindowManager() override;

    // Creates the (hidden) main window when it does not exist yet.
    QCoro::Task<void> ensureInitialized();
    // Applies the options and takes the window out of full-screen, maximised and minimised
    // state; it is then ready to be shown.
    QCoro::Task<void> waitUntilReadyToShow(WindowOptions options);

    // Restores a minimised window, then shows it.
    void show();
    void focus();
    void hide();
    bool isVisible() const;
    bool isMinimized() const;

    // While set, a close request of the window leaves it open and only reaches
    // `closeRequested`; while clear, the request also destroys the window.
    void setPreventClose(bool prevent);
    bool isPreventClose() const { return m_preventClose; }

    // Destroys the main window; `windowDestroyed` follows once it is gone.
    void destroy();

    ManagedWindow* window() const;

Q_SIGNALS:
    void closeRequested();
    void windowDestroyed();

private:
    void onCloseRequest();

    WindowFactory m_factory;
    QPointer<ManagedWindow> m_window;
    bool m_preventClose = false;
};

} // namespace ks::inline services
