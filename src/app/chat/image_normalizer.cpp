/*
 * Turns an attached image's bytes into something a vision model can read, trying the cheapest
 * result first. The leading bytes decide the type; a small file of a readable type passes through
 * untouched, and others are decoded and written as PNG, then as a scaled PNG, then as JPEG. run()
 * does this work on a worker thread and carries either the image or an error text back to the
 * awaiting coroutine.
 */
#include "chat/image_normalizer.h"

#include "shared/errors.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QtConcurrent/QtConcurrentRun>
#include <variant>

namespace ks::inline chat {

namespace {
// Input that ends before the signature does counts as no match, so callers may probe at an offset
// without checking the length first.
bool startsWith(const QByteArray& bytes, int at, std::initializer_list<unsigned char> sig) {
    int i = at;
    for (unsigned char c : sig) {
        if (i >= bytes.size() || static_cast<unsigned char>(bytes[i]) != c)
            return false;
        ++i;
    }
    return true;
}

std::optional<QByteArray> encode(const QImage& image, const char* format, int quality = -1) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (quality >= 0)
        writer.setQuality(quality);
    if (!writer.write(image))
        return std::nullopt;
    return out;
}

// What crosses back from the worker: the answer, or the text of what went wrong there.
using WorkerResult = std::variant<NormalizedImage, QString>;
} // namespace

std::optional<QString> ImageNormalizer::sniffImageMime(const QByteArray& b) {
    // Twelve bytes is what the longest probe reads: WebP's second tag covers bytes 8 to 11.
    if (b.size() < 12)
        return std::nullopt;
    if (startsWith(b, 0, {0x89, 0x50, 0x4E, 0x47}))
        return QStringLiteral("image/png");
    if (startsWith(b, 0, {0xFF, 0xD8, 0xFF}))
        return QStringLiteral("image/jpeg");
    if (startsWith(b, 0, {0x47, 0x49, 0x46, 0x38}))
        return QStringLiteral("image/gif");
    // RIFF is a container that other formats such as WAV use too, so the tag at byte 8 is needed
    // as well. Bytes 4 to 7 hold the length and are skipped.
    if (startsWith(b, 0, {0x52, 0x49, 0x46, 0x46}) && startsWith(b, 8, {0x57, 0x45, 0x42, 0x50}))
        return QStringLiteral("image/webp");
    if (startsWith(b, 0, {0x42, 0x4D}))
        return QStringLiteral("image/bmp");
    if (startsWith(b, 0, {0x49, 0x49, 0x2A, 0x00}) || startsWith(b, 0, {0x4D, 0x4D, 0x00, 0x2A}))
        return QStringLiteral("image/tiff");
    return std::nullopt;
}

// Marks the bytes as re-encoded, so `mimeType` must name the format just written and not that of
// the input.
NormalizedImage ImageNormalizer::_checked(const QByteArray& bytes, const QString& mimeType) {
    return NormalizedImage{bytes, mimeType, true};
}

NormalizedImage ImageNormalizer::normalizeForVision(const QByteArray& bytes, const QString& mimeType) {
    const std::optional<QString> sniffed = sniffImageMime(bytes);
    // Unrecognised bytes go back as they came, with the caller's type and `changed` unset.
    if (!sniffed)
        return NormalizedImage{bytes, mimeType, false};
    static const QStringList readable{QStringLiteral("image/png"), QStringLiteral("image/jpeg"),
                                      QStringLiteral("image/gif"), QStringLiteral("image/webp")};
    // Both conditions must hold: a BMP or TIFF is re-encoded however small it is, and a PNG of one
    // byte over kLimit is too. The sniffed type replaces the caller's, which may be wrong.
    if (readable.contains(*sniffed) && bytes.size() <= kLimit)
        return NormalizedImage{bytes, *sniffed, false};

    QByteArray input = bytes;
    QBuffer source(&input);
    source.open(QIODevice::ReadOnly);
    QImageReader reader(&source); // the format comes from the content, not the name
    // Reads a single frame, so an animated GIF that gets this far becomes a still image.
    QImage image = reader.read();
    if (image.isNull())
        return NormalizedImage{bytes, *sniffed, false};

    std::optional<QByteArray> png = encode(image, "png");
    if (png && png->size() <= kLimit)
        return _checked(*png, QStringLiteral("image/png"));

    const int w = image.width();
    const int h = image.height();
    if (qMax(w, h) > kMaxSide) {
        // The longer side becomes kMaxSide and the other keeps the proportion: 4000x3000 gives
        // 2048x1536. The lower bound of 1 matters for extreme strips: 10000x1 would round to a
        // height of 0, which is an empty image.
        const QSize target = w >= h ? QSize(kMaxSide, qMax(1, qRound(double(h) * kMaxSide / w)))
                                    : QSize(qMax(1, qRound(double(w) * kMaxSide / h)), kMaxSide);
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // Unscaled, a second PNG would be the same bytes as the first.
        png = encode(image, "png");
        if (png && png->size() <= kLimit)
            return _checked(*png, QStringLiteral("image/png"));
    }

    // Reached only when no PNG was produced within the limit. It encodes the scaled image if
    // scaling took place, otherwise the decoded one.
    const std::optional<QByteArray> jpeg = encode(image, "jpeg", 85);
    if (!jpeg)
        throw PlainException(QStringLiteral("could not encode the image"));
    return _checked(*jpeg, QStringLiteral("image/jpeg"));
}

NormalizedImage ImageNormalizer::normalizeForVisionTask(const NormalizeRequest& request) {
    return normalizeForVision(request.bytes, request.mimeType);
}

QCoro::Task<NormalizedImage> ImageNormalizer::run(NormalizeRequest request) {
    // The worker gets its own copy and answers with its own bytes; nothing is shared with
    // the interface thread while it runs.
    QFuture<WorkerResult> future = QtConcurrent::run([request = std::move(request)]() -> WorkerResult {
        // The error crosses the thread boundary as text in the variant, and run() throws it again
        // as a PlainException on the awaiting side.
        try {
            return normalizeForVisionTask(request);
        } catch (const std::exception& e) {
            return errorText(e);
        }
    });
    WorkerResult result = co_await future;
    if (auto* failure = std::get_if<QString>(&result))
        throw PlainException(*failure);
    co_return std::get<NormalizedImage>(std::move(result));
}

} // namespace ks::inline chat
