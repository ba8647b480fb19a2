#include "api/chat_stream_reader.h"

#include "api/plain_text_web_search.h"
#include "shared/debug_log.h"
#include "shared/errors.h"

namespace {
QStringView leftTrimmed(QStringView s) {
    qsizetype i = 0;
    while (i < s.size() && s[i].isSpace())
        ++i;
    return s.mid(i);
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
        const qsizetype newline = text.indexOf(u'\n', start);
        if (newline < 0)
            break;
        const QStringView piece = text.sliced(start, newline - start);
        start = newline + 1;
        if (m_pending.size() + piece.size() > kMaxLineChars)
            return fail(lineTooLong());
        if (m_pending.isEmpty()) {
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
    const QStringView line = raw.trimmed();
    if (line.isEmpty())
        return;
    if (line.startsWith(u"data:")) {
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
    if (leftTrimmed(p).startsWith(u'{'))
        dispatchJson(p);
    else if (PlainTextWebSearch::matches(p))
        call(m_cb.onWebSearch, PlainTextWebSearch::read(p));
    else
        call(m_cb.onToken, p.toString());
}

bool ChatStreamReader::dispatchMarker(QStringView p, bool offerThinking) {
    if (p.startsWith(u"[STREAM_ID]")) {
        call(m_cb.onStreamId, p.sliced(11).trimmed().toString());
    } else if (p.startsWith(u"[ABORTED]")) {
        call(m_cb.onAborted);
    } else if (p.startsWith(u"[DONE]")) {
        readDone(p.sliced(6).trimmed());
    } else if (p.startsWith(u"[THINKING] ")) {
        if (offerThinking)
            call(m_cb.onThinkingToken, p.sliced(11).toString());
    } else if (p.startsWith(u"[STATUS]")) {
        call(m_cb.onStatus, p.sliced(8).trimmed().toString());
    } else if (p == u"[RESCUE_DELEGATION]") {
        call(m_cb.onStatus, p.toString());
    } else if (p.startsWith(u"[ERROR]")) {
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
