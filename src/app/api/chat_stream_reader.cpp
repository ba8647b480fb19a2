#include "api/chat_stream_reader.h"

#include "api/plain_text_web_search.h"
#include "shared/debug_log.h"
#include "shared/errors.h"

#include <algorithm>
#include <array>
#include <bit>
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

// A token line's first bytes are read as little-endian words: the first byte is the lowest.
static_assert(std::endian::native == std::endian::little);
// How a token line starts, "data: ", as the low six bytes of a word.
constexpr quint64 kDataPrefix =
    std::bit_cast<quint64>(std::array<char, 8>{'d', 'a', 't', 'a', ':', ' ', 0, 0});
// The bytes of a token line read as words: the prefix and the reasoning marker after it.
constexpr qsizetype kTokenHead = 17;
// "[STATUS]" as a word.
constexpr quint64 kStatusMarker =
    std::bit_cast<quint64>(std::array<char, 8>{'[', 'S', 'T', 'A', 'T', 'U', 'S', ']'});
// "[THINKING] " as two overlapping words: its first eight bytes and its last four.
constexpr quint64 kThinkingHead =
    std::bit_cast<quint64>(std::array<char, 8>{'[', 'T', 'H', 'I', 'N', 'K', 'I', 'N'});
constexpr quint32 kThinkingRest = std::bit_cast<quint32>(std::array<char, 4>{'N', 'G', ']', ' '});

// ASCII that is not a space: every ASCII space comes before '!'.
inline bool isPlainAscii(uchar c) {
    return uchar(c - '!') <= 0x7F - '!';
}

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

// The bytes that one step of the UTF-8 check reads.
constexpr qsizetype kCheckBlock = 64;

// The bits of the bytes beyond ASCII of the `kCheckBlock` bytes at `p`, or 0.
inline quint64 highBytes(const uchar* p) {
#if defined(__SSE2__)
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) == 0) [[likely]]
        return 0;
    const auto bits = [](__m128i v) { return quint64(unsigned(_mm_movemask_epi8(v))); };
    return bits(a) | bits(b) << 16 | bits(c) << 32 | bits(d) << 48;
#else
    quint64 high = 0;
    for (int i = 0; i < kCheckBlock; ++i)
        high |= quint64(p[i] >> 7) << i;
    return high;
#endif
}

// Whether `data` from `from` to `end` is valid UTF-8 whose first character starts at `from`:
// `kCheckBlock` bytes a step. The last step reads the last `kCheckBlock` bytes, or a copy of
// the bytes when there are fewer, so that nothing past `end` is read. Only a block with bytes
// beyond ASCII is checked further, one such character at a time, from one to the next; a
// character may end in the next block.
bool isValidUtf8(const uchar* data, qsizetype from, qsizetype end) {
    qsizetype checked = from; // everything before is checked, and a character starts here
    alignas(16) uchar copy[kCheckBlock];
    for (qsizetype next = from; next < end;) {
        qsizetype at = next;
        quint64 high;
        if (end - at >= kCheckBlock) {
            high = highBytes(data + at);
        } else if (end - from >= kCheckBlock) {
            at = end - kCheckBlock; // overlaps the block before, whose bytes are left out
            high = highBytes(data + at) & ~quint64(0) << (next - at);
        } else {
            std::memset(copy, 0, sizeof copy);
            std::memcpy(copy, data + at, size_t(end - at));
            high = highBytes(copy);
        }
        next = at + kCheckBlock;
        if (high == 0 || next <= checked) [[likely]]
            continue;
        qsizetype c = std::max(checked, at + __builtin_ctzll(high));
        while (c < end) {
            if ((c = validCharacterEnd(data, c, end)) < 0)
                return false;
            const quint64 rest = c - at < kCheckBlock ? high >> (c - at) : 0;
            if (rest == 0)
                break;
            c += __builtin_ctzll(rest);
        }
        checked = std::max(checked, c);
    }
    return true;
}

#if defined(__SSE2__)
// The line breaks among the 32 bytes at `p`, one bit each.
Q_ALWAYS_INLINE quint32 lineBreaks32(const char* p) {
    const __m128i newline = _mm_set1_epi8('\n');
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    return quint32(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(low, newline))) |
                   unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(high, newline))) << 16);
}
#endif

// The first line break from `at` on, or `end` when none comes before it; the bytes from
// `begin` to `end` may be read. Most lines are a token or a short record: the first steps are
// taken inline, 32 bytes each, and the last one of a chunk reads its last 32 bytes.
Q_ALWAYS_INLINE const char* lineBreakFrom(const char* at, const char* end, const char* begin) {
#if defined(__SSE2__)
    for (int step = 0; step < 4; ++step, at += 32) {
        if (end - at < 32) {
            if (end - begin < 32)
                break;
            const char* const last = end - 32;
            const quint64 found = quint64(lineBreaks32(last)) >> (at - last); // none before `at`
            return found != 0 ? at + __builtin_ctzll(found) : end;
        }
        if (const quint32 found = lineBreaks32(at); found != 0)
            return at + __builtin_ctz(found);
    }
#else
    Q_UNUSED(begin);
#endif
    if (at == end) // an empty view may hold no pointer at all, which memchr must not be given
        return end;
    const void* const found = std::memchr(at, '\n', size_t(end - at));
    return found ? static_cast<const char*>(found) : end;
}

// The room of the pending line's buffer that stays from one split line to the next; a longer
// line gives its room back.
constexpr qsizetype kKeptPendingRoom = 64 * 1024;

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

// The chunk's text as the line loop writes it, held in registers: the vector stores of the
// widening may alias anything, so state read through `this` would be read again per token.
struct ChatStreamReader::TextCursor {
    char16_t* data;
    qsizetype room;
    StreamText::Token* tokens;
    StreamText::Token* runs;
    qsizetype count;
    qsizetype runCount;
    qsizetype used;
    StreamText::Kind lastKind; // of the last run
};

Q_ALWAYS_INLINE ChatStreamReader::TextCursor ChatStreamReader::textCursor() {
    StreamText& text = m_text;
    StreamText::Token* const tokens = text.m_tokens.data();
    StreamText::Token* const runs = text.m_runs.data();
    return {m_textData,
            m_textRoom,
            tokens,
            runs,
            text.m_count,
            text.m_runCount,
            tokens[text.m_count].end,
            runs[text.m_runCount - 1].kind};
}

Q_ALWAYS_INLINE void ChatStreamReader::keep(const TextCursor& t) {
    m_text.m_count = t.count;
    m_text.m_runCount = t.runCount;
}

Q_ALWAYS_INLINE void ChatStreamReader::endToken(TextCursor& t, qsizetype end, StreamText::Kind kind) {
    Q_ASSERT(size_t(t.count) + 1 < m_text.m_tokens.size());
    t.tokens[++t.count] = {qint32(end), kind};
    // A token of the run's kind extends it, another starts the next: no branch on the kinds,
    // which alternate as they like.
    const qsizetype run = t.runCount - (t.lastKind == kind);
    t.runs[run] = {qint32(end), kind};
    t.runCount = run + 1;
    t.lastKind = kind;
    t.used = end;
    if (t.count >= kMaxTokensPerCall || end >= kMaxTextPerCall) [[unlikely]] {
        keep(t);
        flushText();
        t = textCursor();
    }
}

Q_ALWAYS_INLINE void ChatStreamReader::appendToken(TextCursor& t, QByteArrayView utf8, StreamText::Kind kind,
                                                   const char* readableEnd) {
    // UTF-16 never takes more units than UTF-8 takes bytes; the widening may write a step further.
    if (t.room - t.used < utf8.size() + kWidenStep) [[unlikely]] {
        keep(t);
        growText(t.used + utf8.size() + kWidenStep);
        t = textCursor();
    }
    endToken(t, t.used + decodeInto(t.data + t.used, utf8, readableEnd), kind);
}

void ChatStreamReader::addText(QByteArrayView utf8, StreamText::Kind kind, const char* readableEnd) {
    TextCursor t = textCursor();
    appendToken(t, utf8, kind, readableEnd);
    keep(t);
}

void ChatStreamReader::addText(QStringView text, StreamText::Kind kind) {
    TextCursor t = textCursor();
    if (t.room - t.used < text.size()) {
        growText(t.used + text.size());
        t = textCursor();
    }
    std::copy(text.utf16(), text.utf16() + text.size(), t.data + t.used);
    endToken(t, t.used + text.size(), kind);
    keep(t);
}

bool ChatStreamReader::fail(const QString& why) {
    // The text of the lines before the failure is the stream's, and comes before its error.
    flushText();
    m_failed = true;
    m_failure = why;
    releasePending();
    return false;
}

bool ChatStreamReader::appendPending(QByteArrayView piece) {
    // Counted in bytes first: a line never has more UTF-16 units than bytes. Past the cap in
    // bytes the units are counted, once for what is held and then piece by piece.
    if (m_pendingSize + piece.size() > kMaxLineChars) {
        if (m_pendingChars == 0)
            m_pendingChars = utf16Length(QByteArrayView(m_pending.get(), m_pendingSize));
        m_pendingChars += utf16Length(piece);
        if (m_pendingChars > kMaxLineChars)
            return false;
    }
    if (piece.isEmpty()) // an empty view may hold no pointer at all, which memcpy must not be given
        return true;
    if (m_pendingRoom - m_pendingSize < piece.size()) {
        const qsizetype room = std::max({m_pendingSize + piece.size(), 2 * m_pendingRoom, qsizetype(256)});
        // Zeroed, so that the widening may read its last step's room past the line.
        std::unique_ptr<char[]> grown(new char[size_t(room + kWidenStep)]());
        if (m_pendingSize > 0)
            std::memcpy(grown.get(), m_pending.get(), size_t(m_pendingSize));
        m_pending = std::move(grown);
        m_pendingRoom = room;
    }
    std::memcpy(m_pending.get() + m_pendingSize, piece.data(), size_t(piece.size()));
    m_pendingSize += piece.size();
    return true;
}

void ChatStreamReader::releasePending() {
    m_pending.reset();
    m_pendingSize = 0;
    m_pendingRoom = 0;
    m_pendingChars = 0;
}

void ChatStreamReader::takePending() {
    // The room past the line is the buffer's own and readable: the widening may use it.
    char* const line = m_pending.get();
    const qsizetype length = m_pendingSize;
    line[length] = '\n'; // as in a chunk, where a line is read up to its line break
    TextCursor t = textCursor();
    if (!m_firstLine && takeTokenLine(t, line, length, line + length + kWidenStep))
        keep(t);
    else
        takeLine(QByteArrayView(line, length), line + length + kWidenStep);
    m_pendingSize = 0;
    m_pendingChars = 0;
    // The buffer stays for the next split line, unless a long line grew it.
    if (m_pendingRoom > kKeptPendingRoom)
        releasePending();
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
    // The whole chunk is checked before any of its lines is dispatched. The start of a character
    // that the next chunk completes is checked then.
    const qsizetype tail = splitTail(bytes.sliced(at));
    if (!isValidUtf8(reinterpret_cast<const uchar*>(bytes.data()), at, bytes.size() - tail))
        return fail(QStringLiteral("malformed UTF-8 in the reply stream"));
    if (tail > 0) // an empty view may hold no pointer at all, which memcpy must not be given
        std::memcpy(m_split, bytes.data() + bytes.size() - tail, size_t(tail));
    m_splitSize = tail;
    reserveTokens(bytes.size());
    qsizetype start = 0;
    if (!readLines(bytes, start))
        return false;
    if (start < bytes.size() && !appendPending(bytes.sliced(start)))
        return fail(lineTooLong());
    flushText();
    return true;
}

bool ChatStreamReader::readLines(QByteArrayView bytes, qsizetype& start) {
    // A line break byte is never part of a longer UTF-8 sequence: lines split as bytes.
    const char* const data = bytes.data();
    const char* const end = data + bytes.size();
    const char* at = data + start;
    if (m_pendingSize > 0) {
        // The first line break ends the line held from the chunk before.
        const char* const newline = lineBreakFrom(at, end, data);
        if (newline == end)
            return true;
        if (!appendPending(QByteArrayView(at, newline)))
            return fail(lineTooLong());
        takePending();
        at = newline + 1;
    }
    // Held in registers over the loop, and given back before any other call.
    TextCursor t = textCursor();
    bool firstLine = m_firstLine;
    for (;;) {
        // The blank line that ends every event.
        for (; at < end && *at == '\n'; ++at)
            firstLine = false; // a byte order mark after it is not the stream's
        const char* const newline = lineBreakFrom(at, end, data);
        if (newline == end)
            break;
        const char* const line = at;
        const qsizetype length = newline - at;
        at = newline + 1;
        if (length > kMaxLineChars && utf16Length(QByteArrayView(line, length)) > kMaxLineChars)
            [[unlikely]] {
            keep(t);
            m_firstLine = firstLine;
            return fail(lineTooLong());
        }
        if (!firstLine && takeTokenLine(t, line, length, end))
            continue;
        keep(t);
        m_firstLine = firstLine;
        takeLine(QByteArrayView(line, length), end);
        t = textCursor();
        firstLine = m_firstLine;
    }
    keep(t);
    m_firstLine = firstLine;
    start = at - data;
    return true;
}

// What `takeLine` does with these lines, without its tests for the others.
Q_ALWAYS_INLINE bool ChatStreamReader::takeTokenLine(TextCursor& t, const char* line, qsizetype length,
                                                     const char* readableEnd) {
    // The line's first bytes are read as words, also past its end: there they are its line
    // break and what follows, which none of the tests below matches. Near the end of the
    // readable bytes they are read from a copy.
    const char* head = line;
    alignas(8) char copy[kTokenHead];
    if (readableEnd - line < kTokenHead) [[unlikely]] {
        std::memset(copy, 0, sizeof copy);
        std::memcpy(copy, line, size_t(std::min(length, kTokenHead)));
        head = copy;
    }
    quint64 word;
    std::memcpy(&word, head, sizeof word);
    // Its payload neither ends with a space (every ASCII one comes before '!') nor, below,
    // starts with one: there is nothing to trim.
    const char* const end = line + length;
    const uchar tail = uchar(end[-1]);
    if ((word & 0xFFFFFFFFFFFFu) != kDataPrefix) [[unlikely]] {
        // A line of no field, as a peer's text may break into: shown as the text it is when it
        // is neither a marker nor a record and has nothing to trim.
        const uchar c = uchar(word);
        const bool plain = isPlainAscii(c) & isPlainAscii(tail) & (c != '[') & (c != '{') &
                           ((word & 0xFFFFFFFFFFu) != (kDataPrefix & 0xFFFFFFFFFFu));
        if (!plain)
            return false;
        appendToken(t, QByteArrayView(line, end), StreamText::Kind::Reply, readableEnd);
        return true;
    }
    if (!isPlainAscii(tail)) [[unlikely]] {
        if (tail <= ' ')
            return length == 6; // "data: ": an empty payload, nothing to hand on
        const char* last = end - 1;
        while ((uchar(*last) & 0xC0) == 0x80)
            --last;
        if (otherSpaceAt(last))
            return false;
    }
    // Reasoning and reply tokens alternate as they like: which one this is, and where its text
    // starts, is found with no branch.
    quint64 marker;
    quint32 rest;
    std::memcpy(&marker, head + 6, sizeof marker);
    std::memcpy(&rest, head + 13, sizeof rest);
    const bool thinking = (marker == kThinkingHead) & (rest == kThinkingRest);
    // A reply token mostly starts with one space or none; the payload goes on past it, to its
    // tail. Markers and records take the full reading.
    const uchar p0 = uchar(word >> 48);
    const uchar c = p0 == ' ' ? uchar(word >> 56) : p0;
    const bool plain = (p0 != '[') & (c > ' ') & (c != '{') & (c < 0x80);
    unsigned taken = unsigned(thinking) | unsigned(plain);
#if defined(__GNUC__)
    // Opaque to the compiler, which would otherwise test the two one after the other: a branch
    // on the kind, which the predictor cannot learn.
    asm("" : "+r"(taken));
#endif
    if (taken == 0) [[unlikely]] {
        if (marker == kStatusMarker)
            return takeStatus(t, line + 14, end, readableEnd);
        if (p0 == '[' || c < 0x80)
            return false;
        // A letter of another script: not another script's space, nor a search summary's bullet.
        const char* const first = line + 6 + (p0 == ' ');
        if (otherSpaceAt(first) || codePointAt(first) == kBullet)
            return false;
    }
    static_assert(qsizetype(StreamText::Kind::Reply) == 0 && qsizetype(StreamText::Kind::Thinking) == 1);
    appendToken(t, QByteArrayView(line + 6 + 11 * qsizetype(thinking), end), StreamText::Kind(thinking),
                readableEnd);
    return true;
}

bool ChatStreamReader::takeStatus(TextCursor& t, const char* text, const char* end, const char* readableEnd) {
    // What `dispatchMarker` hands on, trimmed; its end is trimmed by then.
    while (text < end && isAsciiSpace(*text))
        ++text;
    if (text < end && otherSpaceAt(text))
        return false;
    keep(t);
    // One string for every status, as `reused` gives.
    m_eventText.resize(end - text + kWidenStep);
    m_eventText.resize(
        decodeInto(reinterpret_cast<char16_t*>(m_eventText.data()), QByteArrayView(text, end), readableEnd));
    event(m_cb.onStatus, std::as_const(m_eventText));
    t = textCursor();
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
