/*
 * Holds the table that MainWindow::registerNativePlugins walks, passing the registrar found under
 * a row's name to the entry beside it.
 */
#include "native_plugins.h"

#include "native_plugin_entries.h"

#include <array>

namespace ks::inline host {

std::span<const NativePlugin> nativePlugins() {
    // Static, since the returned span only points into it. A fifteenth row needs the size raised
    // to compile; a row too few would leave a null registerWith for the caller to call.
    static const std::array<NativePlugin, 14> plugins{{
        {"ks_audio_player", &ks_audio_player_register},
        {"ks_file_drop", &ks_file_drop_register},
        {"ks_auth_service", &ks_auth_service_register},
        {"ks_auth_service_core", &ks_auth_service_core_register},
        {"ks_web_view", &ks_web_view_register},
        {"ks_secure_storage", &ks_secure_storage_register},
        {"ks_geolocation", &ks_geolocation_register},
        {"ks_clipboard", &ks_clipboard_register},
        {"ks_audio_recorder", &ks_audio_recorder_register},
        {"ks_display_info", &ks_display_info_register},
        {"ks_speech_recognition", &ks_speech_recognition_register},
        {"ks_tray", &ks_tray_register},
        {"ks_url_launcher", &ks_url_launcher_register},
        {"ks_window_manager", &ks_window_manager_register},
    }};
    return plugins;
}

} // namespace ks::inline host
