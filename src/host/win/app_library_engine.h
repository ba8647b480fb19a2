/*
 * Declares the implementation of `UiEngineApi` that runs on the application library. A controller
 * comes from `createViewController`, its engine and view are looked up from it, and it ends with
 * `releaseViewController`.
 */
#pragma once

#include "core/ui_engine_api.h"

namespace ks::inline host {

// The UI engine as the application library's C interface provides it.
class AppLibraryEngine final : public UiEngineApi {
public:
    unsigned monitorDpi(MonitorHandle monitor) override;
    // The size is in physical pixels; the result is null when the engine could not start.
    KsAppViewController* createViewController(int width, int height, const EngineProject& project) override;
    void releaseViewController(KsAppViewController* controller) override;
    KsAppEngine* controllerEngine(KsAppViewController* controller) override;
    KsAppView* controllerView(KsAppViewController* controller) override;
    WindowHandle viewNativeWindow(KsAppView* view) override;
    // A value, even 0, is the final answer to the message; an empty optional means the window must
    // process it.
    std::optional<LResult> handleTopLevelMessage(KsAppViewController* controller, WindowHandle window,
                                                 Message message, WParam wparam, LParam lparam) override;
    void redrawNow(KsAppViewController* controller) override;
    KsAppRegistrar* registrarForPlugin(KsAppEngine* engine, const char* pluginName) override;
    void runAfterNextFrame(KsAppEngine* engine, void (*callback)(void*), void* userData) override;
    void reloadSystemFonts(KsAppEngine* engine) override;
    void resyncOutputStreams() override;
};

} // namespace ks::inline host
