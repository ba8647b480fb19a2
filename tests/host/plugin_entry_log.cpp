/*
 * Defines the plug-ins' registration entries so that a call adds the plug-in's name and the
 * registrar it was given to one list shared by the whole program.
 */
#include "plugin_entry_log.h"

#include "core/native_plugin_entries.h"

namespace ks::inline testing {

std::vector<std::pair<std::string, KsAppRegistrar*>>& pluginEntryLog() {
    // Nothing here empties the list, so calls from earlier tests stay in it until a caller clears
    // it.
    static std::vector<std::pair<std::string, KsAppRegistrar*>> calls;
    return calls;
}

} // namespace ks::inline testing

// The argument makes both the function's name and the logged text: ks_tray defines
// ks_tray_register, which logs "ks_tray".
#define KS_RECORDING_ENTRY(name)                                                                             \
    void name##_register(KsAppRegistrar* registrar) {                                                        \
        ks::testing::pluginEntryLog().emplace_back(#name, registrar);                                        \
    }

extern "C" {
KS_RECORDING_ENTRY(ks_audio_player)
KS_RECORDING_ENTRY(ks_file_drop)
KS_RECORDING_ENTRY(ks_auth_service)
KS_RECORDING_ENTRY(ks_auth_service_core)
KS_RECORDING_ENTRY(ks_web_view)
KS_RECORDING_ENTRY(ks_secure_storage)
KS_RECORDING_ENTRY(ks_geolocation)
KS_RECORDING_ENTRY(ks_clipboard)
KS_RECORDING_ENTRY(ks_audio_recorder)
KS_RECORDING_ENTRY(ks_display_info)
KS_RECORDING_ENTRY(ks_speech_recognition)
KS_RECORDING_ENTRY(ks_tray)
KS_RECORDING_ENTRY(ks_url_launcher)
KS_RECORDING_ENTRY(ks_window_manager)
}
