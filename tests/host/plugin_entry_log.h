#pragma once

#include "core/app_handles.h"

#include <string>
#include <utility>
#include <vector>

namespace ks::inline testing {

// Calls of the plug-ins' registration entries, in order: the entry's plug-in and the registrar
// it was given. The test programs define the entries (the real ones lie in Windows libraries).
std::vector<std::pair<std::string, KsAppRegistrar*>>& pluginEntryLog();

} // namespace ks::inline testing
