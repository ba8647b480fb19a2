/*
 * Implements the host's engine interface by calling the application library's C functions. Most
 * methods pass straight through, and the work left here is conversion: opaque handles are cast to
 * HMONITOR and HWND, UTF-16 strings are viewed as wide strings, and a C success flag with an out
 * parameter becomes an optional. The class adds no fields, so the caller keeps the controller,
 * engine and view pointers and passes them in at each call.
 */
#include "app_library_engine.h"

#include "ks_app_api.h"

#include <vector>

namespace ks::inline host {

namespace {

// A view, not a copy: the pointer is good only while `text` lives unchanged. The cast relies on
// wchar_t being 16 bits wide, as it is on Windows.
const wchar_t* wide(const std::u16string& text) {
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

} // namespace

unsigned AppLibraryEngine::monitorDpi(MonitorHandle monitor) {
    return ks_app_monitor_dpi(static_cast<HMONITOR>(monitor));
}

KsAppViewController* AppLibraryEngine::createViewController(int width, int height,
                                                            const EngineProject& project) {
    // The C interface wants an array of char pointers. The array lives until this function
    // returns, while the strings it points to still belong to `project`.
    std::vector<const char*> arguments;
    arguments.reserve(project.arguments.size());
    for (const std::string& argument : project.arguments)
        arguments.push_back(argument.c_str());
    KsAppProject properties{};
    properties.assets_path = wide(project.assetsPath);
    properties.icu_data_path = wide(project.icuDataPath);
    properties.app_library_path = wide(project.appLibraryPath);
    properties.argument_count = static_cast<int>(arguments.size());
    properties.arguments = arguments.data();
    return ks_app_view_controller_create(width, height, &properties);
}

void AppLibraryEngine::releaseViewController(KsAppViewController* controller) {
    ks_app_view_controller_release(controller);
}

KsAppEngine* AppLibraryEngine::controllerEngine(KsAppViewController* controller) {
    return ks_app_view_controller_engine(controller);
}

KsAppView* AppLibraryEngine::controllerView(KsAppViewController* controller) {
    return ks_app_view_controller_view(controller);
}

WindowHandle AppLibraryEngine::viewNativeWindow(KsAppView* view) {
    return ks_app_view_native_window(view);
}

std::optional<LResult> AppLibraryEngine::handleTopLevelMessage(KsAppViewController* controller,
                                                               WindowHandle window, Message message,
                                                               WParam wparam, LParam lparam) {
    // Has a meaning only when the library returns true. A handled message whose result is 0
    // therefore stays distinct from the empty optional, which leaves the message to the caller.
    LRESULT result = 0;
    if (ks_app_view_controller_handle_top_level_message(controller, static_cast<HWND>(window), message,
                                                        wparam, lparam, &result))
        return result;
    return std::nullopt;
}

void AppLibraryEngine::redrawNow(KsAppViewController* controller) {
    ks_app_view_controller_redraw(controller);
}

KsAppRegistrar* AppLibraryEngine::registrarForPlugin(KsAppEngine* engine, const char* pluginName) {
    return ks_app_engine_registrar(engine, pluginName);
}

void AppLibraryEngine::runAfterNextFrame(KsAppEngine* engine, void (*callback)(void*), void* userData) {
    ks_app_engine_after_next_frame(engine, callback, userData);
}

void AppLibraryEngine::reloadSystemFonts(KsAppEngine* engine) {
    ks_app_engine_reload_system_fonts(engine);
}

void AppLibraryEngine::resyncOutputStreams() {
    ks_app_resync_output_streams();
}

} // namespace ks::inline host
