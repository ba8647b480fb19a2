#pragma once

#include "shared/json.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace ks::inline settings {

// One AI provider profile as the backend returns it.
struct LlmProfileEntry {
    QString provider;
    QString displayName;
    QString inferenceUrl;
    std::optional<QString> maskedApiKey;
    QStringList modelsList;
    // Kept from this machine's saved settings while the backend no longer lists it: its key
    // and choices stay until the user removes it.
    bool notListed = false;

    // Absent or null keys take their defaults; a value of another type fails the read.
    static LlmProfileEntry fromJson(const Json& json);
    // {"provider", "displayName", "modelsList"}: one element of "profiles_cache".
    Json toCacheJson() const;
};

} // namespace ks::inline settings
