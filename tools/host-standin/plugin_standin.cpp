// Stand-in of one native plug-in library: its registration entry claims the plug-in's channel
// with the application library, so that a run shows which registrar each entry was given.
// Built once per plug-in, with KS_PLUGIN_NAME set to the plug-in's name.

#include "win/ks_app_api.h"

#define KS_STRINGIFY_(x) #x
#define KS_STRINGIFY(x) KS_STRINGIFY_(x)
#define KS_CONCAT_(a, b) a##b
#define KS_CONCAT(a, b) KS_CONCAT_(a, b)

namespace {

void ignoreMessage(const char*, const uint8_t*, size_t, void*) {}

} // namespace

extern "C" __declspec(dllexport) void KS_CONCAT(KS_PLUGIN_NAME, _register)(KsAppRegistrar* registrar) {
    ks_app_registrar_set_channel_handler(registrar, KS_STRINGIFY(KS_PLUGIN_NAME), &ignoreMessage, nullptr);
}
