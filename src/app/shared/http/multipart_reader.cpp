/*
 * Cuts a multipart body into parts with a state machine. `feed` appends each piece to `m_buffer`
 * and runs `step` until it needs more bytes or reaches a final state; `step` moves the offset `at`
 * forward and calls the sink as it recognises heads, data and boundaries. What stays in `m_buffer`
 * between calls is the tail that could not be decided yet. A reader serves one body, as `Done` and
 * `Failed` are never left.
 */
#include "shared/http/multipart_reader.h"

namespace ks::inline shared {

namespace {
// Blanks that may follow a boundary before its line ends ("transport padding").
constexpr qsizetype kMaxPadding = 1024;
} // namespace

MultipartReader::MultipartReader(const QByteArray& boundary)
    : m_delimiter("\r\n--" + boundary), m_matcher(m_delimiter) {
    // The first boundary may open the body without a line break before it.
    m_buffer = "\r\n";
}

QByteArray MultipartReader::boundaryOf(const QByteArray& contentType) {
    const QList<QByteArray> params = contentType.split(';');
    if (params.value(0).trimmed().toLower() != "multipart/form-data")
        return {};
    for (qsizetype i = 1; i < params.size(); ++i) {
        const QByteArray param = params[i].trimmed();
        const qsizetype eq = param.indexOf('=');
        // A parameter without "=" or without a name is skipped, but the first one named boundary
        // decides: if its value is unusable, later ones are not tried.
        if (eq <= 0 || param.left(eq).trimmed().toLower() != "boundary")
            continue;
        QByteArray value = param.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        if (value.isEmpty() || value.size() > 70 || value.contains('\r') || value.contains('\n'))
            return {};
        return value;
    }
    return {};
}

QByteArray MultipartReader::header(const Headers& headers, const QByteArray& name) {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

// Clearing the buffer makes the caller's `at` stale, so `step` must return false right after this,
// and `feed` returns before it trims by `at`.
MultipartReader::Result MultipartReader::fail() {
    m_state = State::Failed;
    m_buffer.clear();
    m_result = Result::Malformed;
    return m_result;
}

MultipartReader::Result MultipartReader::feed(QByteArrayView piece, Sink& sink) {
    if (m_state == State::Done || m_state == State::Failed)
        return m_result;
    m_buffer.append(piece.data(), piece.size());
    qsizetype at = 0;
    while (m_state != State::Done && m_state != State::Failed && step(at, sink)) {
    }
    if (m_state == State::Failed)
        return m_result;
    if (m_state == State::Done) {
        m_buffer.clear();
        m_result = Result::Done;
        return m_result;
    }
    // `m_headSearched` counts from `at`, so it still holds once the bytes before `at` are gone.
    m_buffer.remove(0, at);
    return m_result;
}

bool MultipartReader::step(qsizetype& at, Sink& sink) {
    const qsizetype left = m_buffer.size() - at;
    switch (m_state) {
    case State::Preamble: {
        const qsizetype found = m_matcher.indexIn(m_buffer, at);
        if (found < 0) {
            // Only what may begin a boundary is kept.
            at = std::max(at, m_buffer.size() - (m_delimiter.size() - 1));
            return false;
        }
        // With a 7-byte delimiter the last 6 bytes are kept above, since a whole one would have
        // been found.
        at = found + m_delimiter.size();
        m_state = State::AfterBoundary;
        return true;
    }
    case State::AfterBoundary: {
        if (left < 2)
            return false;
        if (m_buffer[at] == '-' && m_buffer[at + 1] == '-') {
            m_state = State::Done;
            return false;
        }
        const qsizetype lineEnd = m_buffer.indexOf("\r\n", at);
        // A "\r" is let through here because its "\n" may come with the next piece. The size limit
        // keeps endless blanks from filling the buffer.
        if (lineEnd < 0) {
            bool padding = left <= kMaxPadding;
            for (qsizetype i = at; padding && i < m_buffer.size(); ++i)
                padding = m_buffer[i] == ' ' || m_buffer[i] == '\t' || m_buffer[i] == '\r';
            if (!padding)
                fail();
            return false;
        }
        for (qsizetype i = at; i < lineEnd; ++i) {
            if (m_buffer[i] != ' ' && m_buffer[i] != '\t') {
                fail();
                return false;
            }
        }
        at = lineEnd + 2;
        m_state = State::PartHead;
        return true;
    }
    case State::PartHead: {
        if (left < 2)
            return false;
        qsizetype headEnd = -1;
        qsizetype next = -1;
        // A part without headers starts with the empty line itself; searching for the double line
        // break would run on into its body.
        if (m_buffer[at] == '\r' && m_buffer[at + 1] == '\n') {
            headEnd = at;
            next = at + 2;
        } else {
            // A head that arrives in small pieces is searched once, not again from its start.
            const qsizetype blank =
                m_buffer.indexOf("\r\n\r\n", at + std::max<qsizetype>(0, m_headSearched - 3));
            if (blank < 0) {
                // The next search backs up 3 bytes, as the 4-byte end may be split: after 100
                // bytes ending in "\r\n\r" it resumes at 97.
                m_headSearched = left;
                if (left > kMaxPartHeadBytes)
                    fail();
                return false;
            }
            headEnd = blank;
            next = blank + 4;
        }
        // Checked again because one piece may bring an oversized head together with its end.
        if (headEnd - at > kMaxPartHeadBytes) {
            fail();
            return false;
        }
        Headers headers;
        const QList<QByteArray> lines = m_buffer.mid(at, headEnd - at).split('\n');
        for (const QByteArray& raw : lines) {
            const QByteArray line = raw.trimmed();
            const qsizetype colon = line.indexOf(':');
            // Lines without a colon or a name are dropped and do not fail the body.
            if (colon <= 0)
                continue;
            headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        at = next;
        m_headSearched = 0;
        m_state = State::PartBody;
        sink.partBegin(headers);
        return true;
    }
    case State::PartBody: {
        const qsizetype found = m_matcher.indexIn(m_buffer, at);
        if (found < 0) {
            // Everything but what may begin the boundary is the part's.
            const qsizetype safe = m_buffer.size() - (m_delimiter.size() - 1);
            if (safe > at) {
                // The view points into `m_buffer`, which `feed` trims later, so a sink must copy
                // what it keeps.
                sink.partData(QByteArrayView(m_buffer).sliced(at, safe - at));
                at = safe;
            }
            return false;
        }
        // An empty part gets `partBegin` and `partEnd` with no `partData` between them.
        if (found > at)
            sink.partData(QByteArrayView(m_buffer).sliced(at, found - at));
        at = found + m_delimiter.size();
        m_state = State::AfterBoundary;
        sink.partEnd();
        return true;
    }
    case State::Done:
    case State::Failed:
        return false;
    }
    return false;
}

} // namespace ks::inline shared
