/*
 * Decides by content type which files may be attached and how large they may be, words sizes for
 * display and writes a draft in its wire form. The media test picks the size limit and is also one
 * part of the supported test.
 */
#include "models/attachment_draft.h"

#include <cmath>

namespace ks::inline models {

namespace {
constexpr qint64 kMediaLimit = 4 * 1024 * 1024;
constexpr qint64 kOtherLimit = 50 * 1024;
constexpr qint64 kMiB = 1024 * 1024;
} // namespace

bool AttachmentDraft::isMediaType(const QString& contentType) {
    // The three families match by prefix but PDF only as the exact text, so a PDF type with a
    // parameter after it gets the smaller limit.
    return contentType.startsWith(QLatin1String("image/")) ||
           contentType.startsWith(QLatin1String("video/")) ||
           contentType.startsWith(QLatin1String("audio/")) || contentType == QLatin1String("application/pdf");
}

bool AttachmentDraft::isSupportedType(const QString& contentType) {
    static const QStringList structured{QStringLiteral("application/json"), QStringLiteral("application/xml"),
                                        QStringLiteral("application/javascript"),
                                        QStringLiteral("application/x-yaml"),
                                        QStringLiteral("application/toml")};
    return isMediaType(contentType) || contentType.startsWith(QLatin1String("text/")) ||
           structured.contains(contentType);
}

qint64 AttachmentDraft::maxSizeForType(const QString& contentType) {
    return isMediaType(contentType) ? kMediaLimit : kOtherLimit;
}

QString AttachmentDraft::formatBytes(qint64 bytes) {
    // Just below 1 MiB the result is still in KB: 1048575 bytes round to "1024 KB".
    if (bytes < kMiB)
        return QString::number(std::llround(double(bytes) / 1024.0)) + QStringLiteral(" KB");
    // Tenths of a MiB, halves away from zero; exact for any real file size.
    const qint64 tenths = std::llround(double(bytes) * 10.0 / double(kMiB));
    // 1572864 bytes are 15 tenths and give "1.5"; 40 tenths leave no remainder and give a plain
    // "4".
    QString text = QString::number(tenths / 10);
    if (tenths % 10 != 0)
        text += QLatin1Char('.') + QString::number(tenths % 10);
    return text + QStringLiteral(" MB");
}

// Does not look at `rejected`: keeping rejected drafts out of a message is up to the caller.
Json AttachmentDraft::toJson() const {
    Json out = Json::object();
    out["fileName"] = json::toStd(fileName);
    out["contentType"] = json::toStd(contentType);
    out["content"] = json::toStd(content);
    if (encoding == QLatin1String("base64"))
        out["encoding"] = "base64";
    return out;
}

} // namespace ks::inline models
