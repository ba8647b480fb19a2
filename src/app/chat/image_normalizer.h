#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

namespace ks::inline chat {

// What the composer hands the worker: its own copy of the file's bytes.
struct NormalizeRequest {
    QByteArray bytes;
    QString mimeType;
    qint64 maxBytes = 4 * 1024 * 1024;
};

// The image to attach: the input unchanged or re-encoded (then `changed` is set).
struct NormalizedImage {
    QByteArray bytes;
    QString mimeType;
    bool changed = false;
};

// Brings an attached image to a format and size that vision models read: the true format
// from the leading bytes, and PNG (scaled, or JPEG as a last resort) for anything that is
// not a small PNG/JPEG/GIF/WebP.
class ImageNormalizer {
public:
    static constexpr qint64 kLimit = 4 * 1024 * 1024;
    static constexpr int kMaxSide = 2048;

    static std::optional<QString> sniffImageMime(const QByteArray& bytes);
    static NormalizedImage normalizeForVision(const QByteArray& bytes, const QString& mimeType);
    // The worker's entry.
    static NormalizedImage normalizeForVisionTask(const NormalizeRequest& request);
    // Runs one request on a worker of its own; a failure of the worker is thrown here.
    static QCoro::Task<NormalizedImage> run(NormalizeRequest request);

private:
    static NormalizedImage _checked(const QByteArray& bytes, const QString& mimeType);
};

} // namespace ks::inline chat
