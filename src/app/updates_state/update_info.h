#pragma once

#include "shared/json.h"

#include <QString>
#include <optional>

namespace ks::inline updates {

// A release as the update server's manifest describes it, checked against the manifest's rules.
struct UpdateInfo {
    QString version;
    QString url;
    QString sha256; // 64 characters, lower case
    qint64 sizeBytes = 0;
    std::optional<QString> fileName;

    // The release a manifest object describes, or none when a required member is missing or
    // fails its rule. A member of the wrong JSON type throws FormatException.
    static std::optional<UpdateInfo> tryParse(const Json& manifest);

    // Whether a version can name a folder and appear in the install's commands: ASCII
    // letters, digits, ".", "-", "+" and "_", not beginning with ".".
    static bool isSafeVersion(const QString& version);
    // A plain file name: not empty, no "\", "/" or ":", not "." or "..".
    static bool isPlainFileName(const QString& name);

    bool operator==(const UpdateInfo&) const = default;
};

} // namespace ks::inline updates
