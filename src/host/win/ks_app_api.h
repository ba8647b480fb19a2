#pragma once

// The C interface of the application library on Windows, as the host program and the native
// plug-ins call it. The library runs the UI engine and the application inside a child window
// that the host places in its main window.

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <windows.h>

#if defined(KS_APP_BUILDING)
#define KS_APP_API __declspec(dllexport)
#else
#define KS_APP_API __declspec(dllimport)
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KsAppViewController KsAppViewController;
typedef struct KsAppEngine KsAppEngine;
typedef struct KsAppView KsAppView;
typedef struct KsAppRegistrar KsAppRegistrar;

// Where the application lies (paths relative to the program's folder) and what its entry
// point receives.
typedef struct {
    const wchar_t* assets_path;
    const wchar_t* icu_data_path;
    const wchar_t* app_library_path;
    int argument_count;
    const char** arguments; // UTF-8
} KsAppProject;

// Starts the engine with the application in a view of `width` by `height` physical pixels.
// NULL when the engine could not start.
KS_APP_API KsAppViewController* ks_app_view_controller_create(int width, int height,
                                                              const KsAppProject* project);
// Shuts the engine down and destroys the view.
KS_APP_API void ks_app_view_controller_release(KsAppViewController* controller);
KS_APP_API KsAppEngine* ks_app_view_controller_engine(KsAppViewController* controller);
KS_APP_API KsAppView* ks_app_view_controller_view(KsAppViewController* controller);
// Offers a message of the top-level window to the engine first: true (with `result` set) when
// the engine handled it and the window must not.
KS_APP_API bool ks_app_view_controller_handle_top_level_message(KsAppViewController* controller, HWND window,
                                                                UINT message, WPARAM wparam, LPARAM lparam,
                                                                LRESULT* result);
KS_APP_API void ks_app_view_controller_redraw(KsAppViewController* controller);

KS_APP_API HWND ks_app_view_native_window(KsAppView* view);

// The registrar under which a plug-in registers its channels, by the plug-in's name.
KS_APP_API KsAppRegistrar* ks_app_engine_registrar(KsAppEngine* engine, const char* plugin_name);
// Runs `callback(user_data)` once, on the user-interface thread, after the next frame.
KS_APP_API void ks_app_engine_after_next_frame(KsAppEngine* engine, void (*callback)(void*), void* user_data);
KS_APP_API void ks_app_engine_reload_system_fonts(KsAppEngine* engine);

// A named channel of a plug-in: the application sends it messages, which `handler` answers.
typedef void (*KsAppChannelHandler)(const char* channel, const uint8_t* message, size_t size,
                                    void* user_data);
KS_APP_API void ks_app_registrar_set_channel_handler(KsAppRegistrar* registrar, const char* channel,
                                                     KsAppChannelHandler handler, void* user_data);

// The DPI of a monitor (96 is 100 %).
KS_APP_API UINT ks_app_monitor_dpi(HMONITOR monitor);
// Points the engine's output streams at the process's standard streams again (after a new
// console was attached).
KS_APP_API void ks_app_resync_output_streams(void);

#ifdef __cplusplus
}
#endif
