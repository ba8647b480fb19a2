#pragma once

#include "models/agent_response.h"
#include "models/web_search_result.h"
#include "shared/json.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ks::inline api {

// The text that one chunk of a reply stream brought, in the order it came: the tokens of the
// reply and of its reasoning, each a view into one buffer. A chunk carries many tokens; handing
// them on together spares a string and a call per token on the reader's side and an update per
// token on the listener's. Valid only during the call that hands it on.
class StreamText {
public:
    enum class Kind : quint8 { Reply, Thinking, None }; // None: the reader's own mark, on no token

    qsizetype size() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }
    Kind kind(qsizetype i) const { return m_tokens[size_t(i + 1)].kind; }
    QStringView token(qsizetype i) const {
        const qint32 begin = m_tokens[size_t(i)].end;
        return QStringView(m_buffer.constData() + begin, m_tokens[size_t(i + 1)].end - begin);
    }
    // Calls `take(kind, text)` once per stretch of tokens of one kind, in order: the text as a
    // reader of the whole reply takes it.
    template <typename Take> void forEachRun(Take&& take) const {
        for (qsizetype i = 1; i < m_runCount; ++i)
            take(m_runs[size_t(i)].kind, QStringView(m_buffer.constData() + m_runs[size_t(i - 1)].end,
                                                     m_runs[size_t(i)].end - m_runs[size_t(i - 1)].end));
    }

private:
    friend class ChatStreamReader;
    struct Token {
        qint32 end; // in the buffer; the token starts where the one before ends
        Kind kind;
    };
    QString m_buffer; // sized ahead of the writes: only its first `used()` units are text
    // Both lists start with an entry that ends at 0 and is of neither kind, so that a token
    // finds where it starts, and the run before it, without a test. They are sized ahead of
    // the chunk that fills them: `m_count` tokens and `m_runCount` entries of runs are in use.
    std::vector<Token> m_tokens{Token{0, Kind::None}};
    qsizetype m_count = 0;
    std::vector<Token> m_runs{Token{0, Kind::None}}; // the stretches of one kind
    qsizetype m_runCount = 1;
    qint32 used() const { return m_tokens[size_t(m_count)].end; }
};

// Where the events of a chat reply stream go. Unset callbacks drop their events.
struct ChatStreamCallbacks {
    // The text of the reply and of its reasoning, at most once per chunk and always before any
    // later event, so that events keep the stream's order.
    std::function<void(const StreamText&)> onText;
    std::function<void(const std::exception&)> onError;
    std::function<void(const WebSearchResult&)> onWebSearch;
    std::function<void(const QString&)> onStatus;
    std::function<void(const Json&)> onUiPayload;
    std::function<void(const QString&)> onStreamId;
    std::function<void()> onAborted;
    std::function<void(const Json&)> onPlanConfirm;
};

// Turns the body bytes of a chat reply stream into events, chunk by chunk as they arrive:
// UTF-8 decoding that carries a split character over to the next chunk, line splitting
// with one pending incomplete line, and the dispatch of each line's payload.
//
// The bytes are checked as UTF-8 chunk by chunk and split into lines as bytes; a line is
// decoded only as far as its event needs it. A token line (most of a reply) goes straight
// from its bytes into the chunk's text buffer, with no JSON parse and no other copy. Lines that
// arrive whole inside a chunk are read in place; only a line that spans chunks is gathered
// in the pending buffer, which keeps its room from line to line unless a long line grew it.
class ChatStreamReader {
public:
    explicit ChatStreamReader(ChatStreamCallbacks callbacks);

    // The longest line the reader holds. A line is a token or one record; a peer that sends
    // more without a line break is not streaming a reply.
    static constexpr qsizetype kMaxLineChars = 4 * 1024 * 1024;
    // The most text handed on in one call: a chunk that brings more hands it on in parts, so
    // that what the reader holds stays bounded however much the connection delivers at once.
    static constexpr qsizetype kMaxTokensPerCall = 16 * 1024;
    static constexpr qsizetype kMaxTextPerCall = 256 * 1024; // UTF-16 units, or one longer token

    // Dispatches every line that `bytes` completes. Returns false when the bytes are not
    // valid UTF-8 or a line grows past `kMaxLineChars`: the stream has failed (`failure()`
    // says why), nothing more of this chunk is dispatched and every later chunk is refused.
    bool feed(QByteArrayView bytes);

    // The last completion record that could be read, if any.
    const std::optional<AgentResponse>& doneRecord() const { return m_done; }
    bool hasFailed() const { return m_failed; }
    const QString& failure() const { return m_failure; }

private:
    // Reads the lines of `bytes` that end in it, from `start`, which moves past them; the first
    // ends the pending line, if there is one. False when the stream failed.
    bool readLines(QByteArrayView bytes, qsizetype& start);
    bool appendPending(QByteArrayView piece);
    void takePending(); // the line held from the chunks before, now ended
    void releasePending();
    struct TextCursor;
    TextCursor textCursor();
    void keep(const TextCursor& cursor); // gives the cursor's counts back to `m_text`
    // Takes a line of most of a reply, a token or a reasoning token sent as data, straight from
    // its bytes; false for any other line, which `takeLine` then reads.
    bool takeTokenLine(TextCursor& cursor, const char* line, qsizetype length, const char* readableEnd);
    // A status line's text, from `text` to `end`, whose end needs no trimming; false when its
    // start takes the full reading.
    bool takeStatus(TextCursor& cursor, const char* text, const char* end, const char* readableEnd);
    // `readableEnd`: how far the bytes after the line may be read (the end of its chunk).
    void takeLine(QByteArrayView raw, const char* readableEnd);
    void takeLine(QStringView raw);
    void dispatch(QStringView payload, bool offerThinking);
    // The tests for "[...]" markers, in their order; false when none matched.
    bool dispatchMarker(QStringView payload, bool offerThinking);
    void dispatchJson(QStringView payload);
    void readDone(QStringView rest);
    bool fail(const QString& why);
    const QString& reused(QStringView text); // in `m_eventText`
    // Hands on the text gathered so far, before another event or at the chunk's end.
    void flushText();
    // Runs an event's callback, if set, after the text that came before it.
    template <typename Callback, typename... Args> void event(const Callback& callback, Args&&... args);
    // Makes room for the tokens of a chunk of `bytes` bytes, so that none is counted against it.
    void reserveTokens(qsizetype bytes);
    void growText(qsizetype units);
    void endToken(TextCursor& cursor, qsizetype end, StreamText::Kind kind);
    void appendToken(TextCursor& cursor, QByteArrayView utf8, StreamText::Kind kind, const char* readableEnd);
    void addText(QByteArrayView utf8, StreamText::Kind kind, const char* readableEnd);
    void addText(QStringView text, StreamText::Kind kind);
    // Into `m_line`. A byte order mark stays: only the stream's first one is dropped, by the
    // line reader.
    void decodeLine(QByteArrayView utf8);

    ChatStreamCallbacks m_cb;
    QString m_line; // reused decode buffer of the lines that take the full reading
    // The line that the chunks so far began and did not end, with `kWidenStep` zeroed bytes of
    // room past `m_pendingRoom`.
    std::unique_ptr<char[]> m_pending;
    qsizetype m_pendingSize = 0;
    qsizetype m_pendingRoom = 0;
    qsizetype m_pendingChars = 0; // its UTF-16 units once its bytes pass the cap; 0 before
    // The start of a character that the chunk's end split, completed by the next chunk.
    char m_split[4] = {};
    qsizetype m_splitSize = 0;
    bool m_firstLine = true;
    QString m_eventText;
    StreamText m_text;              // the chunk's text, handed on and emptied by `flushText`
    char16_t* m_textData = nullptr; // its buffer, which is never shared
    qsizetype m_textRoom = 0;
    std::optional<AgentResponse> m_done;
    bool m_failed = false;
    QString m_failure;
};

} // namespace ks::inline api
