// The authentication service's two plug-ins are linked into the program and their
// registration entries exported from it. The service's desktop kit is not part of this
// source tree; these registrants stand in for it and only claim their channels, so that the
// program has its full registration table.

#include "core/native_plugin_entries.h"
#include "ks_app_api.h"

namespace {

void ignoreMessage(const char*, const uint8_t*, size_t, void*) {}

} // namespace

extern "C" {

void ks_auth_service_register(KsAppRegistrar* registrar) {
    ks_app_registrar_set_channel_handler(registrar, "ks_auth_service", &ignoreMessage, nullptr);
}

void ks_auth_service_core_register(KsAppRegistrar* registrar) {
    ks_app_registrar_set_channel_handler(registrar, "ks_auth_service_core", &ignoreMessage, nullptr);
}
}
