#pragma once

#include "win32_types.h"

#include <cstdint>

namespace ks::inline host {

class Win32Api;

// The base window's class procedure, handed the Win32 table it runs against.
using WindowProcedure = LResult (*)(Win32Api& api, WindowHandle window, Message message, WParam wparam,
                                    LParam lparam);

// "EnableNonClientDpiScaling", looked up in User32 at run time.
using EnableNonClientDpiScalingFn = int(KS_WINAPI*)(WindowHandle window);

struct WindowClassDesc {
    std::uint32_t style = 0;
    WindowProcedure procedure = nullptr;
    ModuleHandle instance = nullptr;
    IconHandle icon = nullptr;
    CursorHandle cursor = nullptr;
    const char16_t* className = nullptr;
};

// The Win32 functions the host program calls, one virtual per function under the function's
// own name, so that the host's logic can run on any system against a recording stand-in. The
// Win32 layer forwards each straight to the system.
class Win32Api {
public:
    virtual ~Win32Api() = default;

    // Process set-up and the console (kernel32, the C runtime, COM)
    virtual bool attachConsole(std::uint32_t processId) = 0;
    virtual bool isDebuggerPresent() = 0;
    virtual bool allocConsole() = 0;
    // freopen_s on one of the standard streams; true when it succeeded.
    virtual bool reopenStream(StdStream stream, const char* path, const char* mode) = 0;
    virtual int streamDescriptor(StdStream stream) = 0;                        // _fileno
    virtual int duplicateDescriptor(int descriptor, int targetDescriptor) = 0; // _dup2
    virtual void syncStandardStreams() = 0;                                    // std::ios::sync_with_stdio
    virtual long coInitializeEx(void* reserved, std::uint32_t concurrencyModel) = 0;
    virtual void coUninitialize() = 0;

    // The command line and text conversion
    virtual const char16_t* getCommandLine() = 0;
    virtual char16_t** commandLineToArgv(const char16_t* commandLine, int* count) = 0;
    virtual void localFree(void* memory) = 0;
    virtual int wideCharToMultiByte(std::uint32_t codePage, std::uint32_t flags, const char16_t* text,
                                    int textLength, char* out, int outSize) = 0;

    // Modules and resources
    virtual ModuleHandle getModuleHandle(const char16_t* name) = 0;
    virtual ModuleHandle loadLibraryA(const char* name) = 0;
    virtual void* getProcAddress(ModuleHandle module, const char* name) = 0;
    virtual bool freeLibrary(ModuleHandle module) = 0;
    virtual CursorHandle loadCursor(ModuleHandle instance, std::uintptr_t resourceId) = 0;
    virtual IconHandle loadIcon(ModuleHandle instance, std::uintptr_t resourceId) = 0;

    // Window classes and windows
    virtual std::uint16_t registerClass(const WindowClassDesc& desc) = 0;
    virtual bool unregisterClass(const char16_t* className, ModuleHandle instance) = 0;
    virtual MonitorHandle monitorFromPoint(Point point, std::uint32_t flags) = 0;
    virtual WindowHandle createWindowEx(std::uint32_t exStyle, const char16_t* className,
                                        const char16_t* title, std::uint32_t style, int x, int y, int width,
                                        int height, WindowHandle parent, void* menu, ModuleHandle instance,
                                        void* param) = 0;
    virtual bool destroyWindow(WindowHandle window) = 0;
    virtual bool showWindow(WindowHandle window, int command) = 0;
    virtual LResult defWindowProc(WindowHandle window, Message message, WParam wparam, LParam lparam) = 0;
    virtual LParam setWindowLongPtr(WindowHandle window, int index, LParam value) = 0;
    virtual LParam getWindowLongPtr(WindowHandle window, int index) = 0;
    virtual bool setWindowPos(WindowHandle window, WindowHandle insertAfter, int x, int y, int width,
                              int height, std::uint32_t flags) = 0;
    virtual bool moveWindow(WindowHandle window, int x, int y, int width, int height, bool repaint) = 0;
    virtual bool getClientRect(WindowHandle window, Rect* rect) = 0;
    virtual WindowHandle setFocus(WindowHandle window) = 0;
    virtual WindowHandle setParent(WindowHandle child, WindowHandle parent) = 0;
    virtual void postQuitMessage(int exitCode) = 0;

    // What the lparam of WM_NCCREATE (CREATESTRUCTW) and of WM_DPICHANGED (RECT) point at
    virtual void* createParams(LParam lparam) = 0;
    virtual Rect rectAt(LParam lparam) = 0;

    // The message loop
    virtual int getMessage(MessageSlot* slot, WindowHandle window, Message filterMin, Message filterMax) = 0;
    virtual bool translateMessage(const MessageSlot* slot) = 0;
    virtual LResult dispatchMessage(const MessageSlot* slot) = 0;

    // The app theme and the title bar
    virtual long regGetValue(RegistryRoot root, const char16_t* subKey, const char16_t* value,
                             std::uint32_t flags, std::uint32_t* type, void* data,
                             std::uint32_t* dataSize) = 0;
    virtual long dwmSetWindowAttribute(WindowHandle window, std::uint32_t attribute, const void* value,
                                       std::uint32_t size) = 0;
};

} // namespace ks::inline host
