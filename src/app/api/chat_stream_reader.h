#pragma once

#include "models/agent_response.h"
#include "models/web_search_result.h"
#include "shared/json.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>
#include <QStringView>
#include <exception>
#include <functional>
#include <optional>

namespace ks::inline api {

// Where the events of a chat reply stream go. Unset callbacks drop their events.
struct ChatStreamCallbacks {
    std::function<void(const QString&)> onToken;
    std::function<void(const std::exception&)> onError;
    std::function<void(const WebSearchResult&)> onWebSearch;
    std::function<void(const QString&)> onStatus;
    std::function<void(const Json&)> onUiPayload;
    std::function<void(const QString&)> onStreamId;
    std::function<void()> onAborted;
    std::function<void(const Json&)> onPlanConfirm;
    std::function<void(const QString&)> onThinkingToken;
};

// Turns the body bytes of a chat reply stream into events, chunk by chunk as they arrive:
// UTF-8 decoding that carries a split character over to the next chunk, line splitting
// with one pending incomplete line, and the dispatch of each line's payload.
//
// The bytes are checked as UTF-8 chunk by chunk and split into lines as bytes; a line is
// decoded only as far as its event needs it. A token line (most of a reply) goes straight
// from its bytes into the one token buffer, with no JSON parse and no other copy. Lines that
// arrive whole inside a chunk are read in place; only a line that spans chunks is gathered
// in the pending buffer, which keeps its capacity from line to line.
class ChatStreamReader {
public:
    explicit ChatStreamReader(ChatStreamCallbacks callbacks);

    // The longest line the reader holds. A line is a token or one record; a peer that sends
    // more without a line break is not streaming a reply.
    static constexpr qsizetype kMaxLineChars = 4 * 1024 * 1024;

    // Dispatches every line that `bytes` completes. Returns false when the bytes are not
    // valid UTF-8 or a line grows past `kMaxLineChars`: the stream has failed (`failure()`
    // says why), nothing more of this chunk is dispatched and every later chunk is refused.
    bool feed(QByteArrayView bytes);

    // The last completion record that could be read, if any.
    const std::optional<AgentResponse>& doneRecord() const { return m_done; }
    bool hasFailed() const { return m_failed; }
    const QString& failure() const { return m_failure; }

private:
    bool checkUtf8(QByteArrayView bytes);
    bool appendPending(QByteArrayView piece);
    void takeLine(QByteArrayView raw);
    void takeLine(QStringView raw);
    void dispatch(QStringView payload, bool offerThinking);
    // The tests for "[...]" markers, in their order; false when none matched.
    bool dispatchMarker(QStringView payload, bool offerThinking);
    void dispatchJson(QStringView payload);
    void readDone(QStringView rest);
    bool fail(const QString& why);
    const QString& reused(QStringView text);
    const QString& reused(QByteArrayView utf8);
    void decodeInto(QString& out, QByteArrayView utf8);

    ChatStreamCallbacks m_cb;
    // Decodes whole lines, which are valid UTF-8 by then; keeps a byte order mark that
    // starts a line (only the stream's first one is dropped, by the line reader).
    QStringDecoder m_decoder;
    QString m_line; // reused decode buffer of the lines that take the full reading
    QByteArray m_pending;
    qsizetype m_pendingChars = 0; // its UTF-16 units once its bytes pass the cap; 0 before
    // The start of a character that the chunk's end split, completed by the next chunk.
    char m_split[4] = {};
    qsizetype m_splitSize = 0;
    bool m_firstLine = true;
    QString m_token; // handed to the token listeners, refilled per token
    std::optional<AgentResponse> m_done;
    bool m_failed = false;
    QString m_failure;
};

} // namespace ks::inline api
