#pragma once

#include "app_handles.h"

#include <span>

namespace ks::inline host {

using PluginRegistration = void (*)(KsAppRegistrar* registrar);

struct NativePlugin {
    const char* registeredName; // the name the engine keeps the plug-in's registrar under
    PluginRegistration registerWith;
};

// The native plug-ins in the order they are registered with the engine.
std::span<const NativePlugin> nativePlugins();

} // namespace ks::inline host
