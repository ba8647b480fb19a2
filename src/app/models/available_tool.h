#pragma once

#include "shared/json.h"

#include <QString>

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
