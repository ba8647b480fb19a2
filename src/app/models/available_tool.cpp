/*
 * Reads a tool record; the values are listed in the order of the struct's fields, which aggregate
 * initialisation relies on.
 */
#include "models/available_tool.h"

namespace ks::inline models {

AvailableTool AvailableTool::fromJson(const Json& json) {
    return {json::text(json, "key"), json::text(json, "displayName"), json::text(json, "description"),
            json::text(json, "category"), json::boolean(json, "available")};
}

} // namespace ks::inline models
