#pragma once

#include "win32_api.h"
#include "win32_types.h"

#include <string_view>

namespace ks::inline host {

class DpiSource;

// A top-level window of the host program: its class is registered once per process, it is
// created hidden and scaled to its monitor's DPI, its title bar follows the system's light or
// dark app theme, and a derived class may place one child window (the content) in its client
// area. Messages reach the object's virtual `handleMessage`.
class Win32Window {
public:
    Win32Window(Win32Api& api, DpiSource& dpi);
    virtual ~Win32Window();
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    // Origin and size in logical pixels (96 DPI); the window stays hidden until `makeVisible`.
    bool createWindow(std::u16string_view title, Point origin, Size size);
    void destroyWindow();
    bool makeVisible();
    void setQuitWhenClosed(bool quitWhenClosed);
    void attachContent(WindowHandle content);
    Rect clientArea() const;
    WindowHandle windowHandle() const { return m_window; }

    static LResult windowProcedure(Win32Api& api, WindowHandle window, Message message, WParam wparam,
                                   LParam lparam);
    static void applySystemTheme(Win32Api& api, WindowHandle window);

    // The window class's name, for registration, creation and unregistration.
    static constexpr const char16_t* kClassName = u"KESTROVA_HOST_WINDOW";

    // Objects constructed and not yet destroyed in this process, and whether the class is
    // registered now.
    static int liveWindowCount();
    static bool classRegistered();

protected:
    virtual LResult handleMessage(WindowHandle window, Message message, WParam wparam, LParam lparam);
    virtual bool onCreated();
    virtual void onDestroyed();

    Win32Api& api() const { return m_api; }

private:
    bool m_quitWhenClosed = false;
    WindowHandle m_window = nullptr;
    WindowHandle m_content = nullptr;
    Win32Api& m_api;
    DpiSource& m_dpi;
};

} // namespace ks::inline host
