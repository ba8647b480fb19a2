/*
 * Forwards the host core's Win32 table to the system, converting between the core's handle, string
 * and rectangle types and those of the Windows headers. Compile-time checks come first, because
 * the casts and unchanged constants below depend on matching sizes and values. Window messages
 * travel the other way: `registerClass` stores the core's procedure and this object in two
 * globals, and `classProcedure`, which the system calls, passes messages on to them. There is one
 * such pair per process, so a later registration replaces the earlier one.
 */
#include "real_win32_api.h"

#include <cstdio>
#include <dwmapi.h>
#include <io.h>
#include <iostream>
#include <objbase.h>
#include <shellapi.h>
#include <windows.h>

namespace ks::inline host {

// The core carries its own copies of the Win32 numbers it uses.
static_assert(sizeof(wchar_t) == sizeof(char16_t));
// `getMessage`, `translateMessage` and `dispatchMessage` use the slot's bytes in place as a MSG,
// so the buffer must be large enough and the slot aligned strictly enough.
static_assert(sizeof(MSG) <= sizeof(MessageSlot::bytes) && alignof(MSG) <= alignof(MessageSlot));
// Message parameters can carry pointers, as `createParams` and `rectAt` show; equal sizes keep
// them from being cut off in conversion.
static_assert(sizeof(WPARAM) == sizeof(WParam) && sizeof(LPARAM) == sizeof(LParam) &&
              sizeof(LRESULT) == sizeof(LResult) && sizeof(LONG) == sizeof(std::int32_t));
// A wrong number would make the core miss a message or act on a different one without any error,
// so a mismatch stops the build instead.
static_assert(win32::kWmDestroy == WM_DESTROY && win32::kWmSize == WM_SIZE &&
              win32::kWmActivate == WM_ACTIVATE && win32::kWmClose == WM_CLOSE &&
              win32::kWmShowWindow == WM_SHOWWINDOW && win32::kWmFontChange == WM_FONTCHANGE &&
              win32::kWmNcCreate == WM_NCCREATE && win32::kWmNcDestroy == WM_NCDESTROY &&
              win32::kWmDpiChanged == WM_DPICHANGED &&
              win32::kWmDwmColorizationColorChanged == WM_DWMCOLORIZATIONCOLORCHANGED);
// These values go through the wrappers below to the system untranslated.
static_assert(win32::kCsVRedraw == CS_VREDRAW && win32::kCsHRedraw == CS_HREDRAW &&
              win32::kWsOverlappedWindow == WS_OVERLAPPEDWINDOW && win32::kWsVisible == WS_VISIBLE &&
              win32::kSwShowNormal == SW_SHOWNORMAL && win32::kSwpNoZOrder == SWP_NOZORDER &&
              win32::kSwpNoActivate == SWP_NOACTIVATE &&
              win32::kMonitorDefaultToNearest == MONITOR_DEFAULTTONEAREST &&
              win32::kGwlpUserData == GWLP_USERDATA);
static_assert(win32::kAttachParentProcess == ATTACH_PARENT_PROCESS &&
              win32::kCoInitApartmentThreaded == COINIT_APARTMENTTHREADED && win32::kCpUtf8 == CP_UTF8 &&
              win32::kWcErrInvalidChars == WC_ERR_INVALID_CHARS &&
              win32::kRrfRtRegDword == RRF_RT_REG_DWORD && win32::kErrorSuccess == ERROR_SUCCESS);

namespace {

// Reinterprets the text without copying it. Null stays null, which `getModuleHandle` needs to ask
// for the program's own module.
const wchar_t* wide(const char16_t* text) {
    return reinterpret_cast<const wchar_t*>(text);
}

HWND hwnd(WindowHandle window) {
    return static_cast<HWND>(window);
}

FILE* stdStream(StdStream stream) {
    switch (stream) {
    case StdStream::Input:
        return stdin;
    case StdStream::Output:
        return stdout;
    case StdStream::Error:
        return stderr;
    }
    // Reached only by a value that none of the cases names.
    return stdout;
}

// The one window class's procedure, as the core wrote it, and the table it runs against.
WindowProcedure g_procedure = nullptr;
// Not owned: the object that last called `registerClass` must live as long as windows of the class
// receive messages.
Win32Api* g_procedureApi = nullptr;

// The system calls a plain function with a fixed signature and calling convention. This adapter
// adds the table as first argument and hands over to the core's procedure.
LRESULT CALLBACK classProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // With no procedure stored, the default handling must still answer: a plain 0 for WM_NCCREATE,
    // for example, would make window creation fail.
    if (!g_procedure)
        return DefWindowProcW(window, message, wparam, lparam);
    return g_procedure(*g_procedureApi, window, message, wparam, lparam);
}

} // namespace

// Here and below, a BOOL is compared with FALSE because any nonzero value counts as true.
bool RealWin32Api::attachConsole(std::uint32_t processId) {
    return AttachConsole(processId) != FALSE;
}

bool RealWin32Api::isDebuggerPresent() {
    return IsDebuggerPresent() != FALSE;
}

bool RealWin32Api::allocConsole() {
    return AllocConsole() != FALSE;
}

// `freopen_s` returns 0 on success. It insists on a place to write the stream pointer, which isn't
// needed here since the standard stream itself is reopened.
bool RealWin32Api::reopenStream(StdStream stream, const char* path, const char* mode) {
    FILE* reopened = nullptr;
    return freopen_s(&reopened, path, mode, stdStream(stream)) == 0;
}

// Negative when the stream has no file behind it, as in a windowed program without a console.
int RealWin32Api::streamDescriptor(StdStream stream) {
    return _fileno(stdStream(stream));
}

// Closes `targetDescriptor` first if it is open. The result is 0 on success and -1 on failure, not
// the new descriptor.
int RealWin32Api::duplicateDescriptor(int descriptor, int targetDescriptor) {
    return _dup2(descriptor, targetDescriptor);
}

void RealWin32Api::syncStandardStreams() {
    std::ios::sync_with_stdio();
}

// The HRESULT is returned as it is. S_FALSE, for COM already initialised on this thread, is also a
// success and also needs its own `coUninitialize`.
long RealWin32Api::coInitializeEx(void* reserved, std::uint32_t concurrencyModel) {
    return CoInitializeEx(reserved, concurrencyModel);
}

void RealWin32Api::coUninitialize() {
    CoUninitialize();
}

const char16_t* RealWin32Api::getCommandLine() {
    return reinterpret_cast<const char16_t*>(GetCommandLineW());
}

char16_t** RealWin32Api::commandLineToArgv(const char16_t* commandLine, int* count) {
    return reinterpret_cast<char16_t**>(CommandLineToArgvW(wide(commandLine), count));
}

void RealWin32Api::localFree(void* memory) {
    LocalFree(memory);
}

// With `outSize` 0 nothing is written and the result is the size needed in bytes. A `textLength`
// of -1 means null-terminated text and counts the null too: in UTF-8 a lone "é" then needs 3
// bytes, two for the letter and one for the null. The last two arguments are null because the
// system rejects anything else for UTF-8.
int RealWin32Api::wideCharToMultiByte(std::uint32_t codePage, std::uint32_t flags, const char16_t* text,
                                      int textLength, char* out, int outSize) {
    return WideCharToMultiByte(codePage, flags, wide(text), textLength, out, outSize, nullptr, nullptr);
}

ModuleHandle RealWin32Api::getModuleHandle(const char16_t* name) {
    return GetModuleHandleW(wide(name));
}

ModuleHandle RealWin32Api::loadLibraryA(const char* name) {
    return LoadLibraryA(name);
}

// Null when the module has no such export. The caller must cast the result to the function's exact
// signature and calling convention before calling it.
void* RealWin32Api::getProcAddress(ModuleHandle module, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

bool RealWin32Api::freeLibrary(ModuleHandle module) {
    return FreeLibrary(static_cast<HMODULE>(module)) != FALSE;
}

// MAKEINTRESOURCEW carries the numeric id in the low 16 bits of a pointer. A null `instance`
// selects the system's predefined cursors.
CursorHandle RealWin32Api::loadCursor(ModuleHandle instance, std::uintptr_t resourceId) {
    return LoadCursorW(static_cast<HINSTANCE>(instance), MAKEINTRESOURCEW(resourceId));
}

IconHandle RealWin32Api::loadIcon(ModuleHandle instance, std::uintptr_t resourceId) {
    return LoadIconW(static_cast<HINSTANCE>(instance), MAKEINTRESOURCEW(resourceId));
}

std::uint16_t RealWin32Api::registerClass(const WindowClassDesc& desc) {
    // Both globals must be set before a window of the class is created, since the system sends it
    // messages before CreateWindowExW returns.
    g_procedure = desc.procedure;
    g_procedureApi = this;
    WNDCLASSW windowClass{};
    windowClass.style = desc.style;
    // The system gets the adapter, not `desc.procedure`, whose parameters differ.
    windowClass.lpfnWndProc = &classProcedure;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = 0;
    windowClass.hInstance = static_cast<HINSTANCE>(desc.instance);
    windowClass.hIcon = static_cast<HICON>(desc.icon);
    windowClass.hCursor = static_cast<HCURSOR>(desc.cursor);
    // Without a background brush the system doesn't erase the client area, so its content has to
    // paint all of it.
    windowClass.hbrBackground = nullptr;
    windowClass.lpszMenuName = nullptr;
    windowClass.lpszClassName = wide(desc.className);
    // The class atom, or 0 on failure, for instance when the name is already registered.
    return RegisterClassW(&windowClass);
}

// Fails while a window of the class still exists. The stored procedure and table stay set.
bool RealWin32Api::unregisterClass(const char16_t* className, ModuleHandle instance) {
    return UnregisterClassW(wide(className), static_cast<HINSTANCE>(instance)) != FALSE;
}

MonitorHandle RealWin32Api::monitorFromPoint(Point point, std::uint32_t flags) {
    return MonitorFromPoint(POINT{point.x, point.y}, flags);
}

WindowHandle RealWin32Api::createWindowEx(std::uint32_t exStyle, const char16_t* className,
                                          const char16_t* title, std::uint32_t style, int x, int y, int width,
                                          int height, WindowHandle parent, void* menu, ModuleHandle instance,
                                          void* param) {
    return CreateWindowExW(exStyle, wide(className), wide(title), style, x, y, width, height, hwnd(parent),
                           static_cast<HMENU>(menu), static_cast<HINSTANCE>(instance), param);
}

// WM_DESTROY and WM_NCDESTROY are sent before this returns, so the core's procedure runs inside
// the call. Only the thread that created the window can destroy it.
bool RealWin32Api::destroyWindow(WindowHandle window) {
    return DestroyWindow(hwnd(window)) != FALSE;
}

bool RealWin32Api::showWindow(WindowHandle window, int command) {
    return ShowWindow(hwnd(window), command) != FALSE;
}

LResult RealWin32Api::defWindowProc(WindowHandle window, Message message, WParam wparam, LParam lparam) {
    return DefWindowProcW(hwnd(window), message, wparam, lparam);
}

LParam RealWin32Api::setWindowLongPtr(WindowHandle window, int index, LParam value) {
    return SetWindowLongPtrW(hwnd(window), index, value);
}

LParam RealWin32Api::getWindowLongPtr(WindowHandle window, int index) {
    return GetWindowLongPtrW(hwnd(window), index);
}

bool RealWin32Api::setWindowPos(WindowHandle window, WindowHandle insertAfter, int x, int y, int width,
                                int height, std::uint32_t flags) {
    return SetWindowPos(hwnd(window), hwnd(insertAfter), x, y, width, height, flags) != FALSE;
}

bool RealWin32Api::moveWindow(WindowHandle window, int x, int y, int width, int height, bool repaint) {
    return MoveWindow(hwnd(window), x, y, width, height, repaint ? TRUE : FALSE) != FALSE;
}

// Writes `*rect` only on success; on failure the caller's value stays as it was.
bool RealWin32Api::getClientRect(WindowHandle window, Rect* rect) {
    RECT frame{};
    if (!GetClientRect(hwnd(window), &frame))
        return false;
    *rect = Rect{frame.left, frame.top, frame.right, frame.bottom};
    return true;
}

WindowHandle RealWin32Api::setFocus(WindowHandle window) {
    return SetFocus(hwnd(window));
}

WindowHandle RealWin32Api::setParent(WindowHandle child, WindowHandle parent) {
    return SetParent(hwnd(child), hwnd(parent));
}

// Only requests the end: `getMessage` returns 0 for it later, and the loop runs until then.
void RealWin32Api::postQuitMessage(int exitCode) {
    PostQuitMessage(exitCode);
}

void* RealWin32Api::createParams(LParam lparam) {
    return reinterpret_cast<const CREATESTRUCTW*>(lparam)->lpCreateParams;
}

// Copies the rectangle, so the result outlives the message. `lparam` must point to a RECT, as it
// does for WM_DPICHANGED.
Rect RealWin32Api::rectAt(LParam lparam) {
    const auto* rect = reinterpret_cast<const RECT*>(lparam);
    return Rect{rect->left, rect->top, rect->right, rect->bottom};
}

int RealWin32Api::getMessage(MessageSlot* slot, WindowHandle window, Message filterMin, Message filterMax) {
    return GetMessageW(reinterpret_cast<MSG*>(slot->bytes), hwnd(window), filterMin, filterMax);
}

bool RealWin32Api::translateMessage(const MessageSlot* slot) {
    return TranslateMessage(reinterpret_cast<const MSG*>(slot->bytes)) != FALSE;
}

LResult RealWin32Api::dispatchMessage(const MessageSlot* slot) {
    return DispatchMessageW(reinterpret_cast<const MSG*>(slot->bytes));
}

long RealWin32Api::regGetValue(RegistryRoot root, const char16_t* subKey, const char16_t* value,
                               std::uint32_t flags, std::uint32_t* type, void* data,
                               std::uint32_t* dataSize) {
    HKEY key = HKEY_CURRENT_USER;
    switch (root) {
    case RegistryRoot::CurrentUser:
        key = HKEY_CURRENT_USER;
        break;
    }
    // `dataSize` goes in as the capacity of `data` in bytes and comes out as the size of the
    // value, 4 and 4 for a DWORD. A local is used because DWORD and std::uint32_t are distinct
    // types whose pointers don't convert.
    DWORD size = dataSize ? *dataSize : 0;
    DWORD valueType = 0;
    const LSTATUS status =
        RegGetValueW(key, wide(subKey), wide(value), flags, &valueType, data, dataSize ? &size : nullptr);
    // Both outputs are written whatever the status, so the caller must check the status before
    // using them.
    if (type)
        *type = valueType;
    if (dataSize)
        *dataSize = size;
    return status;
}

// An HRESULT: negative on failure, such as for an attribute this Windows version doesn't know.
long RealWin32Api::dwmSetWindowAttribute(WindowHandle window, std::uint32_t attribute, const void* value,
                                         std::uint32_t size) {
    return DwmSetWindowAttribute(hwnd(window), attribute, value, size);
}

} // namespace ks::inline host
