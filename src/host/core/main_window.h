#pragma once

#include "app_handles.h"
#include "engine_project.h"
#include "win32_window.h"

namespace ks::inline host {

class UiEngineApi;

// The program's one top-level window: it runs the application in the UI engine's view, which
// fills its client area, registers the native plug-ins with the engine, lets the engine look
// at every message first, and shows itself once the engine has drawn its first frame.
class MainWindow : public Win32Window {
public:
    MainWindow(Win32Api& api, UiEngineApi& engine, EngineProject project);
    ~MainWindow() override;

    static void registerNativePlugins(UiEngineApi& engineApi, KsAppEngine* engine);

protected:
    LResult handleMessage(WindowHandle window, Message message, WParam wparam, LParam lparam) override;
    bool onCreated() override;
    void onDestroyed() override;

private:
    void releaseController();
    static void showAfterFirstFrame(void* window);

    UiEngineApi& m_engineApi;
    EngineProject m_project;
    KsAppViewController* m_controller = nullptr;
};

} // namespace ks::inline host
