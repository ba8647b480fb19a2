#include "api/chat_stream_reader.h"

#include "api/plain_text_web_search.h"
#include "shared/debug_log.h"
#include "shared/errors.h"

#include <algorithm>
#include <array>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ks::inline api {

namespace {
// The hot path runs once per streamed token: these helpers keep it inline. They agree with
// QStringView::trimmed on what a space is (QChar::isSpace), ASCII first.
inline bool isSpace(char16_t c) {
    return c < 128 ? (c == u' ' || (c >= u'\t' && c <= u'\r')) : QChar::isSpace(char32_t(c));
}

inline QStringView leftTrimmed(QStringView s) {
    qsizetype i = 0;
    while (i < s.size() && isSpace(s[i].unicode()))
        ++i;
    return s.sliced(i);
}

inline QStringView trimmedView(QStringView s) {
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && isSpace(s[begin].unicode()))
        ++begin;
    while (end > begin && isSpace(s[end - 1].unicode()))
        --end;
    return s.sliced(begin, end - begin);
}

template <qsizetype N> inline bool hasPrefix(QStringView s, const char16_t (&prefix)[N]) {
    constexpr qsizetype length = N - 1;
    if (s.size() < length)
        return false;
    for (qsizetype i = 0; i < length; ++i)
        if (s[i].unicode() != prefix[i])
            return false;
    return true;
}

constexpr char16_t kBullet = 0x2022;

inline bool isAsciiSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

template <qsizetype N> inline bool hasPrefix(QByteArrayView s, const char (&prefix)[N]) {
    constexpr qsizetype length = N - 1;
    return s.size() >= length && std::memcmp(s.data(), prefix, length) == 0;
}

inline bool isDataLine(QByteArrayView line) {
    if (line.size() < 5 || line[4] != ':')
        return false;
    quint32 word;
    std::memcpy(&word, line.data(), sizeof word);
    quint32 data;
    std::memcpy(&data, "data", sizeof data);
    return word == data;
}

// The code point that starts at `p`, in valid UTF-8.
inline char32_t codePointAt(const char* at) {
    const auto* p = reinterpret_cast<const uchar*>(at);
    if (p[0] < 0xE0)
        return char32_t((p[0] & 0x1F) << 6 | (p[1] & 0x3F));
    if (p[0] < 0xF0)
        return char32_t((p[0] & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
    return char32_t((p[0] & 0x07) << 18 | (p[1] & 0x3F) << 12 | (p[2] & 0x3F) << 6 | (p[3] & 0x3F));
}

// Whether the character of valid UTF-8 that starts at `at` is a space of another script.
// Below U+1680 only U+0085 and U+00A0 are, and none is past U+3000: most letters and every
// emoji need no look-up in the tables.
inline bool otherSpaceAt(const char* at) {
    if (uchar(*at) < 0x80)
        return false;
    const char32_t c = codePointAt(at);
    return c < 0x1680 ? c == 0x85 || c == 0xA0 : c <= 0x3000 && QChar::isSpace(c);
}

// The bytes of the UTF-8 sequence that `lead` starts, in valid UTF-8.
inline qsizetype validSequenceLength(uchar lead) {
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// The bytes a UTF-8 sequence starting with `lead` takes; 1 for what cannot start a longer one.
inline qsizetype sequenceLength(uchar lead) {
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 1;
}

// How many bytes at the end of `bytes` begin a character that the next chunk completes.
qsizetype splitTail(QByteArrayView bytes) {
    for (qsizetype back = 1; back <= 3 && back <= bytes.size(); ++back) {
        const uchar c = uchar(bytes[bytes.size() - back]);
        if ((c & 0xC0) == 0x80)
            continue;
        return sequenceLength(c) > back ? back : 0;
    }
    return 0;
}

// The UTF-16 units that valid UTF-8 decodes to, also when counted piece by piece: one per
// byte that is not a continuation byte, and one more per four-byte sequence.
qsizetype utf16Length(QByteArrayView bytes) {
    qsizetype units = 0;
    for (const char c : bytes)
        units += ((uchar(c) & 0xC0) != 0x80) + (uchar(c) >= 0xF0);
    return units;
}

// Valid UTF-8 of whole characters into `to`, with no checks: the stream is checked by then and
// a line or token never splits a character. The units written.
qsizetype decodeChecked(char16_t* to, const uchar* bytes, qsizetype size) {
    char16_t* const start = to;
    for (qsizetype k = 0; k < size;) {
        const uchar lead = bytes[k];
        if (lead < 0x80) {
            *to++ = lead;
            ++k;
            continue;
        }
        const char32_t c = codePointAt(reinterpret_cast<const char*>(bytes + k));
        k += validSequenceLength(lead);
        if (QChar::requiresSurrogates(c)) {
            *to++ = QChar::highSurrogate(c);
            *to++ = QChar::lowSurrogate(c);
        } else {
            *to++ = char16_t(c);
        }
    }
    return to - start;
}

// How far the widening of a short token may write past it: the text buffer keeps that room.
constexpr qsizetype kWidenStep = 16;

// `decodeInto` for text whose following bytes may not be read.
qsizetype decodeShort(char16_t* to, QByteArrayView utf8) {
    const qsizetype size = utf8.size();
    const uchar* const bytes = reinterpret_cast<const uchar*>(utf8.data());
    qsizetype i = 0;
    uchar seen = 0;
#if defined(__SSE2__)
    // Eight bytes a step, the last step overlapping the one before; four bytes so for the
    // shortest.
    const __m128i zero = _mm_setzero_si128();
    const auto widen8 = [&](qsizetype at) {
        const __m128i eight = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + at));
        seen |= uchar(_mm_movemask_epi8(eight));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), _mm_unpacklo_epi8(eight, zero));
    };
    const auto widen4 = [&](qsizetype at) {
        qint32 word;
        std::memcpy(&word, bytes + at, sizeof word);
        const __m128i four = _mm_cvtsi32_si128(word);
        seen |= uchar(_mm_movemask_epi8(four));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to + at), _mm_unpacklo_epi8(four, zero));
    };
    if (size >= 8) {
        for (; i + 8 <= size; i += 8)
            widen8(i);
        if (i < size)
            widen8(size - 8);
        i = size;
    } else if (size >= 4) {
        widen4(0);
        widen4(size - 4);
        i = size;
    }
    seen = seen ? 0x80 : 0;
#endif
    for (; i < size; ++i) {
        seen |= bytes[i];
        to[i] = bytes[i];
    }
    return seen < 0x80 ? size : decodeChecked(to, bytes, size);
}

// Decodes `utf8` into `to`; the units written. ASCII, most of a reply, is widened with no
// branch per byte. Where the bytes after the text may be read (the rest of its chunk), it is
// widened `kWidenStep` bytes a step, the last step reading and writing up to a step past it.
Q_ALWAYS_INLINE qsizetype decodeInto(char16_t* to, QByteArrayView utf8, const char* readableEnd) {
#if defined(__SSE2__)
    const qsizetype size = utf8.size();
    const uchar* const bytes = reinterpret_cast<const uchar*>(utf8.data());
    if (readableEnd - utf8.data() >= ((size + kWidenStep - 1) & ~(kWidenStep - 1))) {
        const __m128i zero = _mm_setzero_si128();
        for (qsizetype i = 0; i < size; i += kWidenStep) {
            const __m128i step = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
            const qsizetype left = size - i;
            const unsigned in = left >= kWidenStep ? 0xFFFFu : (1u << left) - 1;
            // The steps before were ASCII: a character starts here.
            if ((unsigned(_mm_movemask_epi8(step)) & in) != 0)
                return i + decodeChecked(to + i, bytes + i, size - i);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_unpacklo_epi8(step, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i + 8), _mm_unpackhi_epi8(step, zero));
        }
        return size;
    }
#else
    Q_UNUSED(readableEnd);
#endif
    return decodeShort(to, utf8);
}

// Where the UTF-8 character that starts at `at` ends, if it is one of valid UTF-8 (no overlong
// form, no surrogate, none past U+10FFFF) that ends by `end`; -1 otherwise.
inline qsizetype validCharacterEnd(const uchar* bytes, qsizetype at, qsizetype end) {
    const uchar lead = bytes[at];
    if (lead < 0x80)
        return at + 1;
    const auto follows = [&](qsizetype k) { return (bytes[at + k] & 0xC0) == 0x80; };
    if (lead < 0xC2)
        return -1;
    if (lead < 0xE0)
        return end - at >= 2 && follows(1) ? at + 2 : -1;
    if (lead < 0xF0) {
        if (end - at < 3)
            return -1;
        const uchar low = lead == 0xE0 ? 0xA0 : 0x80;
        const uchar high = lead == 0xED ? 0x9F : 0xBF;
        return bytes[at + 1] >= low && bytes[at + 1] <= high && follows(2) ? at + 3 : -1;
    }
    if (lead < 0xF5) {
        if (end - at < 4)
            return -1;
        const uchar low = lead == 0xF0 ? 0x90 : 0x80;
        const uchar high = lead == 0xF4 ? 0x8F : 0xBF;
        return bytes[at + 1] >= low && bytes[at + 1] <= high && follows(2) && follows(3) ? at + 4 : -1;
    }
    return -1;
}

// The bits set in each byte value.
constexpr auto kBitCounts = [] {
    std::array<quint8, 256> counts{};
    for (unsigned i = 0; i < 256; ++i)
        counts[i] = quint8((i & 1) + (i >> 1 & 1) + (i >> 2 & 1) + (i >> 3 & 1) + (i >> 4 & 1) +
                           (i >> 5 & 1) + (i >> 6 & 1) + (i >> 7 & 1));
    return counts;
}();

// Writes `base` plus the place of each bit set in the 16 bits of `mask` to `out`, in order;
// how many. Four are written whatever the count (`out` has that room), so that a step with up
// to four line breaks, nearly every one, takes no branch per break.
inline qsizetype writeOffsets(quint32* out, quint32 base, unsigned mask) {
    const qsizetype count = kBitCounts[mask & 0xFF] + kBitCounts[mask >> 8];
    for (int k = 0; k < 4; ++k) {
        out[k] = base + unsigned(__builtin_ctz(mask | 0x10000u));
        mask &= mask - 1;
    }
    for (qsizetype k = 4; mask != 0; ++k) {
        out[k] = base + unsigned(__builtin_ctz(mask));
        mask &= mask - 1;
    }
    return count;
}

// Checks `bytes` from `checkFrom` to `checkEnd` as UTF-8 (`Check`) and writes the offsets from
// `from` of the line breaks between `from` and `to` to `breaks` (`Find`), which has room for
// one per byte and sixteen more; both in one pass, sixteen bytes a step. A line break right
// after another, the blank line that ends every event, is left out: the line after it skips it. The number of
// line breaks, or -1 when the bytes are not valid UTF-8.
template <bool Find, bool Check>
qsizetype scanBytes(QByteArrayView bytes, qsizetype from, qsizetype to, qsizetype checkFrom,
                    qsizetype checkEnd, quint32* breaks) {
    const uchar* const data = reinterpret_cast<const uchar*>(bytes.data());
    qsizetype count = 0;
    // Everything before is checked, and a character starts here.
    qsizetype checked = checkFrom;
    qsizetype at = from;
#if defined(__SSE2__)
    const __m128i newline = _mm_set1_epi8('\n');
    unsigned before = 0; // whether the last byte of the step before was a line break
    for (; at + 16 <= to; at += 16) {
        const __m128i step = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        if constexpr (Find) {
            const unsigned found = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(step, newline)));
            count += writeOffsets(breaks + count, quint32(at - from), found & ~(found << 1 | before));
            before = found >> 15;
        }
        if constexpr (Check) {
            // Only a step with bytes beyond ASCII is checked further, one such character at a
            // time, from one to the next; a character may end in the next step.
            const unsigned high = unsigned(_mm_movemask_epi8(step));
            if (high != 0 && at + 16 > checked) {
                qsizetype c = std::max(checked, at + __builtin_ctz(high));
                for (const qsizetype stop = std::min(at + 16, checkEnd); c < stop;) {
                    if ((c = validCharacterEnd(data, c, checkEnd)) < 0)
                        return -1;
                    const unsigned rest = c - at < 16 ? high >> (c - at) : 0;
                    if (rest == 0)
                        break;
                    c += __builtin_ctz(rest);
                }
                checked = std::max(checked, c);
            }
        }
    }
#endif
    if constexpr (Find)
        for (qsizetype i = at; i < to; ++i)
            if (data[i] == '\n' && (i == from || data[i - 1] != '\n'))
                breaks[count++] = quint32(i - from);
    if constexpr (Check)
        for (qsizetype c = std::max(checked, at); c < checkEnd;)
            if ((c = validCharacterEnd(data, c, checkEnd)) < 0)
                return -1;
    return count;
}

// The most bytes whose line breaks are found in one pass: a longer chunk is checked whole
// first and then read in stretches of this many bytes, which bounds the list of breaks.
constexpr qsizetype kScanStretch = 32 * 1024;

QString lineTooLong() {
    return QStringLiteral("a line of the reply stream is longer than %1 MiB")
        .arg(ChatStreamReader::kMaxLineChars / (1024 * 1024));
}
} // namespace

ChatStreamReader::ChatStreamReader(ChatStreamCallbacks callbacks) : m_cb(std::move(callbacks)) {}

template <typename Callback, typename... Args>
void ChatStreamReader::event(const Callback& callback, Args&&... args) {
    flushText();
    if (callback)
        callback(std::forward<Args>(args)...);
}

void ChatStreamReader::flushText() {
    if (m_text.isEmpty())
        return;
    if (m_cb.onText)
        m_cb.onText(m_text);
    m_text.m_count = 0;
    m_text.m_runCount = 1;
    // A single line longer than that gives its room back.
    if (m_textRoom > 2 * kMaxTextPerCall + kWidenStep) {
        m_text.m_buffer = QString();
        m_textData = nullptr;
        m_textRoom = 0;
    }
}

void ChatStreamReader::reserveTokens(qsizetype bytes) {
    // Every line that brings a token takes two bytes of its chunk, its last character and its
    // line break, but for the one that ends the line held from before; and a call takes no
    // more tokens than its cap.
    const qsizetype most = std::min(kMaxTokensPerCall, m_text.m_count + bytes / 2 + 1);
    std::vector<StreamText::Token>& tokens = m_text.m_tokens;
    if (qsizetype(tokens.size()) <= most) {
        tokens.resize(size_t(most) + 1, {0, StreamText::Kind::None});
        m_text.m_runs.resize(size_t(most) + 1, {0, StreamText::Kind::None});
    }
}

void ChatStreamReader::growText(qsizetype units) {
    QString& buffer = m_text.m_buffer;
    buffer.resize(std::max({units, 2 * buffer.size(), qsizetype(4096)}));
    m_textData = reinterpret_cast<char16_t*>(buffer.data());
    m_textRoom = buffer.size();
}

Q_ALWAYS_INLINE void ChatStreamReader::endToken(qsizetype end, StreamText::Kind kind) {
    StreamText& text = m_text;
    Q_ASSERT(size_t(text.m_count) + 1 < text.m_tokens.size());
    text.m_tokens[size_t(++text.m_count)] = {qint32(end), kind};
    // A token of the run's kind extends it, another starts the next: no branch on the kinds,
    // which alternate as they like.
    StreamText::Token* const runs = text.m_runs.data();
    const qsizetype run = text.m_runCount - (runs[text.m_runCount - 1].kind == kind);
    runs[run] = {qint32(end), kind};
    text.m_runCount = run + 1;
    if (text.m_count >= kMaxTokensPerCall || end >= kMaxTextPerCall) [[unlikely]]
        flushText();
}

Q_ALWAYS_INLINE void ChatStreamReader::addText(QByteArrayView utf8, StreamText::Kind kind,
                                               const char* readableEnd) {
    const qsizetype at = m_text.used();
    // UTF-16 never takes more units than UTF-8 takes bytes; the widening may write a step further.
    if (m_textRoom - at < utf8.size() + kWidenStep) [[unlikely]]
        growText(at + utf8.size() + kWidenStep);
    endToken(at + decodeInto(m_textData + at, utf8, readableEnd), kind);
}

void ChatStreamReader::addText(QStringView text, StreamText::Kind kind) {
    const qsizetype at = m_text.used();
    if (m_textRoom - at < text.size())
        growText(at + text.size());
    std::copy(text.utf16(), text.utf16() + text.size(), m_textData + at);
    endToken(at + text.size(), kind);
}

bool ChatStreamReader::fail(const QString& why) {
    // The text of the lines before the failure is the stream's, and comes before its error.
    flushText();
    m_failed = true;
    m_failure = why;
    m_pending = QByteArray();
    m_pendingChars = 0;
    return false;
}

bool ChatStreamReader::appendPending(QByteArrayView piece) {
    // Counted in bytes first: a line never has more UTF-16 units than bytes. Past the cap in
    // bytes the units are counted, once for what is held and then piece by piece.
    if (m_pending.size() + piece.size() > kMaxLineChars) {
        if (m_pendingChars == 0)
            m_pendingChars = utf16Length(m_pending);
        m_pendingChars += utf16Length(piece);
        if (m_pendingChars > kMaxLineChars)
            return false;
    }
    m_pending.append(piece);
    return true;
}

bool ChatStreamReader::feed(QByteArrayView bytes) {
    if (m_failed)
        return false;
    // The character that the chunk before split is completed first.
    qsizetype at = 0;
    if (m_splitSize > 0) {
        const qsizetype need = sequenceLength(uchar(m_split[0]));
        for (; m_splitSize < need && at < bytes.size(); ++at) {
            if ((uchar(bytes[at]) & 0xC0) != 0x80)
                return fail(QStringLiteral("malformed UTF-8 in the reply stream"));
            m_split[m_splitSize++] = bytes[at];
        }
        if (m_splitSize < need) // the chunk is all of it: no line ends here
            return appendPending(bytes) || fail(lineTooLong());
        m_splitSize = 0;
        if (!QByteArrayView(m_split, need).isValidUtf8())
            return fail(QStringLiteral("malformed UTF-8 in the reply stream"));
    }
    // The whole chunk is checked before any of its lines is dispatched.
    const qsizetype count = scanChunk(bytes, at);
    if (count < 0)
        return fail(QStringLiteral("malformed UTF-8 in the reply stream"));
    reserveTokens(bytes.size());
    // A line break byte is never part of a longer UTF-8 sequence: lines split as bytes.
    qsizetype start = 0;
    if (bytes.size() <= kScanStretch) {
        if (!readLines(bytes, 0, count, start))
            return false;
    } else {
        for (qsizetype from = 0; from < bytes.size(); from += kScanStretch) {
            const qsizetype to = std::min(bytes.size(), from + kScanStretch);
            if (!readLines(bytes, from, scanBytes<true, false>(bytes, from, to, 0, 0, breaksFor(to - from)),
                           start))
                return false;
        }
    }
    for (; start < bytes.size() && bytes[start] == '\n'; ++start)
        m_firstLine = false; // blank lines left out of the breaks
    if (start < bytes.size() && !appendPending(bytes.sliced(start)))
        return fail(lineTooLong());
    flushText();
    return true;
}

quint32* ChatStreamReader::breaksFor(qsizetype bytes) {
    // Grown only, so that its entries are not cleared for every chunk.
    if (m_breaks.size() < size_t(bytes) + 16)
        m_breaks.resize(size_t(bytes) + 16);
    return m_breaks.data();
}

qsizetype ChatStreamReader::scanChunk(QByteArrayView bytes, qsizetype from) {
    const qsizetype size = bytes.size();
    // The start of a character that the next chunk completes is checked then.
    const qsizetype tail = splitTail(bytes.sliced(from));
    // A short chunk's line breaks are found in the same pass.
    const qsizetype count = size <= kScanStretch
                                ? scanBytes<true, true>(bytes, 0, size, from, size - tail, breaksFor(size))
                                : scanBytes<false, true>(bytes, 0, size, from, size - tail, nullptr);
    if (count < 0)
        return -1;
    if (tail > 0) // an empty view may hold no pointer at all, which memcpy must not be given
        std::memcpy(m_split, bytes.data() + size - tail, size_t(tail));
    m_splitSize = tail;
    return count;
}

bool ChatStreamReader::readLines(QByteArrayView bytes, qsizetype base, qsizetype count, qsizetype& start) {
    const char* const data = bytes.data();
    const char* const readableEnd = data + bytes.size();
    const quint32* const breaks = m_breaks.data();
    qsizetype k = 0;
    if (count > 0 && !m_pending.isEmpty()) {
        // The first line break ends the line held from the chunk before.
        const qsizetype newline = base + breaks[0];
        if (!appendPending(bytes.sliced(start, newline - start)))
            return fail(lineTooLong());
        takeLine(QByteArrayView(m_pending), m_pending.constData() + m_pending.size());
        m_pending.resize(0); // keeps the buffer for the next split line
        m_pendingChars = 0;
        start = newline + 1;
        k = 1;
    }
    for (; k < count; ++k) {
        const qsizetype newline = base + breaks[k];
        // The blank lines left out of the breaks.
        for (; start < newline && data[start] == '\n'; ++start)
            m_firstLine = false; // a byte order mark after it is not the stream's
        const char* const line = data + start;
        const qsizetype length = newline - start;
        start = newline + 1;
        if (length == 0) {
            m_firstLine = false; // a byte order mark after it is not the stream's
            continue;            // the blank line that ends every event
        }
        if (length > kMaxLineChars && utf16Length(QByteArrayView(line, length)) > kMaxLineChars) [[unlikely]]
            return fail(lineTooLong());
        if (m_firstLine || !takeTokenLine(line, length, readableEnd))
            takeLine(QByteArrayView(line, length), readableEnd);
    }
    return true;
}

// What `takeLine` does with these lines, without its tests for the others.
Q_ALWAYS_INLINE bool ChatStreamReader::takeTokenLine(const char* line, qsizetype length,
                                                     const char* readableEnd) {
    // A data line that ends in ASCII that is not a space (all of which come before '!'): there
    // is nothing to trim, and its payload is not empty.
    if (length < 6 || !isDataLine(QByteArrayView(line, length)))
        return false;
    const uchar tail = uchar(line[length - 1]);
    if (tail <= ' ' || tail >= 0x80)
        return false;
    const char* const end = line + length;
    const char* payload = line + 5 + (line[5] == ' ');
    uchar first = uchar(payload[0]);
    StreamText::Kind kind = StreamText::Kind::Reply;
    if (first == '[') {
        if (end - payload < 11 || std::memcmp(payload, "[THINKING] ", 11) != 0)
            return false;
        payload += 11;
        kind = StreamText::Kind::Thinking;
    } else {
        // A token mostly starts with one space or none; the payload goes on past it, to its tail.
        if (first == ' ')
            first = uchar(payload[1]);
        if (first <= ' ' || first >= 0x80 || first == '{')
            return false;
    }
    addText(QByteArrayView(payload, end), kind, readableEnd);
    return true;
}

void ChatStreamReader::takeLine(QByteArrayView raw, const char* readableEnd) {
    if (m_firstLine) [[unlikely]] {
        m_firstLine = false;
        // The stream's byte order mark is not part of its first line.
        if (hasPrefix(raw, "\xEF\xBB\xBF"))
            raw = raw.sliced(3);
    }
    QByteArrayView line = raw;
    // Most lines start with "data:" and end in ASCII that is not a space (all of which come
    // before '!'): there is nothing to trim and no other script's space to look for.
    const uchar tail = raw.isEmpty() ? 0 : uchar(raw[raw.size() - 1]);
    if (!isDataLine(raw) || tail <= ' ' || tail >= 0x80) {
        qsizetype begin = 0;
        qsizetype end = raw.size();
        while (begin < end && isAsciiSpace(raw[begin]))
            ++begin;
        while (end > begin && isAsciiSpace(raw[end - 1]))
            --end;
        if (begin == end)
            return; // every event ends with a blank line
        // A line that starts or ends with a space of another script takes the full reading.
        qsizetype last = end - 1;
        while ((uchar(raw[last]) & 0xC0) == 0x80)
            --last;
        if (otherSpaceAt(raw.data() + begin) || otherSpaceAt(raw.data() + last)) {
            decodeLine(raw);
            takeLine(QStringView(m_line));
            return;
        }
        line = raw.sliced(begin, end - begin);
    }
    QByteArrayView payload = line;
    const bool data = isDataLine(line);
    if (data) {
        payload = line.sliced(5);
        if (payload.startsWith(' '))
            payload = payload.sliced(1);
        if (payload.isEmpty())
            return;
    }
    // "[DONE]" and "[ERROR]" also come without the prefix; a thinking marker does not count there.
    if (payload[0] == '[') {
        if (hasPrefix(payload, "[THINKING] ")) {
            if (data)
                addText(payload.sliced(11), StreamText::Kind::Thinking, readableEnd);
            return;
        }
    } else {
        // The line ends in a character that is not a space, so this stops inside it. A token
        // mostly starts with one space or none.
        qsizetype first = payload[0] == ' ' ? 1 : 0;
        while (isAsciiSpace(payload[first]))
            ++first;
        const uchar c = uchar(payload[first]);
        const bool plain = c < 0x80 ? c != '{'
                                    : !otherSpaceAt(payload.data() + first) &&
                                          codePointAt(payload.data() + first) != kBullet;
        // A plain token, most of a reply: not a record, not a search summary's bullet.
        if (plain) {
            addText(payload, StreamText::Kind::Reply, readableEnd);
            return;
        }
    }
    decodeLine(payload);
    dispatch(m_line, data);
}

void ChatStreamReader::decodeLine(QByteArrayView utf8) {
    // Nothing past the line is readable here, so nothing is written past its length.
    m_line.resize(utf8.size());
    m_line.resize(decodeInto(reinterpret_cast<char16_t*>(m_line.data()), utf8, utf8.data() + utf8.size()));
}

void ChatStreamReader::takeLine(QStringView raw) {
    const QStringView line = trimmedView(raw);
    if (line.isEmpty())
        return;
    if (hasPrefix(line, u"data:")) {
        QStringView payload = line.sliced(5);
        if (payload.startsWith(u' '))
            payload = payload.sliced(1);
        if (!payload.isEmpty())
            dispatch(payload, true);
        return;
    }
    dispatch(line, false);
}

void ChatStreamReader::dispatch(QStringView p, bool offerThinking) {
    // Every marker starts with "[": most lines, plain tokens, skip the marker tests at once.
    if (p.startsWith(u'[') && dispatchMarker(p, offerThinking))
        return;
    const QStringView content = leftTrimmed(p);
    if (content.startsWith(u'{'))
        dispatchJson(p);
    // A search summary starts with a bullet: only such a line is handed to the full test.
    else if (content.startsWith(QChar(kBullet)) && PlainTextWebSearch::matches(p))
        event(m_cb.onWebSearch, PlainTextWebSearch::read(p));
    else
        addText(p, StreamText::Kind::Reply);
}

const QString& ChatStreamReader::reused(QStringView text) {
    // One string for every status: a listener that keeps the text shares it, and the next
    // status then gets a string of its own; one that reads or copies it costs no allocation.
    m_eventText.resize(text.size());
    std::copy(text.begin(), text.end(), m_eventText.begin());
    return m_eventText;
}

bool ChatStreamReader::dispatchMarker(QStringView p, bool offerThinking) {
    if (hasPrefix(p, u"[STREAM_ID]")) {
        event(m_cb.onStreamId, p.sliced(11).trimmed().toString());
    } else if (hasPrefix(p, u"[ABORTED]")) {
        event(m_cb.onAborted);
    } else if (hasPrefix(p, u"[DONE]")) {
        readDone(p.sliced(6).trimmed());
    } else if (hasPrefix(p, u"[THINKING] ")) {
        if (offerThinking)
            addText(p.sliced(11), StreamText::Kind::Thinking);
    } else if (hasPrefix(p, u"[STATUS]")) {
        event(m_cb.onStatus, reused(p.sliced(8).trimmed()));
    } else if (p == u"[RESCUE_DELEGATION]") {
        event(m_cb.onStatus, p.toString());
    } else if (hasPrefix(p, u"[ERROR]")) {
        const QString text = p.sliced(7).trimmed().toString();
        if (text.startsWith(u"LLM_PROVIDER_NOT_CONFIGURED"))
            event(m_cb.onError, ApiException(QStringLiteral("LLM_PROVIDER_NOT_CONFIGURED"), 428, text));
        else
            event(m_cb.onError, ApiException(QStringLiteral("PROVIDER_ERROR_AUTHORED"), 502, text));
    } else {
        return false;
    }
    return true;
}

void ChatStreamReader::dispatchJson(QStringView payload) {
    Json record;
    try {
        record = json::parse(payload.toUtf8());
    } catch (const FormatException&) {
        addText(payload, StreamText::Kind::Reply);
        return;
    }
    if (!record.is_object()) {
        addText(payload, StreamText::Kind::Reply);
        return;
    }
    const auto type = record.find("__type");
    if (type != record.end() && type->is_string()) {
        const std::string& name = type->get_ref<const std::string&>();
        if (name == "plan_execution_proposal") {
            event(m_cb.onPlanConfirm, record); // dropped, not shown as text, when nobody listens
            return;
        }
        if (name == "ks_ui") {
            event(m_cb.onUiPayload, record);
            return;
        }
    }
    if (record.contains("summary") && record.contains("sources")) {
        std::optional<WebSearchResult> result;
        try {
            result = WebSearchResult::fromJson(record);
        } catch (const FormatException&) {
            // A search record of the wrong shape is shown as the text it is.
        }
        if (result) {
            event(m_cb.onWebSearch, *result);
            return;
        }
    }
    addText(payload, StreamText::Kind::Reply);
}

void ChatStreamReader::readDone(QStringView rest) {
    if (!rest.startsWith(u'{'))
        return;
    try {
        m_done = AgentResponse::fromJson(json::parseObject(rest.toUtf8()));
    } catch (const std::exception& e) {
        DebugLog::line("[Streaming]", QStringLiteral("Error parsing [DONE] JSON: ") + errorText(e));
    }
}

} // namespace ks::inline api
