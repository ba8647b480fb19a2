#include "shared/http/chunked_decoder.h"

namespace ks::inline shared {

namespace {
// A size line is a few hex digits plus rarely used extensions; trailers are a few headers.
constexpr qsizetype kMaxSizeLine = 1024;
constexpr qint64 kMaxTrailerBytes = 8 * 1024;

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
} // namespace

ChunkedDecoder::Result ChunkedDecoder::fail(Result why) {
    m_state = State::Failed;
    m_line.clear();
    return why;
}

ChunkedDecoder::Result ChunkedDecoder::readSizeLine(QByteArrayView line) {
    if (line.endsWith('\r'))
        line.chop(1);
    const qsizetype semi = line.indexOf(';');
    if (semi >= 0)
        line.truncate(semi);
    line = line.trimmed();
    if (line.isEmpty())
        return fail(Result::Malformed);
    qint64 size = 0;
    for (char c : line) {
        const int digit = hexValue(c);
        if (digit < 0)
            return fail(Result::Malformed);
        // The bound is checked before each step, so the value never leaves the range the
        // body cap allows, however many digits follow.
        size = size * 16 + digit;
        if (size > m_maxBody)
            return fail(Result::TooLarge);
    }
    m_line.clear();
    if (size == 0) {
        m_state = State::Trailer;
    } else {
        m_remaining = size;
        m_state = State::Data;
    }
    return Result::NeedMore;
}

ChunkedDecoder::Result ChunkedDecoder::feed(QByteArrayView in, QByteArray* body) {
    qsizetype at = 0;
    while (at < in.size()) {
        switch (m_state) {
        case State::Done:
            return Result::Done;
        case State::Failed:
            return Result::Malformed;
        case State::SizeLine: {
            const qsizetype newline = in.indexOf('\n', at);
            const qsizetype end = newline < 0 ? in.size() : newline;
            if (m_line.size() + (end - at) > kMaxSizeLine)
                return fail(Result::Malformed);
            if (newline >= 0 && m_line.isEmpty()) {
                // The whole line is in this piece: read in place.
                const QByteArrayView line = in.sliced(at, end - at);
                at = newline + 1;
                if (const Result r = readSizeLine(line); r != Result::NeedMore)
                    return r;
                break;
            }
            m_line.append(in.sliced(at, end - at));
            if (newline < 0)
                return Result::NeedMore;
            at = newline + 1;
            if (const Result r = readSizeLine(m_line); r != Result::NeedMore)
                return r;
            break;
        }
        case State::Data: {
            const qint64 take = std::min<qint64>(m_remaining, in.size() - at);
            if (m_decoded + take > m_maxBody)
                return fail(Result::TooLarge);
            body->append(in.sliced(at, take));
            m_decoded += take;
            at += take;
            m_remaining -= take;
            if (m_remaining == 0) {
                m_state = State::DataEnd;
                m_sawCr = false;
            }
            break;
        }
        case State::DataEnd: {
            const char c = in[at++];
            if (c == '\r' && !m_sawCr) {
                m_sawCr = true;
            } else if (c == '\n') {
                m_state = State::SizeLine;
            } else {
                return fail(Result::Malformed);
            }
            break;
        }
        case State::Trailer: {
            const qsizetype newline = in.indexOf('\n', at);
            const qsizetype end = newline < 0 ? in.size() : newline;
            m_trailerBytes += end - at + 1;
            if (m_trailerBytes > kMaxTrailerBytes)
                return fail(Result::Malformed);
            m_line.append(in.sliced(at, end - at));
            if (newline < 0)
                return Result::NeedMore;
            at = newline + 1;
            // Trailer fields are read past, not kept; an empty line ends the body.
            const bool empty = m_line.isEmpty() || m_line == "\r";
            m_line.clear();
            if (empty) {
                m_state = State::Done;
                return Result::Done;
            }
            break;
        }
        }
    }
    if (m_state == State::Done)
        return Result::Done;
    if (m_state == State::Failed)
        return Result::Malformed;
    return Result::NeedMore;
}

} // namespace ks::inline shared
