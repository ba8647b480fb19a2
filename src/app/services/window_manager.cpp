/*
 * Owns the main window and routes its close requests. The window is made on first need and held
 * through a QPointer, so most calls simply do nothing when it is absent. Closing goes through
 * onCloseRequest, and destruction is reported by the window's own destroyed signal, whichever way
 * it dies.
 */
#include "services/window_manager.h"

namespace ks::inline services {

WindowManager::~WindowManager() {
    // Deleted in the body, while this object can still emit windowDestroyed.
    delete m_window.data();
}

QCoro::Task<void> WindowManager::ensureInitialized() {
    if (!m_window) {
        m_window = m_factory ? m_factory() : new ManagedWindow();
        m_window->resize(1280, 720);
        m_window->move(10, 10);
        connect(m_window, &ManagedWindow::closeRequested, this, &WindowManager::onCloseRequest);
        connect(m_window, &QObject::destroyed, this, [this] { Q_EMIT windowDestroyed(); });
    }
    co_return;
}

QCoro::Task<void> WindowManager::stop() {
    setPreventClose(false);
    destroy();
    co_return;
}

QCoro::Task<void> WindowManager::waitUntilReadyToShow(WindowOptions options) {
    co_await ensureInitialized();
    // Changing window flags hides a visible window in Qt, so this belongs before show().
    m_window->setWindowFlag(Qt::FramelessWindowHint, options.titleBarHidden);
    m_window->applyTitleBarOptions(options.titleBarHidden, options.windowButtonVisible);
    m_window->setWindowState(Qt::WindowNoState);
    // The native window exists from here on, so showing it does not wait for creation.
    m_window->winId();
}

void WindowManager::show() {
    if (!m_window)
        return;
    // Only the minimised bit is cleared: a window that is both maximised and minimised comes back
    // maximised.
    if (m_window->isMinimized())
        m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_window->show();
}

void WindowManager::focus() {
    if (!m_window)
        return;
    m_window->raise();
    m_window->activateWindow();
}

void WindowManager::hide() {
    if (m_window)
        m_window->hide();
}

bool WindowManager::isVisible() const {
    return m_window && m_window->isVisible();
}

bool WindowManager::isMinimized() const {
    return m_window && m_window->isMinimized();
}

void WindowManager::setPreventClose(bool prevent) {
    m_preventClose = prevent;
}

void WindowManager::destroy() {
    if (!m_window)
        return;
    m_window->hide();
    // Later, not now: the request may come from inside one of the window's own handlers.
    m_window->deleteLater();
}

void WindowManager::onCloseRequest() {
    // Emitted before the flag is read, so a directly connected slot can still call setPreventClose
    // and decide this very request.
    Q_EMIT closeRequested();
    if (!m_preventClose)
        destroy();
}

ManagedWindow* WindowManager::window() const {
    return m_window;
}

} // namespace ks::inline services

#include "moc_window_manager.cpp"
