#pragma once

#include "services/managed_window.h"
#include "shared/singleton.h"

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
// minimise state, close interception and destruction.
class WindowManager : public QObject {
    Q_OBJECT
public:
    static WindowManager& instance() { return Singleton<WindowManager>::instance(); }
    // Makes the window; the shell installs its own before start-up, the default is a bare one.
    using WindowFactory = std::function<ManagedWindow*()>;
    static void setWindowFactory(WindowFactory factory);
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
    friend class Singleton<WindowManager>;
    WindowManager() = default;
    void onCloseRequest();

    QPointer<ManagedWindow> m_window;
    bool m_preventClose = false;
};

} // namespace ks::inline services
