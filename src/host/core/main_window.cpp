/*
 * Ties the engine's view controller to the life of the base window: onCreated builds it and places
 * its view in the frame, handleMessage offers it messages, and releaseController gives it up.
 * m_controller is null outside that span, which handleMessage checks for.
 */
#include "main_window.h"

#include "native_plugins.h"
#include "ui_engine_api.h"

#include <utility>

namespace ks::inline host {

MainWindow::MainWindow(Win32Api& api, UiEngineApi& engine, EngineProject project)
    : Win32Window(api, engine), m_engineApi(engine), m_project(std::move(project)) {}

// Released here because ~Win32Window, which runs next, can no longer reach this class's
// onDestroyed.
MainWindow::~MainWindow() {
    releaseController();
}

void MainWindow::releaseController() {
    // Cleared before the release, so repeated calls through onDestroyed release a controller once.
    if (KsAppViewController* controller = std::exchange(m_controller, nullptr))
        m_engineApi.releaseViewController(controller);
}

bool MainWindow::onCreated() {
    if (!Win32Window::onCreated())
        return false;

    const Rect frame = clientArea();
    KsAppViewController* controller =
        m_engineApi.createViewController(frame.right - frame.left, frame.bottom - frame.top, m_project);
    releaseController();
    m_controller = controller;
    if (!m_controller)
        return false;
    KsAppEngine* engine = m_engineApi.controllerEngine(m_controller);
    KsAppView* view = m_engineApi.controllerView(m_controller);
    if (!engine || !view)
        return false;

    registerNativePlugins(m_engineApi, engine);
    attachContent(m_engineApi.viewNativeWindow(view));
    // Hidden since its creation, the window appears with the application's first frame, not
    // as an empty frame before it.
    m_engineApi.runAfterNextFrame(engine, &MainWindow::showAfterFirstFrame, this);
    // Asks for a frame after the callback is registered; had the first one already passed, the
    // window could otherwise stay hidden.
    m_engineApi.redrawNow(m_controller);
    return true;
}

void MainWindow::showAfterFirstFrame(void* window) {
    static_cast<MainWindow*>(window)->makeVisible();
}

LResult MainWindow::handleMessage(WindowHandle window, Message message, WParam wparam, LParam lparam) {
    // A result from the engine ends the handling: neither the font reload nor the base window sees
    // that message.
    if (m_controller) {
        if (const auto handled =
                m_engineApi.handleTopLevelMessage(m_controller, window, message, wparam, lparam))
            return *handled;
    }
    if (message == win32::kWmFontChange && m_controller)
        m_engineApi.reloadSystemFonts(m_engineApi.controllerEngine(m_controller));
    return Win32Window::handleMessage(window, message, wparam, lparam);
}

void MainWindow::onDestroyed() {
    // Runs before the base destroys the frame, and again on WM_DESTROY.
    releaseController();
    Win32Window::onDestroyed();
}

void MainWindow::registerNativePlugins(UiEngineApi& engineApi, KsAppEngine* engine) {
    for (const NativePlugin& plugin : nativePlugins())
        plugin.registerWith(engineApi.registrarForPlugin(engine, plugin.registeredName));
}

} // namespace ks::inline host
