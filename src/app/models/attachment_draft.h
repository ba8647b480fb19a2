#pragma once

#include "shared/json.h"

#include <QString>
#include <optional>
#include <utility>

namespace ks::inline models {

// One file waiting in the composer to go out with the next chat message. A draft over the
// size limit of its type stays visible as a rejected chip and is never sent.
struct AttachmentDraft {
    QString fileName;
    QString contentType;
    QString content;  // base64 for media types, the file's text otherwise, empty when rejected
    QString encoding; // "base64" or "text"
    bool rejected = false;
    std::optional<QString> rejectionText;

    AttachmentDraft() = default;
    AttachmentDraft(QString fileName, QString contentType, QString content, QString encoding, bool rejected,
                    std::optional<QString> rejectionText)
        : fileName(std::move(fileName)), contentType(std::move(contentType)), content(std::move(content)),
          encoding(std::move(encoding)), rejected(rejected), rejectionText(std::move(rejectionText)) {}

    // Images, video, audio and PDF; compared case-sensitively.
    static bool isMediaType(const QString& contentType);
    // Media, text and the structured text formats the agents read.
    static bool isSupportedType(const QString& contentType);
    // 4 MiB for media, 50 KiB for everything else; a file of exactly the limit is accepted.
    static qint64 maxSizeForType(const QString& contentType);
    // "50 KB", "1024 KB", "1.5 MB", "4 MB".
    static QString formatBytes(qint64 bytes);

    // "fileName", "contentType", "content", then "encoding" only for base64 content.
    Json toJson() const;

    bool operator==(const AttachmentDraft&) const = default;
};

} // namespace ks::inline models
