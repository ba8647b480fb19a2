#pragma once

#include "shared/json.h"

#include <QString>

namespace ks::inline models {

// A tool that a custom agent may be given.
struct AvailableTool {
    QString key;
    QString displayName;
    QString description;
    QString category;
    bool available = false;

    static AvailableTool fromJson(const Json& json);
    bool operator==(const AvailableTool&) const = default;
};

} // namespace ks::inline models
