// The event-stream reader against a plain model of it: the stream split into frames at the
// first blank line at a time over the whole text. The input's first byte shapes the pieces
// the stream arrives in (and whether the reader is stopped after a few frames), its second the
// caps; the rest is the stream. Whatever the pieces, the reader must hand on the model's
// frames, keep the model's unfinished tail, and fail exactly at the piece where the stream
// first passes a cap or stops being UTF-8, and give each frame a holder that holds it.
#include "services/sse_frame_reader.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringDecoder>
#include <QStringList>
#include <cstdint>
#include <cstdlib>

using ks::services::SseFrameReader;

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "sse_frames: %s\n", what);
        std::abort();
    }
}

// The frames of a whole stream and its unfinished tail, raw (empty frames kept, nothing
// stripped): the first separator at a time over the whole text, obviously right.
struct Model {
    QList<QByteArray> frames;
    QByteArray rest;
};

Model model(const QByteArray& stream) {
    Model m;
    qsizetype from = 0;
    qsizetype at;
    while ((at = stream.indexOf("\n\n", from)) >= 0) {
        m.frames << stream.mid(from, at - from);
        from = at + 2;
    }
    m.rest = stream.mid(from);
    return m;
}

// What the reader hands on from those frames: no empty ones, the first without a byte-order mark.
QList<QByteArray> handedOn(const Model& m) {
    QList<QByteArray> out;
    for (qsizetype i = 0; i < m.frames.size(); ++i) {
        QByteArray frame = m.frames[i];
        if (i == 0 && frame.startsWith("\xEF\xBB\xBF"))
            frame.remove(0, 3);
        if (!frame.isEmpty())
            out << frame;
    }
    return out;
}

bool tooLarge(const Model& m, qsizetype cap) {
    for (const QByteArray& frame : m.frames)
        if (frame.size() > cap)
            return true;
    // A line feed that ends the tail may begin the separator of a frame at the cap.
    return m.rest.size() - (m.rest.endsWith('\n') ? 1 : 0) > cap;
}

bool invalid(const QByteArray& stream) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    (void)QString(decoder.decode(stream));
    return decoder.hasError();
}

// The data line the first version took, over the decoded text.
QString modelData(const QByteArray& frame) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    const QStringList lines = QString(decoder.decode(frame)).split(QLatin1Char('\n'));
    for (const QString& line : lines)
        if (line.startsWith(QLatin1String("data:")))
            return line.mid(5).trimmed();
    return {};
}

// The failure a prefix of the stream brings, in the order the reader tests them.
SseFrameReader::Outcome failureOf(const QByteArray& prefix, const SseFrameReader::Limits& limits) {
    if (prefix.size() > limits.maxStreamBytes)
        return SseFrameReader::Outcome::streamTooLarge;
    if (invalid(prefix))
        return SseFrameReader::Outcome::invalidUtf8;
    if (tooLarge(model(prefix), limits.maxFrameBytes))
        return SseFrameReader::Outcome::frameTooLarge;
    return SseFrameReader::Outcome::more;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const uint8_t shape = data[0];
    const uint8_t caps = data[1];
    const QByteArray stream(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));

    SseFrameReader::Limits limits;
    if (caps & 0x80)
        limits.maxFrameBytes = (caps & 0x3F) + 1;
    if (caps & 0x40)
        limits.maxStreamBytes = ((caps & 0x3F) + 1) * 16;
    const qsizetype stopAfter = (shape & 0x80) ? (shape & 0x03) + 1 : -1;
    const bool asBytes = shape & 0x40; // the pieces given as QByteArray, not as views
    SseFrameReader reader(limits);

    QList<QByteArray> seen;
    const SseFrameReader::FrameSink sink = [&](QByteArrayView frame) {
        check(!frame.isEmpty(), "an empty frame was handed on");
        seen << frame.toByteArray();
        // The helpers must take any frame; the data line must be the first version's.
        (void)SseFrameReader::isEndpointFrame(frame);
        (void)SseFrameReader::isMessageFrame(frame);
        check(SseFrameReader::frameData(frame) == modelData(frame.toByteArray()), "frameData differs");
        // A frame's holder, when it has one, holds it.
        const QByteArray& holder = reader.frameHolder();
        check(holder.isEmpty() || (frame.data() >= holder.constData() && frame.end() <= holder.constEnd()),
              "a frame lies outside its holder");
        check(!holder.isEmpty() || !asBytes, "a frame of a piece given as bytes has no holder");
        return stopAfter < 0 || seen.size() < stopAfter;
    };

    // Pieces of 1 to 1 + (shape & 0x3F) bytes from a small generator, or the whole stream.
    uint32_t state = shape * 2654435761u + 1;
    qsizetype at = 0;
    SseFrameReader::Outcome outcome = SseFrameReader::Outcome::more;
    qsizetype failedPieceStart = -1;
    qsizetype failedPieceEnd = -1;
    while (at < stream.size()) {
        qsizetype length = stream.size() - at;
        if (shape & 0x3F) {
            state = state * 1103515245u + 12345u;
            length = std::min<qsizetype>(length, 1 + qsizetype((state >> 16) % (shape & 0x3F)));
        }
        outcome = asBytes ? reader.feed(stream.mid(at, length), sink)
                          : reader.feed(QByteArrayView(stream).sliced(at, length), sink);
        if (outcome != SseFrameReader::Outcome::more) {
            failedPieceStart = at;
            failedPieceEnd = at + length;
            break;
        }
        at += length;
    }

    if (outcome == SseFrameReader::Outcome::more) {
        const Model whole = model(stream);
        check(failureOf(stream, limits) == SseFrameReader::Outcome::more, "a failure was missed");
        check(seen == handedOn(whole), "frames differ from the model's");
        check(reader.pendingBytes() == whole.rest.size(), "the kept tail differs from the model's");
        return 0;
    }
    // Nothing before the failing piece brought a failure; that piece brought this one.
    const QByteArray before = stream.first(failedPieceStart);
    const QByteArray upTo = stream.first(failedPieceEnd);
    check(failureOf(before, limits) == SseFrameReader::Outcome::more, "failed late");
    const QList<QByteArray> expected = handedOn(model(upTo));
    check(seen.size() <= expected.size() && seen == expected.first(seen.size()),
          "frames before the end are not the model's");
    if (outcome == SseFrameReader::Outcome::stopped) {
        check(seen.size() == stopAfter, "stopped at the wrong frame");
        check(failureOf(upTo, limits) == SseFrameReader::Outcome::more ||
                  failureOf(upTo, limits) == SseFrameReader::Outcome::frameTooLarge,
              "stopped instead of failing");
    } else {
        check(failureOf(upTo, limits) == outcome, "failed with another outcome than the model's");
    }
    // An ended reader stays ended.
    check(reader.feed(QByteArrayView("\n\nx\n\n"), sink) == outcome, "an ended reader read on");
    return 0;
}
