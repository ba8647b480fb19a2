/*
 * Declares the implementation of `Win32Api` that calls the real system. Its signatures use the
 * core's own types, so including this header doesn't require the Windows headers. A window's life
 * runs through `registerClass`, `createWindowEx`, the message calls, `destroyWindow` and
 * `unregisterClass`, in that order. Results keep the system's conventions, so what counts as
 * failure differs from method to method.
 */
#pragma once

#include "core/win32_api.h"

namespace ks::inline host {

// The Win32 table forwarded to the system.
class RealWin32Api final : public Win32Api {
public:
    bool attachConsole(std::uint32_t processId) override;
    bool isDebuggerPresent() override;
    bool allocConsole() override;
    bool reopenStream(StdStream stream, const char* path, const char* mode) override;
    int streamDescriptor(StdStream stream) override;
    int duplicateDescriptor(int descriptor, int targetDescriptor) override;
    void syncStandardStreams() override;
    long coInitializeEx(void* reserved, std::uint32_t concurrencyModel) override;
    void coUninitialize() override;

    const char16_t* getCommandLine() override;
    // The result is a single block, strings included: release it with one `localFree` of the
    // array. Null on failure.
    char16_t** commandLineToArgv(const char16_t* commandLine, int* count) override;
    void localFree(void* memory) override;
    int wideCharToMultiByte(std::uint32_t codePage, std::uint32_t flags, const char16_t* text, int textLength,
                            char* out, int outSize) override;

    // Doesn't raise the module's reference count, so the result must not be given to
    // `freeLibrary`.
    ModuleHandle getModuleHandle(const char16_t* name) override;
    // Each success raises the reference count and needs one `freeLibrary`; null on failure.
    ModuleHandle loadLibraryA(const char* name) override;
    void* getProcAddress(ModuleHandle module, const char* name) override;
    bool freeLibrary(ModuleHandle module) override;
    CursorHandle loadCursor(ModuleHandle instance, std::uintptr_t resourceId) override;
    IconHandle loadIcon(ModuleHandle instance, std::uintptr_t resourceId) override;

    std::uint16_t registerClass(const WindowClassDesc& desc) override;
    bool unregisterClass(const char16_t* className, ModuleHandle instance) override;
    MonitorHandle monitorFromPoint(Point point, std::uint32_t flags) override;
    // `param` returns to the core during this call, with WM_NCCREATE, where `createParams` reads
    // it.
    WindowHandle createWindowEx(std::uint32_t exStyle, const char16_t* className, const char16_t* title,
                                std::uint32_t style, int x, int y, int width, int height, WindowHandle parent,
                                void* menu, ModuleHandle instance, void* param) override;
    bool destroyWindow(WindowHandle window) override;
    // Not a success flag: true means that the window was visible before the call.
    bool showWindow(WindowHandle window, int command) override;
    LResult defWindowProc(WindowHandle window, Message message, WParam wparam, LParam lparam) override;
    // Returns the previous value, so 0 can mean either an error or that nothing was stored before.
    LParam setWindowLongPtr(WindowHandle window, int index, LParam value) override;
    LParam getWindowLongPtr(WindowHandle window, int index) override;
    bool setWindowPos(WindowHandle window, WindowHandle insertAfter, int x, int y, int width, int height,
                      std::uint32_t flags) override;
    bool moveWindow(WindowHandle window, int x, int y, int width, int height, bool repaint) override;
    bool getClientRect(WindowHandle window, Rect* rect) override;
    WindowHandle setFocus(WindowHandle window) override;
    WindowHandle setParent(WindowHandle child, WindowHandle parent) override;
    void postQuitMessage(int exitCode) override;

    // Valid only for the `lparam` of WM_NCCREATE or WM_CREATE, which points to the creation
    // structure.
    void* createParams(LParam lparam) override;
    Rect rectAt(LParam lparam) override;

    // Positive for a message, 0 for WM_QUIT and -1 for an error, so testing for nonzero alone
    // would take an error for a message.
    int getMessage(MessageSlot* slot, WindowHandle window, Message filterMin, Message filterMax) override;
    bool translateMessage(const MessageSlot* slot) override;
    LResult dispatchMessage(const MessageSlot* slot) override;

    long regGetValue(RegistryRoot root, const char16_t* subKey, const char16_t* value, std::uint32_t flags,
                     std::uint32_t* type, void* data, std::uint32_t* dataSize) override;
    long dwmSetWindowAttribute(WindowHandle window, std::uint32_t attribute, const void* value,
                               std::uint32_t size) override;
};

} // namespace ks::inline host
