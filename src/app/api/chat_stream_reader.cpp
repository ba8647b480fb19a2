#include "api/chat_stream_reader.h"

#include "api/plain_text_web_search.h"
#include "shared/debug_log.h"
#include "shared/errors.h"

#include <QtAlgorithms>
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

// The next line break at or after `from`, several UTF-16 units per step (a line is one
// token, so most searches are short and a library search's set-up would cost more).
inline qsizetype findNewline(const char16_t* text, qsizetype from, qsizetype size) {
    qsizetype i = from;
#if defined(__SSE2__)
    const __m128i newlines = _mm_set1_epi16(u'\n');
    for (; i + 8 <= size; i += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        const int mask = _mm_movemask_epi8(_mm_cmpeq_epi16(units, newlines));
        if (mask != 0)
            return i + qCountTrailingZeroBits(quint32(mask)) / 2;
    }
#else
    constexpr quint64 kOnes = 0x0001000100010001ULL;
    constexpr quint64 kHigh = 0x8000800080008000ULL;
    constexpr quint64 kNewlines = kOnes * u'\n';
    for (; i + 4 <= size; i += 4) {
        quint64 word;
        std::memcpy(&word, text + i, sizeof word);
        const quint64 x = word ^ kNewlines; // a unit that was "\n" is now zero
        if ((x - kOnes) & ~x & kHigh)
            break;
    }
#endif
    for (; i < size; ++i)
        if (text[i] == u'\n')
            return i;
    return -1;
}

constexpr char16_t kBullet = 0x2022;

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
    : m_cb(std::move(callbacks)), m_decoder(QStringDecoder::Utf8) {}

bool ChatStreamReader::fail(const QString& why) {
    m_failed = true;
    m_failure = why;
    m_pending = QString();
    return false;
}

bool ChatStreamReader::feed(QByteArrayView bytes) {
    if (m_failed)
        return false;
    const qsizetype need = m_decoder.requiredSpace(bytes.size());
    if (m_decoded.size() < need)
        m_decoded.resize(need);
    QChar* begin = m_decoded.data();
    QChar* end = m_decoder.appendToBuffer(begin, bytes);
    if (m_decoder.hasError())
        return fail(QStringLiteral("malformed UTF-8 in the reply stream"));
    const QStringView text(begin, end - begin);

    qsizetype start = 0;
    for (;;) {
        const qsizetype newline = findNewline(text.utf16(), start, text.size());
        if (newline < 0)
            break;
        const QStringView piece = text.sliced(start, newline - start);
        start = newline + 1;
        if (m_pending.size() + piece.size() > kMaxLineChars)
            return fail(lineTooLong());
        if (m_pending.isEmpty()) {
            if (!piece.isEmpty()) // every event ends with a blank line
                takeLine(piece);
        } else {
            m_pending.append(piece);
            takeLine(m_pending);
            m_pending.resize(0); // keeps the buffer for the next split line
        }
    }
    if (start < text.size()) {
        if (m_pending.size() + (text.size() - start) > kMaxLineChars)
            return fail(lineTooLong());
        m_pending.append(text.sliced(start));
    }
    return true;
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
    // "[DONE]" and "[ERROR]" also come without the prefix; a thinking marker does not count there.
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
