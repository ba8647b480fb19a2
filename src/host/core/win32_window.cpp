/*
 * Wraps one top-level system window in an object and routes its messages there. createWindow
 * registers the shared class when needed and passes the object along; windowProcedure stores that
 * pointer in the window's user data on WM_NCCREATE and sends later messages to handleMessage.
 * Closing ends in destroyWindow, from either the object or WM_DESTROY. The count of live objects
 * and the class flag are shared by all instances, and the class is unregistered when the count is
 * zero.
 */
#include "win32_window.h"

#include "ui_engine_api.h"

#include <cstdint>

namespace ks::inline host {

namespace {

// Touched only on the user-interface thread.
int g_liveWindows = 0;

// Created on first use and never freed, so that a window destroyed during static destruction
// still finds it.
struct WindowClassState {
    bool registered = false;
};

WindowClassState& windowClassState() {
    static auto* state = new WindowClassState;
    return *state;
}

constexpr const char16_t* kThemeKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr const char16_t* kThemeValue = u"AppsUseLightTheme";

int scaled(std::int32_t logical, double factor) {
    // Truncated toward zero: 10 logical pixels at 120 DPI are 12, not 13.
    return static_cast<int>(logical * factor);
}

void enableNonClientDpiScaling(Win32Api& api, WindowHandle window) {
    ModuleHandle user32 = api.loadLibraryA("User32.dll");
    if (!user32)
        return;
    // Looked up by name because older Windows versions lack the function; the window is then
    // created without this scaling.
    if (void* found = api.getProcAddress(user32, "EnableNonClientDpiScaling"))
        reinterpret_cast<EnableNonClientDpiScalingFn>(found)(window);
    api.freeLibrary(user32);
}

} // namespace

Win32Window::Win32Window(Win32Api& api, DpiSource& dpi) : m_api(api), m_dpi(dpi) {
    // Counts objects, not system windows, so an object without a window also keeps the class
    // registered.
    ++g_liveWindows;
}

Win32Window::~Win32Window() {
    // Lowered before destroyWindow, which unregisters the class only when it reads zero.
    --g_liveWindows;
    destroyWindow();
}

int Win32Window::liveWindowCount() {
    return g_liveWindows;
}

bool Win32Window::classRegistered() {
    return windowClassState().registered;
}

bool Win32Window::createWindow(std::u16string_view title, Point origin, Size size) {
    // Drops a window left from an earlier call. This object is still counted, so the class stays
    // registered.
    destroyWindow();

    const ModuleHandle instance = m_api.getModuleHandle(nullptr);
    WindowClassState& state = windowClassState();
    if (!state.registered) {
        WindowClassDesc desc;
        desc.style = win32::kCsHRedraw | win32::kCsVRedraw;
        desc.procedure = &Win32Window::windowProcedure;
        desc.instance = instance;
        desc.icon = m_api.loadIcon(instance, win32::kAppIconResource);
        desc.cursor = m_api.loadCursor(nullptr, win32::kIdcArrow);
        desc.className = kClassName;
        m_api.registerClass(desc);
        state.registered = true;
    }

    const MonitorHandle monitor = m_api.monitorFromPoint(origin, win32::kMonitorDefaultToNearest);
    // 96 DPI is a factor of 1. At 120 DPI it is 1.25, and a size of 1280 by 720 becomes 1600 by
    // 900.
    const double factor = m_dpi.monitorDpi(monitor) / 96.0;

    const std::u16string titleText(title);
    // Without kWsVisible the window starts hidden until makeVisible. Passing this lets WM_NCCREATE
    // set m_window before the call returns.
    const WindowHandle window =
        m_api.createWindowEx(0, kClassName, titleText.c_str(), win32::kWsOverlappedWindow,
                             scaled(origin.x, factor), scaled(origin.y, factor), scaled(size.width, factor),
                             scaled(size.height, factor), nullptr, nullptr, instance, this);
    if (!window)
        return false;

    applySystemTheme(m_api, window);
    // On false the window still exists; it goes with the next destroyWindow or with the object.
    return onCreated();
}

void Win32Window::destroyWindow() {
    // Overrides must bear repeated calls: m_api.destroyWindow below sends WM_DESTROY, whose
    // handler enters this method again.
    onDestroyed();
    if (m_window) {
        m_api.destroyWindow(m_window);
        m_window = nullptr;
    }
    if (g_liveWindows == 0) {
        m_api.unregisterClass(kClassName, nullptr);
        windowClassState().registered = false;
    }
}

bool Win32Window::makeVisible() {
    return m_api.showWindow(m_window, win32::kSwShowNormal);
}

void Win32Window::setQuitWhenClosed(bool quitWhenClosed) {
    m_quitWhenClosed = quitWhenClosed;
}

void Win32Window::attachContent(WindowHandle content) {
    m_content = content;
    // Reparented first, because moveWindow places a child relative to its parent's client area.
    m_api.setParent(content, m_window);
    const Rect frame = clientArea();
    m_api.moveWindow(content, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top,
                     true);
    m_api.setFocus(content);
}

Rect Win32Window::clientArea() const {
    Rect frame;
    m_api.getClientRect(m_window, &frame);
    return frame;
}

LResult Win32Window::windowProcedure(Win32Api& api, WindowHandle window, Message message, WParam wparam,
                                     LParam lparam) {
    if (message == win32::kWmNcCreate) {
        auto* object = static_cast<Win32Window*>(api.createParams(lparam));
        api.setWindowLongPtr(window, win32::kGwlpUserData, reinterpret_cast<LParam>(object));
        enableNonClientDpiScaling(api, window);
        // Set here because further messages arrive while createWindowEx is still running, and
        // their handlers use m_window.
        object->m_window = window;
        return api.defWindowProc(window, message, wparam, lparam);
    }
    auto* object = reinterpret_cast<Win32Window*>(api.getWindowLongPtr(window, win32::kGwlpUserData));
    // Some messages, such as WM_GETMINMAXINFO, come before WM_NCCREATE has filled the slot.
    if (!object)
        return api.defWindowProc(window, message, wparam, lparam);
    const LResult result = object->handleMessage(window, message, wparam, lparam);
    if (message == win32::kWmNcDestroy) {
        // The window's last message: the slot must not keep pointing at an object that may be
        // gone before anything else reads it.
        api.setWindowLongPtr(window, win32::kGwlpUserData, 0);
    }
    return result;
}

LResult Win32Window::handleMessage(WindowHandle window, Message message, WParam wparam, LParam lparam) {
    switch (message) {
    case win32::kWmDestroy:
        // The system is already destroying the window, so the handle is cleared to keep
        // destroyWindow from asking for it again.
        m_window = nullptr;
        destroyWindow();
        if (m_quitWhenClosed)
            m_api.postQuitMessage(0);
        return 0;
    case win32::kWmDpiChanged: {
        // The system suggests a frame for the new DPI. The resize brings a WM_SIZE, which refits
        // the content.
        const Rect suggested = m_api.rectAt(lparam);
        m_api.setWindowPos(m_window, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                           suggested.bottom - suggested.top, win32::kSwpNoZOrder | win32::kSwpNoActivate);
        return 0;
    }
    case win32::kWmSize:
        if (m_content) {
            const Rect frame = clientArea();
            m_api.moveWindow(m_content, frame.left, frame.top, frame.right - frame.left,
                             frame.bottom - frame.top, true);
        }
        return 0;
    case win32::kWmActivate:
        // Keyboard input goes to the focused window, so focus is handed from the frame to the
        // content.
        if (m_content)
            m_api.setFocus(m_content);
        return 0;
    case win32::kWmDwmColorizationColorChanged:
        applySystemTheme(m_api, m_window);
        return 0;
    default:
        // The handle the procedure was called with: the stored one is already cleared for the
        // messages that follow WM_DESTROY (WM_NCDESTROY among them).
        return m_api.defWindowProc(window, message, wparam, lparam);
    }
}

// An override that returns false makes createWindow report failure.
bool Win32Window::onCreated() {
    return true;
}

void Win32Window::onDestroyed() {}

void Win32Window::applySystemTheme(Win32Api& api, WindowHandle window) {
    std::uint32_t lightTheme = 0;
    std::uint32_t size = sizeof(lightTheme);
    const long status = api.regGetValue(RegistryRoot::CurrentUser, kThemeKey, kThemeValue,
                                        win32::kRrfRtRegDword, nullptr, &lightTheme, &size);
    // With the value absent or not a DWORD, the title bar keeps its current look.
    if (status != win32::kErrorSuccess)
        return;
    // The registry value says "light", the attribute "dark", so it is inverted: 0 gives 1, and 1
    // gives 0.
    const std::int32_t dark = lightTheme == 0 ? 1 : 0; // a 4-byte BOOL
    api.dwmSetWindowAttribute(window, win32::kDwmwaUseImmersiveDarkMode, &dark, sizeof(dark));
}

} // namespace ks::inline host
