#pragma once

#include "models/agent_response.h"
#include "models/web_search_result.h"
#include "shared/json.h"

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
// Lines that arrive whole inside a chunk are read in place; only a line that spans chunks
// is gathered in the pending buffer, which keeps its capacity from line to line.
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
    void takeLine(QStringView raw);
    void dispatch(QStringView payload, bool offerThinking);
    // The tests for "[...]" markers, in their order; false when none matched.
    bool dispatchMarker(QStringView payload, bool offerThinking);
    void dispatchJson(QStringView payload);
    void readDone(QStringView rest);
    bool fail(const QString& why);
    const QString& reused(QStringView text);

    ChatStreamCallbacks m_cb;
    QStringDecoder m_decoder;
    QString m_decoded; // reused decode buffer
    QString m_pending;
    QString m_token; // handed to the token listeners, refilled per token
    std::optional<AgentResponse> m_done;
    bool m_failed = false;
    QString m_failure;
};

} // namespace ks::inline api
