#pragma once

#include "app_handles.h"
#include "engine_project.h"
#include "win32_types.h"

#include <optional>

namespace ks::inline host {

// The monitor DPI as the UI engine reports it (96 is 100 %).
class DpiSource {
public:
    virtual ~DpiSource() = default;
    virtual unsigned monitorDpi(MonitorHandle monitor) = 0;
};

// The UI engine's embedding library as the host uses it: exactly the operations the host
// needs, so that tests can stand in for the engine. The Win32 layer forwards each to the
// application library's C interface.
class UiEngineApi : public DpiSource {
public:
    // Starts the engine and the application in a view of the given size; none on failure.
    virtual KsAppViewController* createViewController(int width, int height,
                                                      const EngineProject& project) = 0;
    virtual void releaseViewController(KsAppViewController* controller) = 0;
    virtual KsAppEngine* controllerEngine(KsAppViewController* controller) = 0;
    virtual KsAppView* controllerView(KsAppViewController* controller) = 0;
    virtual WindowHandle viewNativeWindow(KsAppView* view) = 0;
    // The engine's look at a message of the top-level window first: a result when it handled it.
    virtual std::optional<LResult> handleTopLevelMessage(KsAppViewController* controller, WindowHandle window,
                                                         Message message, WParam wparam, LParam lparam) = 0;
    virtual void redrawNow(KsAppViewController* controller) = 0;
    virtual KsAppRegistrar* registrarForPlugin(KsAppEngine* engine, const char* pluginName) = 0;
    // Runs `callback(userData)` once, after the engine's next frame.
    virtual void runAfterNextFrame(KsAppEngine* engine, void (*callback)(void*), void* userData) = 0;
    virtual void reloadSystemFonts(KsAppEngine* engine) = 0;
    virtual void resyncOutputStreams() = 0;
};

} // namespace ks::inline host
