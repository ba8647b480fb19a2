#include "api/chat_stream_reader.h"

#include "api/plain_text_web_search.h"
#include "shared/debug_log.h"
#include "shared/errors.h"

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
inline bool otherSpaceAt(const char* at) {
    return uchar(*at) >= 0x80 && QChar::isSpace(codePointAt(at));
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

QString lineTooLong() {
    return QStringLiteral("a line of the reply stream is longer than %1 MiB")
        .arg(ChatStreamReader::kMaxLineChars / (1024 * 1024));
}

template <typename Callback, typename... Args> void call(const Callback& callback, Args&&... args) {
    if (callback)
        callback(std::forward<Args>(args)...);
}
} // namespace

ChatStreamReader::ChatStreamReader(ChatStreamCallbacks callbacks)
    : m_cb(std::move(callbacks)),
      m_decoder(QStringDecoder::Utf8,
                QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom) {}

bool ChatStreamReader::fail(const QString& why) {
    m_failed = true;
    m_failure = why;
    m_pending = QByteArray();
    m_pendingChars = 0;
    return false;
}

bool ChatStreamReader::checkUtf8(QByteArrayView bytes) {
    qsizetype at = 0;
    if (m_splitSize > 0) {
        const qsizetype need = sequenceLength(uchar(m_split[0]));
        for (; m_splitSize < need && at < bytes.size(); ++at) {
            if ((uchar(bytes[at]) & 0xC0) != 0x80)
                return false;
            m_split[m_splitSize++] = bytes[at];
        }
        if (m_splitSize < need)
            return true;
        m_splitSize = 0;
        if (!QByteArrayView(m_split, need).isValidUtf8())
            return false;
    }
    const QByteArrayView rest = bytes.sliced(at);
    const qsizetype tail = splitTail(rest);
    if (!rest.first(rest.size() - tail).isValidUtf8())
        return false;
    if (tail > 0) // an empty view may hold no pointer at all, which memcpy must not be given
        std::memcpy(m_split, rest.data() + rest.size() - tail, size_t(tail));
    m_splitSize = tail;
    return true;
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
    // The whole chunk is checked before any of its lines is dispatched.
    if (!checkUtf8(bytes))
        return fail(QStringLiteral("malformed UTF-8 in the reply stream"));
    // A line break byte is never part of a longer UTF-8 sequence: lines split as bytes.
    const char* const data = bytes.data();
    const qsizetype size = bytes.size();
    qsizetype start = 0;
    while (start < size) {
        const void* found = std::memchr(data + start, '\n', size_t(size - start));
        if (!found)
            break;
        const qsizetype newline = static_cast<const char*>(found) - data;
        const QByteArrayView piece(data + start, newline - start);
        start = newline + 1;
        if (m_pending.isEmpty()) {
            if (piece.size() > kMaxLineChars && utf16Length(piece) > kMaxLineChars)
                return fail(lineTooLong());
            takeLine(piece);
            // The blank line that ends every event, at once.
            while (start < size && data[start] == '\n')
                ++start;
        } else {
            if (!appendPending(piece))
                return fail(lineTooLong());
            takeLine(QByteArrayView(m_pending));
            m_pending.resize(0); // keeps the buffer for the next split line
            m_pendingChars = 0;
        }
    }
    if (start < size && !appendPending(bytes.sliced(start)))
        return fail(lineTooLong());
    return true;
}

void ChatStreamReader::takeLine(QByteArrayView raw) {
    if (m_firstLine) {
        m_firstLine = false;
        // The stream's byte order mark is not part of its first line.
        if (hasPrefix(raw, "\xEF\xBB\xBF"))
            raw = raw.sliced(3);
    }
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
        decodeInto(m_line, raw);
        takeLine(QStringView(m_line));
        return;
    }
    const QByteArrayView line = raw.sliced(begin, end - begin);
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
            if (data && m_cb.onThinkingToken)
                m_cb.onThinkingToken(reused(payload.sliced(11)));
            return;
        }
    } else {
        // The line ends in a character that is not a space, so this stops inside it.
        qsizetype first = 0;
        while (isAsciiSpace(payload[first]))
            ++first;
        const uchar c = uchar(payload[first]);
        const bool plain = c < 0x80 ? c != '{'
                                    : !otherSpaceAt(payload.data() + first) &&
                                          codePointAt(payload.data() + first) != kBullet;
        // A plain token, most of a reply: not a record, not a search summary's bullet.
        if (plain) {
            if (m_cb.onToken)
                m_cb.onToken(reused(payload));
            return;
        }
    }
    decodeInto(m_line, payload);
    dispatch(m_line, data);
}

void ChatStreamReader::decodeInto(QString& out, QByteArrayView utf8) {
    // UTF-16 never takes more units than UTF-8 takes bytes. Widened as ASCII in one pass with
    // no branch per byte; a line with any other byte goes through the decoder instead.
    const qsizetype size = utf8.size();
    out.resize(size);
    char16_t* const buffer = reinterpret_cast<char16_t*>(out.data());
    const uchar* const bytes = reinterpret_cast<const uchar*>(utf8.data());
    qsizetype i = 0;
    uchar seen = 0;
#if defined(__SSE2__)
    // Eight bytes a step, the last step overlapping the one before (most tokens take one or
    // two steps and no byte loop); four bytes so for the shortest.
    const __m128i zero = _mm_setzero_si128();
    const auto widen8 = [&](qsizetype at) {
        const __m128i eight = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + at));
        seen |= uchar(_mm_movemask_epi8(eight));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(buffer + at), _mm_unpacklo_epi8(eight, zero));
    };
    const auto widen4 = [&](qsizetype at) {
        qint32 word;
        std::memcpy(&word, bytes + at, sizeof word);
        const __m128i four = _mm_cvtsi32_si128(word);
        seen |= uchar(_mm_movemask_epi8(four));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(buffer + at), _mm_unpacklo_epi8(four, zero));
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
        buffer[i] = bytes[i];
    }
    if (seen < 0x80)
        return;
    QChar* const end = m_decoder.appendToBuffer(out.data(), utf8);
    out.resize(end - out.constData());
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
        call(m_cb.onWebSearch, PlainTextWebSearch::read(p));
    else
        call(m_cb.onToken, reused(p));
}

const QString& ChatStreamReader::reused(QByteArrayView utf8) {
    decodeInto(m_token, utf8);
    return m_token;
}

const QString& ChatStreamReader::reused(QStringView text) {
    // One buffer for every token: a listener that keeps the text shares it, and the next
    // token then gets a buffer of its own; one that copies it out costs no allocation.
    m_token.resize(text.size());
    std::copy(text.begin(), text.end(), m_token.begin());
    return m_token;
}

bool ChatStreamReader::dispatchMarker(QStringView p, bool offerThinking) {
    if (hasPrefix(p, u"[STREAM_ID]")) {
        call(m_cb.onStreamId, p.sliced(11).trimmed().toString());
    } else if (hasPrefix(p, u"[ABORTED]")) {
        call(m_cb.onAborted);
    } else if (hasPrefix(p, u"[DONE]")) {
        readDone(p.sliced(6).trimmed());
    } else if (hasPrefix(p, u"[THINKING] ")) {
        if (offerThinking)
            call(m_cb.onThinkingToken, reused(p.sliced(11)));
    } else if (hasPrefix(p, u"[STATUS]")) {
        call(m_cb.onStatus, p.sliced(8).trimmed().toString());
    } else if (p == u"[RESCUE_DELEGATION]") {
        call(m_cb.onStatus, p.toString());
    } else if (hasPrefix(p, u"[ERROR]")) {
        const QString text = p.sliced(7).trimmed().toString();
        if (text.startsWith(u"LLM_PROVIDER_NOT_CONFIGURED"))
            call(m_cb.onError, ApiException(QStringLiteral("LLM_PROVIDER_NOT_CONFIGURED"), 428, text));
        else
            call(m_cb.onError, ApiException(QStringLiteral("PROVIDER_ERROR_AUTHORED"), 502, text));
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
        call(m_cb.onToken, payload.toString());
        return;
    }
    if (!record.is_object()) {
        call(m_cb.onToken, payload.toString());
        return;
    }
    const auto type = record.find("__type");
    if (type != record.end() && type->is_string()) {
        const std::string& name = type->get_ref<const std::string&>();
        if (name == "plan_execution_proposal") {
            call(m_cb.onPlanConfirm, record); // dropped, not shown as text, when nobody listens
            return;
        }
        if (name == "ks_ui") {
            call(m_cb.onUiPayload, record);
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
            call(m_cb.onWebSearch, *result);
            return;
        }
    }
    call(m_cb.onToken, payload.toString());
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
