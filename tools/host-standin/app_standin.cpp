// Stand-in of the application library on Windows (ks_app.dll). It implements the library's C
// interface with a plain child window in place of the UI engine, "draws" a frame when asked
// to redraw, and writes what it received and saw as JSON to the file named by KS_STUB_OUT, so
// that a run of the host program can be checked from outside:
//   arguments, project paths, view size, monitor DPI, plug-in registrars in the order asked,
//   channels claimed, whether the top-level window was visible before and at the first frame,
//   how often it was shown, its rectangle, title and client area, and where the view sits.
// KS_STUB_CLOSE=1 closes the top-level window after the first frame (a font change is
// announced first); KS_STUB_NO_VIEW=1 starts an engine without a view.

#include "win/ks_app_api.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Keeps the plug-in's name so that a channel claimed through this handle can be reported under it.
struct KsAppRegistrar {
    std::string pluginName;
};

struct KsAppEngine {
    // Held by pointer so that handles already given to the host stay valid when the vector grows.
    std::vector<std::unique_ptr<KsAppRegistrar>> registrars;
    // Each callback with its user data, run once after the next frame and then forgotten.
    std::vector<std::pair<void (*)(void*), void*>> afterNextFrame;
};

struct KsAppView {
    HWND window = nullptr;
};

// Holds the engine and view by value, so the pointers the accessors return are valid only until
// the controller is released.
struct KsAppViewController {
    KsAppEngine engine;
    KsAppView view;
};

namespace ks::inline standin {

namespace {

constexpr UINT kFrameMessage = WM_APP + 1;
constexpr const wchar_t* kViewClass = L"KsAppStandinView";

struct Channel {
    std::string plugin;
    std::string channel;
};

// What the run saw, written out as JSON.
struct Report {
    std::vector<std::string> arguments;
    std::wstring assetsPath, icuDataPath, appLibraryPath;
    int viewWidth = 0, viewHeight = 0;
    unsigned dpi = 0;
    std::vector<std::string> registrars;
    std::vector<Channel> channels;
    // First the window that passes on a top-level message, then, from the first frame on, the root
    // window above the view.
    HWND topLevel = nullptr;
    bool visibleBeforeFirstFrame = false;
    bool visibleAtFirstFrame = false;
    int shownBeforeFirstFrame = 0;
    int shown = 0;
    int frames = 0;
    int fontReloads = 0;
    int outputResyncs = 0;
    int topLevelMessages = 0;
    // The window rectangle is in screen coordinates, the client rectangle starts at 0, 0, and the
    // view's is relative to the root's client area.
    RECT windowRect{}, clientRect{}, viewRect{};
    bool viewIsChildOfWindow = false;
    bool viewHasFocus = false;
    bool windowHasIcon = false;
    std::wstring title;
    bool released = false;
};

// One report for the whole process, because several of the C functions receive no controller or
// ignore it.
Report g_report;

std::string utf8(const std::wstring& text) {
    if (text.empty())
        return {};
    // A length of -1 makes the count include the terminating zero: "ab" gives 3, and the string is
    // made 2 long. The second call writes that zero onto the string's own terminator.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? size - 1 : 0, '\0');
    if (size > 1)
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), size, nullptr, nullptr);
    return out;
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string rect(const RECT& r) {
    char text[64];
    // Four 32-bit numbers of at most 11 characters, with brackets and separators, need 52
    // characters, so 64 is enough.
    std::snprintf(text, sizeof text, "[%ld, %ld, %ld, %ld]", r.left, r.top, r.right, r.bottom);
    return text;
}

const char* boolean(bool value) {
    return value ? "true" : "false";
}

// Writes the whole report anew at creation, at the first frame and at release. A run that stops
// early leaves the last stage it reached, and counts that rise after the first frame appear only
// at release.
void writeReport() {
    wchar_t path[MAX_PATH];
    if (!GetEnvironmentVariableW(L"KS_STUB_OUT", path, MAX_PATH))
        return;
    const Report& r = g_report;
    std::string json = "{\n  \"arguments\": [";
    for (std::size_t i = 0; i < r.arguments.size(); ++i)
        json += (i ? ", " : "") + quoted(r.arguments[i]);
    json += "],\n  \"assetsPath\": " + quoted(utf8(r.assetsPath));
    json += ",\n  \"icuDataPath\": " + quoted(utf8(r.icuDataPath));
    json += ",\n  \"appLibraryPath\": " + quoted(utf8(r.appLibraryPath));
    json += ",\n  \"viewSize\": [" + std::to_string(r.viewWidth) + ", " + std::to_string(r.viewHeight) + "]";
    json += ",\n  \"dpi\": " + std::to_string(r.dpi);
    json += ",\n  \"registrars\": [";
    for (std::size_t i = 0; i < r.registrars.size(); ++i)
        json += (i ? ", " : "") + quoted(r.registrars[i]);
    json += "],\n  \"channels\": [";
    for (std::size_t i = 0; i < r.channels.size(); ++i)
        json += std::string(i ? ", " : "") + "[" + quoted(r.channels[i].plugin) + ", " +
                quoted(r.channels[i].channel) + "]";
    json += "],\n  \"visibleBeforeFirstFrame\": " + std::string(boolean(r.visibleBeforeFirstFrame));
    json += ",\n  \"visibleAtFirstFrame\": " + std::string(boolean(r.visibleAtFirstFrame));
    json += ",\n  \"shownBeforeFirstFrame\": " + std::to_string(r.shownBeforeFirstFrame);
    json += ",\n  \"shown\": " + std::to_string(r.shown);
    json += ",\n  \"frames\": " + std::to_string(r.frames);
    json += ",\n  \"fontReloads\": " + std::to_string(r.fontReloads);
    json += ",\n  \"outputResyncs\": " + std::to_string(r.outputResyncs);
    json += ",\n  \"topLevelMessages\": " + std::to_string(r.topLevelMessages);
    json += ",\n  \"windowRect\": " + rect(r.windowRect);
    json += ",\n  \"clientRect\": " + rect(r.clientRect);
    json += ",\n  \"viewRect\": " + rect(r.viewRect);
    json += ",\n  \"viewIsChildOfWindow\": " + std::string(boolean(r.viewIsChildOfWindow));
    json += ",\n  \"viewHasFocus\": " + std::string(boolean(r.viewHasFocus));
    json += ",\n  \"windowHasIcon\": " + std::string(boolean(r.windowHasIcon));
    json += ",\n  \"title\": " + quoted(utf8(r.title));
    json += ",\n  \"released\": " + std::string(boolean(r.released));
    json += "\n}\n";

    FILE* file = _wfopen(path, L"wb");
    if (!file)
        return;
    std::fwrite(json.data(), 1, json.size(), file);
    std::fclose(file);
}

// Only the first character counts, so "10" is on as well; an unset variable is off.
bool environmentFlag(const wchar_t* name) {
    wchar_t value[8];
    return GetEnvironmentVariableW(name, value, 8) && value[0] == L'1';
}

// Latches: one sighting of a visible window before the first frame stays in the report. It has no
// effect until a top-level window is known, and is called from many places because visibility is
// only sampled.
void sampleVisibilityBeforeFrame() {
    if (g_report.frames == 0 && g_report.topLevel && IsWindowVisible(g_report.topLevel))
        g_report.visibleBeforeFirstFrame = true;
}

// One frame of the "engine": the callbacks waiting for it run after it.
void produceFrame(KsAppViewController* controller) {
    // Must come before the counter rises, since sampling stops as soon as a frame has been
    // counted.
    sampleVisibilityBeforeFrame();
    const bool first = g_report.frames == 0;
    ++g_report.frames;
    // The list is emptied before the callbacks run, so one that registers another callback does
    // not change the list being walked; the new one waits for the next frame.
    auto callbacks = std::exchange(controller->engine.afterNextFrame, {});
    for (const auto& [callback, userData] : callbacks)
        callback(userData);
    // Later frames only count and run callbacks. The measurements below follow the callbacks, so a
    // window that a callback shows counts as visible at the first frame.
    if (!first)
        return;

    Report& r = g_report;
    const HWND view = controller->view.window;
    const HWND root = GetAncestor(view, GA_ROOT);
    r.topLevel = root;
    // A root equal to the view means the view was not placed in a host window, and does not count
    // as visible.
    r.visibleAtFirstFrame = root && root != view && IsWindowVisible(root);
    GetWindowRect(root, &r.windowRect);
    GetClientRect(root, &r.clientRect);
    GetWindowRect(view, &r.viewRect);
    // Treats the rectangle as two points, its corners. With the root's client area at 100, 130 on
    // the screen, a view starting there becomes 0, 0.
    MapWindowPoints(HWND_DESKTOP, root, reinterpret_cast<POINT*>(&r.viewRect), 2);
    r.viewIsChildOfWindow = GetParent(view) == root;
    r.viewHasFocus = GetFocus() == view;
    // Looks at the window class, so an icon given to the window alone with WM_SETICON is not seen.
    r.windowHasIcon = GetClassLongPtrW(root, GCLP_HICON) != 0;
    wchar_t title[256] = {};
    GetWindowTextW(root, title, 256);
    r.title = title;
    writeReport();

    if (environmentFlag(L"KS_STUB_CLOSE")) {
        // Posted and not sent, so the host handles both from its message loop after this frame has
        // returned, in this order.
        PostMessageW(root, WM_FONTCHANGE, 0, 0);
        PostMessageW(root, WM_CLOSE, 0, 0);
    }
}

LRESULT CALLBACK viewProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kFrameMessage) {
        produceFrame(reinterpret_cast<KsAppViewController*>(lparam));
        return 0;
    }
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        // BeginPaint marks the area as painted; without it Windows would keep sending WM_PAINT.
        HDC dc = BeginPaint(window, &paint);
        // Win32 takes a system colour number plus one in place of a brush handle; such a brush is
        // not deleted.
        FillRect(dc, &paint.rcPaint, reinterpret_cast<HBRUSH>(COLOR_HIGHLIGHT + 1));
        EndPaint(window, &paint);
        return 0;
    }
    sampleVisibilityBeforeFrame();
    return DefWindowProcW(window, message, wparam, lparam);
}

HWND createViewWindow(int width, int height) {
    static bool registered = false;
    HINSTANCE instance = GetModuleHandleW(L"ks_app.dll");
    // A class name can be registered only once per module. The flag is set only on success, so a
    // failed attempt is repeated for the next view.
    if (!registered) {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = &viewProcedure;
        windowClass.hInstance = instance;
        windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
        windowClass.lpszClassName = kViewClass;
        registered = RegisterClassW(&windowClass) != 0;
    }
    // Created under the message-only parent; the host makes it a child of its main window.
    return CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height, HWND_MESSAGE,
                           nullptr, instance, nullptr);
}

} // namespace

} // namespace ks::inline standin

using namespace ks::standin;

extern "C" {

KsAppViewController* ks_app_view_controller_create(int width, int height, const KsAppProject* project) {
    g_report.viewWidth = width;
    g_report.viewHeight = height;
    // A null path is recorded as empty, because a std::wstring cannot be built from a null
    // pointer.
    g_report.assetsPath = project->assets_path ? project->assets_path : L"";
    g_report.icuDataPath = project->icu_data_path ? project->icu_data_path : L"";
    g_report.appLibraryPath = project->app_library_path ? project->app_library_path : L"";
    // Copies the strings, so the report does not depend on the host keeping its array.
    g_report.arguments.assign(project->arguments, project->arguments + project->argument_count);
    auto controller = std::make_unique<KsAppViewController>();
    if (!environmentFlag(L"KS_STUB_NO_VIEW")) {
        controller->view.window = createViewWindow(width, height);
        // The engine made so far is freed by the unique_ptr, and no report is written.
        if (!controller->view.window)
            return nullptr;
    }
    // Written before any frame, so a run that never draws still leaves its arguments and paths.
    writeReport();
    return controller.release();
}

void ks_app_view_controller_release(KsAppViewController* controller) {
    if (!controller)
        return;
    // The window goes first, because queued frame messages carry the controller's address and must
    // not reach the view's procedure after the delete.
    if (controller->view.window)
        DestroyWindow(controller->view.window);
    delete controller;
    g_report.released = true;
    writeReport();
}

KsAppEngine* ks_app_view_controller_engine(KsAppViewController* controller) {
    return &controller->engine;
}

// Null tells the host that the engine runs without a view.
KsAppView* ks_app_view_controller_view(KsAppViewController* controller) {
    return controller->view.window ? &controller->view : nullptr;
}

bool ks_app_view_controller_handle_top_level_message(KsAppViewController*, HWND window, UINT message,
                                                     WPARAM wparam, LPARAM, LRESULT*) {
    ++g_report.topLevelMessages;
    // Gives the sampling a window to watch before the first frame; produceFrame() later sets the
    // view's root.
    if (!g_report.topLevel)
        g_report.topLevel = window;
    sampleVisibilityBeforeFrame();
    // A nonzero wparam means the window is being shown; hiding it sends the same message with
    // zero.
    if (message == WM_SHOWWINDOW && wparam) {
        ++g_report.shown;
        if (g_report.frames == 0)
            ++g_report.shownBeforeFirstFrame;
    }
    // False leaves the message to the host's own handling, so the result pointer is not filled in.
    return false;
}

void ks_app_view_controller_redraw(KsAppViewController* controller) {
    sampleVisibilityBeforeFrame();
    // The frame is queued, not drawn here, so a callback registered right after this call still
    // runs with it. Posted messages are not merged: three calls give three frames.
    PostMessageW(controller->view.window, kFrameMessage, 0, reinterpret_cast<LPARAM>(controller));
}

HWND ks_app_view_native_window(KsAppView* view) {
    return view->window;
}

KsAppRegistrar* ks_app_engine_registrar(KsAppEngine* engine, const char* plugin_name) {
    g_report.registrars.emplace_back(plugin_name);
    engine->registrars.push_back(std::make_unique<KsAppRegistrar>(KsAppRegistrar{plugin_name}));
    return engine->registrars.back().get();
}

void ks_app_engine_after_next_frame(KsAppEngine* engine, void (*callback)(void*), void* user_data) {
    engine->afterNextFrame.emplace_back(callback, user_data);
}

void ks_app_engine_reload_system_fonts(KsAppEngine*) {
    ++g_report.fontReloads;
}

void ks_app_registrar_set_channel_handler(KsAppRegistrar* registrar, const char* channel, KsAppChannelHandler,
                                          void*) {
    // The handler is not stored, so no channel is ever called back. Repeated claims are listed
    // each time, in order.
    g_report.channels.push_back(Channel{registrar ? registrar->pluginName : std::string("(none)"), channel});
}

UINT ks_app_monitor_dpi(HMONITOR monitor) {
    using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    UINT dpi = 0;
    // Looked up at run time, so the library still loads on a Windows without this function.
    if (HMODULE shcore = LoadLibraryW(L"shcore.dll")) {
        UINT dpiY = 0;
        if (auto getDpi = reinterpret_cast<GetDpiForMonitorFn>(
                reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor"))))
            if (FAILED(getDpi(monitor, 0 /* effective DPI */, &dpi, &dpiY)))
                dpi = 0;
        FreeLibrary(shcore);
    }
    // Reached when the library, the function or the query failed. This is the screen's DPI, the
    // same for every monitor; 96 stands for 100 % scaling.
    if (dpi == 0) {
        HDC screen = GetDC(nullptr);
        dpi = static_cast<UINT>(GetDeviceCaps(screen, LOGPIXELSX));
        ReleaseDC(nullptr, screen);
    }
    g_report.dpi = dpi;
    return dpi;
}

void ks_app_resync_output_streams(void) {
    ++g_report.outputResyncs;
}
}
