#include "services/sse_frame_reader.h"

#include <cstring>

namespace ks::inline services {

namespace {
// Where the next separator (two line feeds) starts at or after `from`, or -1.
qsizetype separatorAt(QByteArrayView bytes, qsizetype from) {
    const char* const begin = bytes.data();
    const char* const end = begin + bytes.size();
    const char* at = begin + from;
    while (at < end) {
        const auto* feed = static_cast<const char*>(std::memchr(at, '\n', size_t(end - at)));
        if (!feed || feed + 1 >= end)
            return -1;
        if (feed[1] == '\n')
            return feed - begin;
        at = feed + 2;
    }
    return -1;
}
} // namespace

SseFrameReader::Outcome SseFrameReader::feed(QByteArrayView piece, const FrameSink& onFrame) {
    if (m_ended != Outcome::more)
        return m_ended;
    m_total += piece.size();
    if (m_total > m_limits.maxStreamBytes)
        return end(Outcome::streamTooLarge);
    // Checked as it comes, across pieces: a character may be split between two of them. The
    // text itself is not kept; frames stay bytes, and a line feed is never part of a longer
    // UTF-8 sequence, so splitting bytes splits the text at the same places.
    const size_t space = size_t(m_decoder.requiredSpace(piece.size()));
    if (m_scratch.size() < space)
        m_scratch.resize(space);
    m_decoder.appendToBuffer(m_scratch.data(), piece);
    if (m_decoder.hasError())
        return end(Outcome::invalidUtf8);

    qsizetype from = 0;
    if (!m_pending.isEmpty()) {
        qsizetype at = -1;
        if (m_pending.endsWith('\n') && piece.startsWith('\n')) {
            m_pending.chop(1);
            from = 1;
        } else if ((at = separatorAt(piece, 0)) >= 0) {
            if (m_pending.size() + at > m_limits.maxFrameBytes)
                return end(Outcome::frameTooLarge);
            m_pending.append(piece.first(at));
            from = at + 2;
        } else {
            if (m_pending.size() + piece.size() > m_limits.maxFrameBytes)
                return end(Outcome::frameTooLarge);
            m_pending.append(piece);
            return Outcome::more;
        }
        const QByteArray frame = std::exchange(m_pending, {});
        if (!emitFrame(frame, onFrame))
            return end(Outcome::stopped);
    }
    for (qsizetype at;; from = at + 2) {
        // An empty frame carries nothing: a run of them is stepped over here, not handed on.
        const qsizetype before = from;
        while (from + 1 < piece.size() && piece[from] == '\n' && piece[from + 1] == '\n')
            from += 2;
        if (from != before)
            m_first = false;
        if ((at = separatorAt(piece, from)) < 0)
            break;
        if (at - from > m_limits.maxFrameBytes)
            return end(Outcome::frameTooLarge);
        if (!emitFrame(piece.sliced(from, at - from), onFrame))
            return end(Outcome::stopped);
    }
    const QByteArrayView rest = piece.sliced(from);
    if (rest.size() > m_limits.maxFrameBytes)
        return end(Outcome::frameTooLarge);
    m_pending.append(rest);
    return Outcome::more;
}

bool SseFrameReader::emitFrame(QByteArrayView frame, const FrameSink& onFrame) {
    // The text decoder used to drop a byte-order mark at the start of the stream; the bytes
    // keep it, so the first frame drops it here.
    if (std::exchange(m_first, false) && frame.startsWith("\xEF\xBB\xBF"))
        frame = frame.sliced(3);
    return frame.isEmpty() || onFrame(frame);
}

QByteArrayView SseFrameReader::rawFrameData(QByteArrayView frame) {
    qsizetype start = 0;
    while (start <= frame.size()) {
        qsizetype end = frame.indexOf('\n', start);
        if (end < 0)
            end = frame.size();
        const QByteArrayView line = frame.sliced(start, end - start);
        if (line.startsWith("data:"))
            return line.sliced(5);
        start = end + 1;
    }
    return {};
}

QString SseFrameReader::frameData(QByteArrayView frame) {
    // A byte-order mark inside the stream is a character like any other (fromUtf8 would drop
    // one at the start of the line's rest).
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return QString(decoder.decode(rawFrameData(frame))).trimmed();
}

bool SseFrameReader::isEndpointFrame(QByteArrayView frame) {
    return frame.contains("event: endpoint");
}

bool SseFrameReader::isMessageFrame(QByteArrayView frame) {
    return frame.contains("event: message");
}

} // namespace ks::inline services
