#include "services/sse_frame_reader.h"

#include <algorithm>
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

// The stream was checked as UTF-8 as it came, so a frame's bytes are whole characters.
bool isContinuation(char byte) {
    return (uchar(byte) & 0xC0) == 0x80;
}

// The character whose first byte is `at`, and how many bytes it takes.
char32_t characterAt(QByteArrayView bytes, qsizetype at, qsizetype* length) {
    const uchar lead = uchar(bytes[at]);
    const qsizetype n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    *length = std::min(n, bytes.size() - at);
    char32_t c = n == 1 ? lead : n == 2 ? lead & 0x1F : n == 3 ? lead & 0x0F : lead & 0x07;
    for (qsizetype i = 1; i < *length; ++i)
        c = (c << 6) | (uchar(bytes[at + i]) & 0x3F);
    return c;
}
} // namespace

SseFrameReader::Outcome SseFrameReader::feed(const QByteArray& piece, const FrameSink& onFrame) {
    m_piece = &piece;
    const Outcome outcome = feed(QByteArrayView(piece), onFrame);
    m_piece = nullptr;
    return outcome;
}

const QByteArray& SseFrameReader::frameHolder() const {
    static const QByteArray none;
    return m_holder ? *m_holder : none;
}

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
            if (pastCap(m_pending.size() + piece.size(), piece.endsWith('\n')))
                return end(Outcome::frameTooLarge);
            m_pending.append(piece);
            return Outcome::more;
        }
        const QByteArray frame = std::exchange(m_pending, {});
        if (!emitFrame(frame, &frame, onFrame))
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
        if (!emitFrame(piece.sliced(from, at - from), m_piece, onFrame))
            return end(Outcome::stopped);
    }
    const QByteArrayView rest = piece.sliced(from);
    if (pastCap(rest.size(), rest.endsWith('\n')))
        return end(Outcome::frameTooLarge);
    m_pending.append(rest);
    return Outcome::more;
}

bool SseFrameReader::pastCap(qsizetype unfinished, bool endsWithFeed) const {
    // A line feed at the end may be the first of the separator that ends a frame at the cap:
    // whether the piece ended before or after it must not decide.
    return unfinished - (endsWithFeed ? 1 : 0) > m_limits.maxFrameBytes;
}

bool SseFrameReader::emitFrame(QByteArrayView frame, const QByteArray* holder, const FrameSink& onFrame) {
    // The text decoder used to drop a byte-order mark at the start of the stream; the bytes
    // keep it, so the first frame drops it here.
    if (std::exchange(m_first, false) && frame.startsWith("\xEF\xBB\xBF"))
        frame = frame.sliced(3);
    if (frame.isEmpty())
        return true;
    m_holder = holder;
    const bool goOn = onFrame(frame);
    m_holder = nullptr;
    return goOn;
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

QByteArrayView SseFrameReader::trimmedFrameData(QByteArrayView frame) {
    // Trimmed character by character as text is: a message's data may be near the frame's
    // cap, and decoding all of it only to find where it starts and ends would hold the caller.
    QByteArrayView data = rawFrameData(frame);
    qsizetype length = 0;
    while (!data.isEmpty() && QChar::isSpace(characterAt(data, 0, &length)))
        data = data.sliced(length);
    while (!data.isEmpty()) {
        qsizetype at = data.size() - 1;
        while (at > 0 && isContinuation(data[at]))
            --at;
        if (!QChar::isSpace(characterAt(data, at, &length)))
            break;
        data.truncate(at);
    }
    return data;
}

QString SseFrameReader::frameData(QByteArrayView frame) {
    // A byte-order mark inside the stream is a character like any other (fromUtf8 would drop
    // one at the start of the line's rest).
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(trimmedFrameData(frame));
}

bool SseFrameReader::isEndpointFrame(QByteArrayView frame) {
    return frame.contains("event: endpoint");
}

bool SseFrameReader::isMessageFrame(QByteArrayView frame) {
    return frame.contains("event: message");
}

} // namespace ks::inline services
