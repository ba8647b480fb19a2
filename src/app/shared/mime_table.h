#pragma once

#include <QString>
#include <optional>

namespace ks::inline shared {

// Content types of files by extension, for chat attachments and shared-folder downloads. Our
// own fixed table: the platform's MIME database differs between systems, and the backend sees
// these types.
class MimeTable {
public:
    // By the extension after the last "." of the path's last segment; none when unknown.
    static std::optional<QString> typeForPath(const QString& path);
};

} // namespace ks::inline shared
