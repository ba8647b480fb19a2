#pragma once

#include "core/win32_api.h"

#include <QStringList>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ks::inline testing {

// A stand-in for Win32 that behaves as the host relies on it (windows with a class procedure,
// the creation and destruction messages in their order, a message queue, visibility, client
// areas, the registry value of the app theme) and writes every call the host makes to a log
// of readable lines: "CreateWindowExW(KESTROVA_HOST_WINDOW, Kestrova, 0xcf0000, 15, 15, 1920,
// 1080)". Windows of the host's class are named w1, w2…; windows made by the engine v1, v2….
class RecordingWin32 final : public ks::Win32Api {
public:
    RecordingWin32();
    ~RecordingWin32() override;

    // What the system answers
    bool attachConsoleSucceeds = true;
    bool debuggerPresent = false;
    bool allocConsoleSucceeds = true;
    bool reopenOutputSucceeds = true;
    bool reopenErrorSucceeds = true;
    std::u16string commandLine = u"ks_chat.exe";
    std::vector<std::u16string> argv{u"C:\\Kestrova\\ks_chat.exe"}; // what CommandLineToArgvW splits it into
    bool splitFails = false;
    std::optional<std::uint32_t> appsUseLightTheme;
    bool user32Loads = true;
    bool hasEnableNonClientDpiScaling = true;
    bool createFails = false;
    ks::Size frameInset{16, 39}; // the window's size minus its client area's

    struct Window {
        std::string name;
        std::u16string className;
        std::u16string title;
        std::uint32_t style = 0;
        ks::Rect rect;
        bool visible = false;
        ks::WindowHandle parent = nullptr;
        ks::LParam userData = 0;
        bool destroyed = false;
    };

    QStringList log;
    // The log's lines that start with `prefix`.
    QStringList calls(const QString& prefix) const;
    // Messages each window's procedure received, as "w1 WM_DESTROY".
    QStringList delivered;

    Window& window(ks::WindowHandle handle);
    ks::WindowHandle handleNamed(const std::string& name) const;
    QString nameOf(ks::WindowHandle handle) const;
    // A window made by someone other than the host (the engine's view), not logged.
    ks::WindowHandle addForeignWindow(ks::Size size);

    // SendMessage and PostMessage of a test.
    ks::LResult send(ks::WindowHandle window, ks::Message message, ks::WParam wparam = 0,
                     ks::LParam lparam = 0);
    void post(ks::WindowHandle window, ks::Message message, ks::WParam wparam = 0, ks::LParam lparam = 0);
    // Something that happens while the message loop waits (the engine drawing, the user
    // acting): run when the loop reaches it, before its next message.
    void postAction(std::function<void()> action);
    // Set when the message loop asked for a message while none was queued (a real loop would
    // wait forever there).
    bool loopStarved = false;
    int argvArraysOutstanding = 0;

    // Win32Api
    bool attachConsole(std::uint32_t processId) override;
    bool isDebuggerPresent() override;
    bool allocConsole() override;
    bool reopenStream(ks::StdStream stream, const char* path, const char* mode) override;
    int streamDescriptor(ks::StdStream stream) override;
    int duplicateDescriptor(int descriptor, int targetDescriptor) override;
    void syncStandardStreams() override;
    long coInitializeEx(void* reserved, std::uint32_t concurrencyModel) override;
    void coUninitialize() override;
    const char16_t* getCommandLine() override;
    char16_t** commandLineToArgv(const char16_t* commandLine, int* count) override;
    void localFree(void* memory) override;
    int wideCharToMultiByte(std::uint32_t codePage, std::uint32_t flags, const char16_t* text, int textLength,
                            char* out, int outSize) override;
    ks::ModuleHandle getModuleHandle(const char16_t* name) override;
    ks::ModuleHandle loadLibraryA(const char* name) override;
    void* getProcAddress(ks::ModuleHandle module, const char* name) override;
    bool freeLibrary(ks::ModuleHandle module) override;
    ks::CursorHandle loadCursor(ks::ModuleHandle instance, std::uintptr_t resourceId) override;
    ks::IconHandle loadIcon(ks::ModuleHandle instance, std::uintptr_t resourceId) override;
    std::uint16_t registerClass(const ks::WindowClassDesc& desc) override;
    bool unregisterClass(const char16_t* className, ks::ModuleHandle instance) override;
    ks::MonitorHandle monitorFromPoint(ks::Point point, std::uint32_t flags) override;
    ks::WindowHandle createWindowEx(std::uint32_t exStyle, const char16_t* className, const char16_t* title,
                                    std::uint32_t style, int x, int y, int width, int height,
                                    ks::WindowHandle parent, void* menu, ks::ModuleHandle instance,
                                    void* param) override;
    bool destroyWindow(ks::WindowHandle window) override;
    bool showWindow(ks::WindowHandle window, int command) override;
    ks::LResult defWindowProc(ks::WindowHandle window, ks::Message message, ks::WParam wparam,
                              ks::LParam lparam) override;
    ks::LParam setWindowLongPtr(ks::WindowHandle window, int index, ks::LParam value) override;
    ks::LParam getWindowLongPtr(ks::WindowHandle window, int index) override;
    bool setWindowPos(ks::WindowHandle window, ks::WindowHandle insertAfter, int x, int y, int width,
                      int height, std::uint32_t flags) override;
    bool moveWindow(ks::WindowHandle window, int x, int y, int width, int height, bool repaint) override;
    bool getClientRect(ks::WindowHandle window, ks::Rect* rect) override;
    ks::WindowHandle setFocus(ks::WindowHandle window) override;
    ks::WindowHandle setParent(ks::WindowHandle child, ks::WindowHandle parent) override;
    void postQuitMessage(int exitCode) override;
    void* createParams(ks::LParam lparam) override;
    ks::Rect rectAt(ks::LParam lparam) override;
    int getMessage(ks::MessageSlot* slot, ks::WindowHandle window, ks::Message filterMin,
                   ks::Message filterMax) override;
    bool translateMessage(const ks::MessageSlot* slot) override;
    ks::LResult dispatchMessage(const ks::MessageSlot* slot) override;
    long regGetValue(ks::RegistryRoot root, const char16_t* subKey, const char16_t* value,
                     std::uint32_t flags, std::uint32_t* type, void* data, std::uint32_t* dataSize) override;
    long dwmSetWindowAttribute(ks::WindowHandle window, std::uint32_t attribute, const void* value,
                               std::uint32_t size) override;

    static QString messageName(ks::Message message);

private:
    struct Queued {
        ks::WindowHandle window = nullptr;
        ks::Message message = 0;
        ks::WParam wparam = 0;
        ks::LParam lparam = 0;
        bool quit = false;
        std::function<void()> action;
    };
    struct ClassRecord {
        ks::WindowProcedure procedure = nullptr;
    };

    ks::WindowHandle newWindow(const std::string& name, Window record);
    static int KS_WINAPI enableNonClientDpiScaling(ks::WindowHandle window);

    std::map<std::u16string, ClassRecord> m_classes;
    std::map<ks::WindowHandle, Window> m_windows;
    std::deque<Queued> m_queue;
    std::vector<std::vector<char16_t*>> m_argvArrays;
    std::vector<std::u16string> m_argvStrings;
    int m_hostWindows = 0;
    int m_foreignWindows = 0;
    std::uintptr_t m_nextHandle = 0x1000;
    ks::WindowHandle m_focus = nullptr;
    static RecordingWin32* s_current;
};

} // namespace ks::inline testing
