#pragma once

#include "app_handles.h"

// Registration entries of the native plug-ins. Twelve lie in plug-in libraries that the
// program imports at load time; the two of the authentication service are linked into the
// program itself and exported from it.
#if defined(_WIN32)
#define KS_PLUGIN_IMPORT __declspec(dllimport)
#define KS_PLUGIN_LINKED_IN __declspec(dllexport)
#else
#define KS_PLUGIN_IMPORT
#define KS_PLUGIN_LINKED_IN
#endif

extern "C" {
KS_PLUGIN_IMPORT void ks_audio_player_register(KsAppRegistrar* registrar);
KS_PLUGIN_IMPORT void ks_file_drop_register(KsAppRegistrar* registrar);
KS_PLUGIN_LINKED_IN void ks_auth_service_register(KsAppRegistrar* registrar);
KS_PLUGIN_LINKED_IN void ks_auth_service_core_register(KsAppRegistrar* registrar);
KS_PLUGIN_IMPORT void ks_web_view_register(KsAppRegistrar* registrar);
KS_PLUGIN_IMPORT void ks_secure_storage_register(KsAppRegistrar* registrar);
KS_PLUGIN_IMPORT void ks_geolocation_register(KsAppRegistrar* registrar);
KS_PLUGIN_IMPORT void ks_clipboard_register(KsAppRegistrar* registrar);
KS_PLUGIN_IMPORT void ks_audio_recorder_register(KsAppRegistrar* registrar);
KS_PLUGIN_IMPORT void ks_display_info_register(KsAppRegistrar* registrar);
KS_PLUGIN_IMPORT void ks_speech_recognition_register(KsAppRegistrar* registrar);
KS_PLUGIN_IMPORT void ks_tray_register(KsAppRegistrar* registrar);
KS_PLUGIN_IMPORT void ks_url_launcher_register(KsAppRegistrar* registrar);
KS_PLUGIN_IMPORT void ks_window_manager_register(KsAppRegistrar* registrar);
}
