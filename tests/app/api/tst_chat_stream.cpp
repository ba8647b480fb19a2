#include "api/backend_session.h"
#include "api/chat_api.h"
#include "api/chat_stream_reader.h"
#include "config/env.h"
#include "routes/chat_stream_routes.h"
#include "shared/debug_log.h"
#include "support/closed_port.h"
#include "support/stream_recorder.h"
#include "support/test_env.h"

#include <QTest>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {
using Chunk = StandinReply::Chunk;
using End = StandinReply::End;

// Chunks after the first come a little later, so that each reaches the client on its own.
std::vector<Chunk> chunked(const QByteArrayList& pieces) {
    // Written back to back, two pieces could reach the client merged into one read. A test about
    // split lines would then pass without a split ever happening.
    std::vector<Chunk> chunks;
    for (int i = 0; i < pieces.size(); ++i)
        chunks.push_back({i == 0 ? 0 : 15, pieces[i]});
    return chunks;
}

// The route has to be scripted before the message is sent. send() is awaited to its end, so the
// returned list is complete. With optional set to false the recorder leaves out its optional
// callbacks, and reasoning and plan proposals then have no listener.
QStringList run(TestEnv& env, const QByteArrayList& pieces, End end = End::Finish, bool optional = true) {
    env.standin().script("POST", QStringLiteral("/api/v1/chat/stream"),
                         StandinReply::stream(chunked(pieces), end));
    StreamRecorder recorder;
    recorder.withOptionalCallbacks = optional;
    await(recorder.send());
    return recorder.events;
}

// Sending a context matters for the 400 tests: a request that carried one is sent a second time
// without it, while a request without one fails at once.
ClientContext sampleContext() {
    ClientContext c;
    c.timezone = QStringLiteral("UTC+01:00");
    c.platform = QStringLiteral("windows");
    return c.withPlanMode(true);
}

// The done event of a stream that brought no readable record. Its session id is empty even when
// the request named a session, as retryWithoutContext shows.
const QString kDefaultDone = QStringLiteral("done:sessionId=");

// The reader fed directly, chunk by chunk, and what it hands on, one entry per call:
// "text:" and the call's tokens as "r:<text>" (reply) or "t:<text>" (reasoning) joined by
// " | ", "status:<text>", and "failed:<why>" after the chunk that failed.
QStringList readChunks(const QByteArrayList& chunks) {
    QStringList calls;
    ChatStreamCallbacks callbacks;
    callbacks.onText = [&calls](const StreamText& text) {
        QStringList tokens;
        for (qsizetype i = 0; i < text.size(); ++i)
            tokens << (text.kind(i) == StreamText::Kind::Thinking ? QStringLiteral("t:")
                                                                  : QStringLiteral("r:")) +
                          text.token(i).toString();
        calls << QStringLiteral("text:") + tokens.join(QStringLiteral(" | "));
    };
    // Just the text and status callbacks are set, so the rows of chunkText keep to lines that lead
    // to one of these two.
    callbacks.onStatus = [&calls](const QString& status) { calls << QStringLiteral("status:") + status; };
    ChatStreamReader reader(callbacks);
    for (const QByteArray& chunk : chunks) {
        // feed() returns false once the stream cannot be read any further. No later chunk is fed
        // after that, and the reader's own reason closes the list.
        if (!reader.feed(chunk)) {
            calls << QStringLiteral("failed:") + reader.failure();
            break;
        }
    }
    return calls;
}
} // namespace

class TstChatStream : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void lines_data();
    void lines();
    void markers_data();
    void markers();
    void records_data();
    void records();
    void plainTextWebSearch_data();
    void plainTextWebSearch();
    void doneRecord_data();
    void doneRecord();
    void streamFailure_data();
    void streamFailure();
    void chunkText_data();
    void chunkText();
    void largeChunkInParts();
    void brokenFraming_data();
    void brokenFraming();
    void requestBodyAndHeaders();
    void statusHandling_data();
    void statusHandling();
    void retryWithoutContext();
    void noConnection();
    void abortRunningStream();
    void endingTheSessionStopsTheStream();
    void abortRequest();
    void abortFailureIsSwallowed();
    void defaultReply();
};

// ---- line splitting and trimming ---------------------------------------------------------

void TstChatStream::lines_data() {
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<QStringList>("expected");

    const QString done = kDefaultDone;
    QTest::newRow("one space after data: is dropped")
        << QByteArrayList{"data: hello\n"} << QStringList{"token:hello", done};
    // Just one space belongs to the data: prefix. The second is part of the token, which lets a
    // word bring the space that separates it from the word before.
    QTest::newRow("of two spaces one stays")
        << QByteArrayList{"data:  hello\n"} << QStringList{"token: hello", done};
    QTest::newRow("no space after data:")
        << QByteArrayList{"data:hello\n"} << QStringList{"token:hello", done};
    // The whole run at the end of the line is cut, including the carriage return of a CRLF line
    // end.
    QTest::newRow("trailing whitespace never arrives")
        << QByteArrayList{"data: hello \t \r\n"} << QStringList{"token:hello", done};
    // A payload with nothing left after trimming gives no event, not even an empty token, so the
    // default done is all that remains.
    QTest::newRow("empty payloads and blank lines are skipped")
        << QByteArrayList{"data:\n\ndata:   \n \t \r\ndata: \n"} << QStringList{done};
    QTest::newRow("line split over three chunks arrives once, whole")
        << QByteArrayList{"data: hel", "lo wor", "ld\n"} << QStringList{"token:hello world", done};
    // The first break completes the pending line. The second makes an empty line, which must not
    // deliver "abc" again.
    QTest::newRow("two line breaks after a pending line")
        << QByteArrayList{"data: abc", "\n\n"} << QStringList{"token:abc", done};
    QTest::newRow("several lines in one chunk, CRLF")
        << QByteArrayList{"data: a\r\n\r\ndata: b\r\n\r\n"} << QStringList{"token:a", "token:b", done};
    // The two bytes of é and the three bytes of € are each cut by a chunk border. Decoding every
    // chunk on its own would fail here, so the bytes have to be joined first.
    QTest::newRow("character split between chunks")
        << QByteArrayList{"data: caf\xC3", "\xA9 \xE2\x82", "\xAC!\n"}
        << QStringList{QStringLiteral("token:caf\u00e9 \u20ac!"), done};
    // Lines without the prefix are not filtered out. Even the event and comment lines of the
    // event-stream format reach the listener as tokens with their full text.
    QTest::newRow("other lines are dispatched whole")
        << QByteArrayList{"event: message\n: comment\n"}
        << QStringList{"token:event: message", "token:: comment", done};
    // A line counts once its line break has arrived. "data: b" has none when the stream ends, so
    // it is dropped and not guessed to be whole.
    QTest::newRow("unfinished last line is not dispatched")
        << QByteArrayList{"data: a\ndata: b"} << QStringList{"token:a", done};
    // Lines are split on bytes; the spaces trimmed are still every kind of space.
    QTest::newRow("spaces beyond ASCII are trimmed too")
        << QByteArrayList{"\xC2\xA0"
                          "data: hi\xE2\x80\x83\n",
                          "data: caf\xC3\xA9\xC2\xA0\n"}
        << QStringList{"token:hi", QStringLiteral("token:caf\u00e9"), done};
    // The mark is removed at the very start of the stream, even when split over two chunks. The
    // same bytes later on are text and stay as U+FEFF. The literals are cut after \xBF because a
    // hex escape in C++ takes in every hex digit that follows, and both d and b are such digits.
    QTest::newRow("a byte order mark opens the stream")
        << QByteArrayList{"\xEF\xBB",
                          "\xBF"
                          "data: a\n",
                          "data: \xEF\xBB\xBF"
                          "b\n"}
        << QStringList{"token:a", QStringLiteral("token:\ufeffb"), done};
}

void TstChatStream::lines() {
    QFETCH(QByteArrayList, chunks);
    QFETCH(QStringList, expected);
    TestEnv env;
    QCOMPARE(run(env, chunks), expected);
}

// ---- markers and their order -------------------------------------------------------------

void TstChatStream::markers_data() {
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<bool>("optional");
    QTest::addColumn<QStringList>("expected");

    const QString done = kDefaultDone;
    QTest::newRow("stream id, trimmed")
        << QByteArrayList{"data: [STREAM_ID]  s-1 \n"} << true << QStringList{"streamId:s-1", done};
    QTest::newRow("aborted ignores the rest")
        << QByteArrayList{"data: [ABORTED] by user\n"} << true << QStringList{"aborted", done};
    // Of the three spaces one belongs to the marker, and the other two stay in the text.
    QTest::newRow("thinking keeps leading spaces") << QByteArrayList{"data: [THINKING]   deep thought\n"}
                                                   << true << QStringList{"thinking:  deep thought", done};
    // Reasoning needs the data: prefix. The error marker further down is accepted without it, so
    // the prefix cannot be checked once for all markers.
    QTest::newRow("thinking without data: is dropped")
        << QByteArrayList{"[THINKING] deep\n"} << true << QStringList{done};
    // Without a listener the reasoning disappears. It must not fall through to the token case and
    // show up in the reply.
    QTest::newRow("thinking without a listener is dropped")
        << QByteArrayList{"data: [THINKING] deep\n"} << false << QStringList{done};
    // Without the space the line is no marker at all and is passed on as reply text, brackets
    // included.
    QTest::newRow("thinking needs its space")
        << QByteArrayList{"data: [THINKING]x\n"} << true << QStringList{"token:[THINKING]x", done};
    QTest::newRow("status, trimmed") << QByteArrayList{"data: [STATUS]   Searching the web  \n"} << true
                                     << QStringList{"status:Searching the web", done};
    // This marker counts only when it is the whole payload. With a word after it, as in the next
    // row, the line is an ordinary token.
    QTest::newRow("rescue delegation alone is a status")
        << QByteArrayList{"data: [RESCUE_DELEGATION]\n"} << true
        << QStringList{"status:[RESCUE_DELEGATION]", done};
    QTest::newRow("rescue delegation with more is a token")
        << QByteArrayList{"data: [RESCUE_DELEGATION] now\n"} << true
        << QStringList{"token:[RESCUE_DELEGATION] now", done};
    // The error event has two parts divided by a bar: the exception with its code and status 428,
    // then the server's text with the outer spaces trimmed. An error line does not end the stream,
    // so "after" still arrives and done follows.
    QTest::newRow("provider not configured, stream goes on")
        << QByteArrayList{"data: [ERROR]  LLM_PROVIDER_NOT_CONFIGURED: add a key \n", "data: after\n"} << true
        << QStringList{"error:ApiException: LLM_PROVIDER_NOT_CONFIGURED (Status: 428)|"
                       "LLM_PROVIDER_NOT_CONFIGURED: add a key",
                       "token:after", done};
    // A text without the known code falls back to PROVIDER_ERROR_AUTHORED with status 502. The
    // server's wording is kept behind the bar.
    QTest::newRow("other provider error without data:")
        << QByteArrayList{"[ERROR] rate limited\n"} << true
        << QStringList{"error:ApiException: PROVIDER_ERROR_AUTHORED "
                       "(Status: 502)|rate limited",
                       done};
    // The first test that matches decides.
    QTest::newRow("stream id before aborted")
        << QByteArrayList{"data: [STREAM_ID][ABORTED]\n"} << true << QStringList{"streamId:[ABORTED]", done};
    // Read as a done line, the rest is no valid record, so the default done is reported and the
    // status text is lost.
    QTest::newRow("done before status")
        << QByteArrayList{"data: [DONE] [STATUS] x\n"} << true << QStringList{done};
    QTest::newRow("thinking before status") << QByteArrayList{"data: [THINKING] [STATUS] x\n"} << true
                                            << QStringList{"thinking:[STATUS] x", done};
    QTest::newRow("status before error")
        << QByteArrayList{"data: [STATUS] [ERROR] x\n"} << true << QStringList{"status:[ERROR] x", done};
    QTest::newRow("error before JSON")
        << QByteArrayList{"data: [ERROR] {\"a\":1}\n"} << true
        << QStringList{"error:ApiException: PROVIDER_ERROR_AUTHORED (Status: 502)|"
                       "{\"a\":1}",
                       done};
    QTest::newRow("markers only at the start")
        << QByteArrayList{"data: see [STATUS] x\n"} << true << QStringList{"token:see [STATUS] x", done};
}

void TstChatStream::markers() {
    QFETCH(QByteArrayList, chunks);
    QFETCH(bool, optional);
    QFETCH(QStringList, expected);
    TestEnv env;
    QCOMPARE(run(env, chunks, End::Finish, optional), expected);
}

// ---- JSON records ------------------------------------------------------------------------

void TstChatStream::records_data() {
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<bool>("optional");
    QTest::addColumn<QStringList>("expected");

    const QString done = kDefaultDone;
    // The keys come out as sent, zeta before alpha and y before x. A JSON type that sorts its keys
    // would turn both pairs around and fail this row.
    QTest::newRow("ui block keeps its key order")
        << QByteArrayList{R"(data: {"__type":"ks_ui","zeta":1,"alpha":{"y":2,"x":[3,1.5]}})"
                          "\n"}
        << true << QStringList{R"(ui:{"__type":"ks_ui","zeta":1,"alpha":{"y":2,"x":[3,1.5]}})", done};
    QTest::newRow("plan proposal")
        << QByteArrayList{R"(data: {"__type":"plan_execution_proposal","z":1,"a":2})"
                          "\n"}
        << true << QStringList{R"(plan:{"__type":"plan_execution_proposal","z":1,"a":2})", done};
    // As with reasoning, a known record without a listener is dropped and not shown to the user as
    // raw JSON.
    QTest::newRow("plan proposal nobody listens to is dropped")
        << QByteArrayList{R"(data: {"__type":"plan_execution_proposal"})"
                          "\n"}
        << false << QStringList{done};
    // A record without a __type is taken for a search result when it has both a summary and a list
    // of sources. One line then gives several events: the summary first, then the source.
    QTest::newRow("search record")
        << QByteArrayList{R"(data: {"summary":"S","sources":[{"title":"T","url":"https://u","snippet":"x"}]})"
                          "\n"}
        << true << QStringList{"web:S", "source:T|https://u|x", done};
    QTest::newRow("summary without sources is a token")
        << QByteArrayList{R"(data: {"summary":"S"})"
                          "\n"}
        << true << QStringList{R"(token:{"summary":"S"})", done};
    // The keys are right but sources is text, so the line falls back to a token in full. No web
    // event may be sent before the shape is known to fit.
    QTest::newRow("search record of the wrong shape is a token")
        << QByteArrayList{R"(data: {"summary":"S","sources":"none"})"
                          "\n"}
        << true << QStringList{R"(token:{"summary":"S","sources":"none"})", done};
    QTest::newRow("other object is a token, leading space kept")
        << QByteArrayList{R"(data:  {"b":1,"a":2})"
                          "\n"}
        << true << QStringList{R"(token: {"b":1,"a":2})", done};
    QTest::newRow("unreadable JSON is a token")
        << QByteArrayList{"data: {not json\n"} << true << QStringList{"token:{not json", done};
    {
        // Nested far past any real layout: malformed, shown as the text it is, never walked.
        const QByteArray deep =
            R"({"__type":"ks_ui","a":)" + QByteArray(100000, '[') + QByteArray(100000, ']') + "}";
        // The brackets match, so it is the depth that makes this record fail. A parser or a copy
        // that used one stack frame per level could overflow on 100000 levels.
        QTest::newRow("ui block nested too deep is a token")
            << QByteArrayList{"data: " + deep + "\n"} << true
            << QStringList{"token:" + QString::fromLatin1(deep), done};
        const QByteArray plan =
            R"({"__type":"plan_execution_proposal","a":)" + QByteArray(300, '{') + QByteArray(300, '}') + "}";
        QTest::newRow("plan proposal nested too deep is a token")
            << QByteArrayList{"data: " + plan + "\n"} << true
            << QStringList{"token:" + QString::fromLatin1(plan), done};
    }
    // The number 5 is a valid value but not a text, so it matches no known record. Reading it has
    // to cope with that and not fail the stream.
    QTest::newRow("a type of another JSON kind") << QByteArrayList{R"(data: {"__type":5})"
                                                                   "\n"}
                                                 << true << QStringList{R"(token:{"__type":5})", done};
}

void TstChatStream::records() {
    QFETCH(QByteArrayList, chunks);
    QFETCH(bool, optional);
    QFETCH(QStringList, expected);
    TestEnv env;
    QCOMPARE(run(env, chunks, End::Finish, optional), expected);
}

// ---- plain-text web search ---------------------------------------------------------------

void TstChatStream::plainTextWebSearch_data() {
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QStringList>("expected");

    // Two spaces and "Source:" divide the title from its source. The source event lists title,
    // link and snippet, and the link between the bars is empty because the text holds none.
    QTest::newRow("title and Source:") << QStringLiteral("\u2022 Qt 6.4 released  Source: the release notes")
                                       << QStringList{QStringLiteral("web:\u2022 Qt 6.4 released"),
                                                      "source:Qt 6.4 released||the release notes"};
    // The spaces before the second bullet split the text into two parts. In the first, Docs wins
    // as the last link, and everything before it becomes the snippet, with the earlier Qt link
    // left in as plain text.
    QTest::newRow("last link of each part")
        << QStringLiteral("\u2022 Intro [Qt](https://qt.io) more [Docs](https://doc.qt.io/x)   \u2022 Second "
                          "[S](http://s.example/a)")
        << QStringList{QStringLiteral("web:\u2022 Docs\nhttps://doc.qt.io/x\n\n\u2022 S\nhttp://s.example/a"),
                       "source:Docs|https://doc.qt.io/x|Intro [Qt](https://qt.io) more",
                       "source:S|http://s.example/a|Second"};
    // The run before the second bullet is a no-break space followed by an ideographic space, and
    // it still divides the parts. A split on plain ASCII spaces would see one part here.
    QTest::newRow("bullet runs split on any whitespace")
        << QStringLiteral("\u2022 A  Source: x\u00a0\u3000\u2022 B  Source: y")
        << QStringList{QStringLiteral("web:\u2022 A\n\n\u2022 B"), "source:A||x", "source:B||y"};
    // With a single space the whole text becomes the title, and link and snippet stay empty. The
    // line still counts as a search result and not as a token.
    QTest::newRow("Source: needs two spaces before it")
        << QStringLiteral("\u2022 Only title Source: x")
        << QStringList{QStringLiteral("web:\u2022 Only title Source: x"), "source:Only title Source: x||"};
    // The carriage return inside the brackets keeps them from being read as a link. With neither a
    // link nor "Source:", the line is a token.
    QTest::newRow("a link title does not cross a line end")
        << QStringLiteral("\u2022 [a\rb](https://x.example)")
        << QStringList{QStringLiteral("token:\u2022 [a\rb](https://x.example)")};
    QTest::newRow("bullet without source or link is text")
        << QStringLiteral("\u2022 just a list item")
        << QStringList{QStringLiteral("token:\u2022 just a list item")};

    const QString link = QStringLiteral(" [T](https://t.example)");
    QTest::newRow("snippet of 300 stays whole")
        << QStringLiteral("\u2022 ") + QString(300, u'a') + link
        << QStringList{QStringLiteral("web:\u2022 T\nhttps://t.example"),
                       QStringLiteral("source:T|https://t.example|") + QString(300, u'a')};
    // The limit is on the snippet's own characters: 300 pass whole, and of 301 the last one gives
    // way to an ellipsis.
    QTest::newRow("snippet of 301 is cut to 300 and an ellipsis")
        << QStringLiteral("\u2022 ") + QString(301, u'a') + link
        << QStringList{QStringLiteral("web:\u2022 T\nhttps://t.example"),
                       QStringLiteral("source:T|https://t.example|") + QString(300, u'a') + QChar(0x2026)};
}

void TstChatStream::plainTextWebSearch() {
    QFETCH(QString, payload);
    QFETCH(QStringList, expected);
    TestEnv env;
    // Each row ends in the default done, so it is added here and the table lists only what the
    // payload itself brings.
    expected.append(kDefaultDone);
    QCOMPARE(run(env, {"data: " + payload.toUtf8() + "\n"}), expected);
}

// ---- the done record ---------------------------------------------------------------------

void TstChatStream::doneRecord_data() {
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<QStringList>("expected");

    // The record is kept until the stream ends, so "late" is still reported before done even
    // though it was sent after it. openPlannerMessage does not appear in the event, although it
    // was part of the record.
    QTest::newRow("tokens after the record come first")
        << QByteArrayList{R"(data: [DONE] {"sessionId":"s1","messageId":"m1","contextUsed":120,)"
                          R"("contextWindow":4000,"warnLevel":"warn","openProjectPlanner":true,)"
                          R"("canvasPayload":{"k":1,"a":2},"openPlannerMessage":"go"})"
                          "\n",
                          "data: late\n"}
        << QStringList{"token:late",
                       "done:sessionId=s1,messageId=m1,contextUsed=120,contextWindow=4000,"
                       "warnLevel=warn,openProjectPlanner=true,canvasPayload={\"k\":1,\"a\":2}"};
    QTest::newRow("without data: prefix") << QByteArrayList{R"([DONE] {"sessionId":"s2"})"
                                                            "\n"}
                                          << QStringList{"done:sessionId=s2"};
    QTest::newRow("the last readable record wins") << QByteArrayList{R"(data: [DONE] {"sessionId":"a"})"
                                                                     "\n",
                                                                     R"(data: [DONE] {"sessionId":"b"})"
                                                                     "\n"}
                                                   << QStringList{"done:sessionId=b"};
    // A record is taken whole or not at all. 1.5 is no valid contextUsed, so the new session id
    // "b" is refused with it and "a" stays.
    QTest::newRow("a field of the wrong type keeps the earlier record")
        << QByteArrayList{R"(data: [DONE] {"sessionId":"a"})"
                          "\n",
                          R"(data: [DONE] {"sessionId":"b","contextUsed":1.5})"
                          "\n"}
        << QStringList{"done:sessionId=a"};
    // The field is checked although its value is not reported: a number in place of the text
    // spoils the whole record, and the default is used.
    QTest::newRow("wrong type of the unkept planner message")
        << QByteArrayList{R"(data: [DONE] {"sessionId":"a","openPlannerMessage":3})"
                          "\n"}
        << QStringList{kDefaultDone};
    // Neither plain text nor broken JSON after [DONE] clears the good record that came before.
    QTest::newRow("text that is not a record is ignored")
        << QByteArrayList{R"(data: [DONE] {"sessionId":"a"})"
                          "\n",
                          "data: [DONE] ok\n", "data: [DONE] {oops\n"}
        << QStringList{"done:sessionId=a"};
    QTest::newRow("no record gives the default")
        << QByteArrayList{"data: hi\n"} << QStringList{"token:hi", kDefaultDone};
}

void TstChatStream::doneRecord() {
    QFETCH(QByteArrayList, chunks);
    QFETCH(QStringList, expected);
    TestEnv env;
    DebugLog::startCapture();
    QCOMPARE(run(env, chunks), expected);
    // The loop below judges only lines that begin with [Streaming]. Log lines from elsewhere are
    // let through.
    const QStringList log = DebugLog::captured();
    DebugLog::stopCapture();
    // An unreadable record is only logged.
    for (const QString& line : log)
        QVERIFY2(!line.startsWith(QStringLiteral("[Streaming]")) ||
                     line.startsWith(QStringLiteral("[Streaming] Error parsing [DONE] JSON: ")),
                 qPrintable(line));
}

// ---- end of a request --------------------------------------------------------------------

void TstChatStream::streamFailure_data() {
    QTest::addColumn<QByteArrayList>("chunks");
    // The enum travels through the table as an int, and streamFailure casts it back.
    QTest::addColumn<int>("end");
    QTest::addColumn<QStringList>("expected");

    // Without a done record the lost connection is reported as an error. The unfinished "tw" is
    // not delivered as a token.
    QTest::newRow("connection lost without a record")
        << QByteArrayList{"data: one\n", "data: tw"} << int(End::Abort)
        << QStringList{"token:one", "error:SocketException: *"};
    // With a readable record at hand the reply counts as complete, so the lost connection does not
    // turn it into a failure.
    QTest::newRow("connection lost after a record")
        << QByteArrayList{R"(data: [DONE] {"sessionId":"s"})"
                          "\n",
                          "data: more\n"}
        << int(End::Abort) << QStringList{"token:more", "done:sessionId=s"};
    // The bytes FF and FE never occur in UTF-8. Reading stops at that line, and "later" is not
    // delivered although it is well formed.
    QTest::newRow("malformed UTF-8 stops reading")
        << QByteArrayList{"data: ok\n", "data: bad \xFF\xFE\n", "data: later\n"} << int(End::Finish)
        << QStringList{"token:ok", "error:FormatException: malformed UTF-8 in the reply stream"};
    {
        // A peer that never ends its line is not streaming a reply: the line is capped.
        const QByteArray endless(1024 * 1024, 'x');
        // Five pieces of 1 MiB make one line of more than 5 MiB, past the 4 MiB cap. The token
        // before it is still delivered.
        QTest::newRow("a line past the cap fails the stream")
            << QByteArrayList{"data: ok\n", "data: " + endless, endless, endless, endless, endless, "\n"}
            << int(End::Finish)
            << QStringList{"token:ok",
                           "error:FormatException: a line of the reply stream is longer than 4 MiB"};
    }
    // C3 must be followed by a continuation byte, and 28 is none. The earlier record decides as it
    // does for a lost connection: done is reported, without an error and without "later".
    QTest::newRow("malformed UTF-8 after a record") << QByteArrayList{R"(data: [DONE] {"sessionId":"s"})"
                                                                      "\n",
                                                                      "data: \xC3\x28\n", "data: later\n"}
                                                    << int(End::Finish) << QStringList{"done:sessionId=s"};
}

void TstChatStream::streamFailure() {
    QFETCH(QByteArrayList, chunks);
    QFETCH(int, end);
    QFETCH(QStringList, expected);
    TestEnv env;
    const QStringList events = run(env, chunks, End(end));
    // Compared by pattern and not for equality, because the text after "SocketException: " can
    // differ between systems.
    QVERIFY2(StreamRecorder::matches(events, expected), qPrintable(events.join(QStringLiteral(" / "))));
}

// ---- the text of a chunk -----------------------------------------------------------------

void TstChatStream::chunkText_data() {
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<QStringList>("expected");

    // Reply and reasoning share one call. The kind is given per token, so their order survives
    // where two separate callbacks would lose it.
    QTest::newRow("a chunk's text comes in one call, in order")
        << QByteArrayList{"data: a\n\ndata: [THINKING] x\n\ndata: b\n\n"}
        << QStringList{"text:r:a | t:x | r:b"};
    // Text gathered so far is handed on before the status. Otherwise the status would overtake
    // "a", or "a" and "b" would end up in one call behind it.
    QTest::newRow("another event comes between the text before and after it")
        << QByteArrayList{"data: a\ndata: [STATUS] s\ndata: b\n"}
        << QStringList{"text:r:a", "status:s", "text:r:b"};
    // "a" goes out with the first chunk while the open line is held back. Its rest arrives with
    // the second chunk, where "bc" and "d" share one call.
    QTest::newRow("a token split across chunks comes whole with the later chunk's text")
        << QByteArrayList{"data: a\ndata: b", "c\ndata: d\n"} << QStringList{"text:r:a", "text:r:bc | r:d"};
    // The characters take two, three and four bytes, and the last is cut after its second byte.
    // The line waits for the next chunk, so no half character is handed on.
    QTest::newRow("characters of every length, one split across chunks")
        << QByteArrayList{"data: caf\xC3\xA9\ndata: \xE2\x82\xAC\xF0\x9F", "\x9A\x80!\n"}
        << QStringList{QStringLiteral("text:r:caf\u00e9"), QStringLiteral("text:r:\u20ac\U0001F680!")};
    QTest::newRow("a chunk that ends no line hands on nothing")
        << QByteArrayList{"data: a", "b"} << QStringList{};
    // The open line holds the six characters of "data: " on top of kMaxLineChars, so it passes the
    // cap and fails without waiting for a line break.
    QTest::newRow("the text before a line past the cap comes before the failure")
        << QByteArrayList{"data: a\ndata: " + QByteArray(ChatStreamReader::kMaxLineChars, 'x')}
        << QStringList{"text:r:a", "failed:a line of the reply stream is longer than 4 MiB"};
}

void TstChatStream::chunkText() {
    QFETCH(QByteArrayList, chunks);
    QFETCH(QStringList, expected);
    // No server is involved here: the reader sees the chunk borders just as the table gives them,
    // which a socket would not promise.
    QCOMPARE(readChunks(chunks), expected);
}

// However much one chunk brings, the reader hands it on in bounded parts, every token once.
void TstChatStream::largeChunkInParts() {
    // Three full parts and a rest of 5 tokens, so the reader has to make four calls. The rest
    // checks that the last, smaller part is not lost.
    constexpr qsizetype tokens = 3 * ChatStreamReader::kMaxTokensPerCall + 5;
    QByteArray chunk;
    for (qsizetype i = 0; i < tokens; ++i)
        chunk += "data: " + QByteArray::number(i) + "\n\n";
    qsizetype calls = 0;
    // Counts on across the calls. As each token is its own number, a lost, repeated or reordered
    // one fails the comparison in the callback.
    qsizetype next = 0;
    ChatStreamCallbacks callbacks;
    callbacks.onText = [&](const StreamText& text) {
        ++calls;
        QVERIFY(text.size() <= ChatStreamReader::kMaxTokensPerCall);
        for (qsizetype i = 0; i < text.size(); ++i)
            QCOMPARE(text.token(i).toString(), QString::number(next++));
    };
    ChatStreamReader reader(callbacks);
    QVERIFY(reader.feed(chunk));
    QCOMPARE(next, tokens);
    QCOMPARE(calls, 4);
}

// Broken chunk framing from the backend is a failed stream with its error text, never a
// reply that ends as a success.
void TstChatStream::brokenFraming_data() {
    QTest::addColumn<QByteArray>("raw");
    QTest::newRow("size not hex") << QByteArray("zz\r\ndata: late\n\r\n");
    // This is the largest signed 64-bit value. It can be read as a number, but adding even one to
    // it in that type would overflow.
    QTest::newRow("size that overflows") << QByteArray("7fffffffffffffff\r\ndata: late\n\r\n");
    // Three bytes are announced, so the chunk ends after "dat". More data follows where the
    // closing line break has to stand.
    QTest::newRow("chunk longer than its size") << QByteArray("3\r\ndata: late\n\r\n");
}

void TstChatStream::brokenFraming() {
    QFETCH(QByteArray, raw);
    TestEnv env;
    std::vector<Chunk> chunks = chunked({"data: one\n"});
    // These bytes bring their own chunk size line. They follow a well-formed chunk, so the failure
    // comes in mid-stream, after a token was already delivered.
    chunks.push_back({15, raw, true});
    env.standin().script("POST", QStringLiteral("/api/v1/chat/stream"),
                         StandinReply::stream(chunks, End::Finish));
    StreamRecorder recorder;
    await(recorder.send());
    // The wording of the error is left open. What counts is that an error closes the list and no
    // done follows it.
    QVERIFY2(StreamRecorder::matches(recorder.events, {"token:one", "error:*"}),
             qPrintable(recorder.events.join(QStringLiteral(" / "))));
}

// ---- the request -------------------------------------------------------------------------

void TstChatStream::requestBodyAndHeaders() {
    TestEnv env;
    auto& standin = env.standin();
    ClientContext context = sampleContext();
    ChatApi::StreamOptions options;
    options.attachments = std::vector<Json>{Json::parse(R"({"name":"a.png","b":1})")};
    options.contextRefs = std::vector<Json>{};
    options.projectId = QString();
    options.modelName = QStringLiteral("model-x");
    options.provider = QStringLiteral("prov");
    StreamRecorder recorder;
    await(recorder.send(context, QStringLiteral("Hi \u00e9"), QString(), options));

    // No reply is scripted, because this test looks at the sent request alone and does not compare
    // the events.
    const auto sent = standin.requestsTo("POST", QStringLiteral("/api/v1/chat/stream"));
    QCOMPARE(sent.size(), 1);
    // Empty session id is sent, empty lists and texts are left out, keys in order.
    QCOMPARE(QString::fromUtf8(sent[0].body),
             QStringLiteral(R"({"message":"Hi é","sessionId":"","clientContext":)") +
                 QString::fromUtf8(json::dump(context.toJson())) +
                 QStringLiteral(R"(,"agentName":"chat-agent","attachments":[{"name":"a.png","b":1}],)"
                                R"("modelName":"model-x","provider":"prov"})"));
    QStringList names;
    // Only these four headers are collected, in the order in which they were sent. Others that the
    // HTTP layer may add do not matter here.
    for (const auto& [name, value] : sent[0].headers)
        if (QByteArrayList{"Content-Type", "Authorization", "Accept", "Cache-Control"}.contains(name))
            names.append(QString::fromLatin1(name + ": " + value));
    QCOMPARE(names, (QStringList{"Content-Type: application/json", "Authorization: Bearer test-token",
                                 "Accept: text/event-stream", "Cache-Control: no-cache"}));
}

void TstChatStream::statusHandling_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("withContext");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QStringList>("expected");

    // The server does send "oops", but the part behind the bar is empty, because this status has a
    // fixed meaning and the body is not used.
    QTest::newRow("401 is token expired, body unread")
        << 401 << true << 1 << QStringList{"error:ApiException: Token expired (Status: 401)|"};
    QTest::newRow("400 without context fails")
        << 400 << false << 1 << QStringList{"error:ApiException: Stream failed (Status: 400)|oops"};
    // The first 400 leads to a second request without the context. That one has no context left to
    // drop, so its 400 is final and the count is 2.
    QTest::newRow("400 twice fails after one retry")
        << 400 << true << 2 << QStringList{"error:ApiException: Stream failed (Status: 400)|oops"};
    QTest::newRow("a redirect is not followed")
        << 302 << true << 1 << QStringList{"error:ApiException: Stream failed (Status: 302)|oops"};
    QTest::newRow("500 fails with the body")
        << 500 << true << 1 << QStringList{"error:ApiException: Stream failed (Status: 500)|oops"};
}

void TstChatStream::statusHandling() {
    QFETCH(int, status);
    QFETCH(bool, withContext);
    QFETCH(int, requests);
    QFETCH(QStringList, expected);
    TestEnv env;
    StandinReply reply = StandinReply::text(status, "oops");
    // The scripted reply offers a target in each row, so the 302 row is a real redirect. A client
    // that followed it would get the answer of /health and not report status 302 with "oops".
    reply.headers.append(qMakePair(QByteArray("Location"), QByteArray("/health")));
    env.standin().script("POST", QStringLiteral("/api/v1/chat/stream"), reply);
    StreamRecorder recorder;
    await(recorder.send(withContext ? std::optional<ClientContext>(sampleContext()) : std::nullopt));
    QCOMPARE(recorder.events, expected);
    QCOMPARE(env.standin().requestsTo("POST", QStringLiteral("/api/v1/chat/stream")).size(), requests);
}

void TstChatStream::retryWithoutContext() {
    TestEnv env;
    auto& standin = env.standin();
    // Two scripts for one route: the one added last is limited to a single use and answers the
    // first request with 400. After that this one, which has no limit, answers the retry with the
    // stream.
    standin.script("POST", QStringLiteral("/api/v1/chat/stream"),
                   StandinReply::stream(chunked({"data: second\n"}), End::Finish));
    standin.script("POST", QStringLiteral("/api/v1/chat/stream"),
                   StandinReply::json(400, R"({"error":"ctx"})"), 1);
    ChatApi::StreamOptions options;
    options.projectId = QStringLiteral("p1");
    StreamRecorder recorder;
    await(recorder.send(sampleContext(), QStringLiteral("m"), QStringLiteral("s1"), options));

    // The failed first attempt leaves no event. The request named session s1, yet done has an
    // empty id, so the default record does not take it from the request.
    QCOMPARE(recorder.events, (QStringList{"token:second", kDefaultDone}));
    const auto sent = standin.requestsTo("POST", QStringLiteral("/api/v1/chat/stream"));
    QCOMPARE(sent.size(), 2);
    Json first = json::parseObject(sent[0].body);
    QVERIFY(first.contains("clientContext"));
    first.erase("clientContext");
    // The retry has to equal the first body without clientContext, byte for byte. This holds
    // because dumping the parsed body again keeps the key order.
    QCOMPARE(QString::fromUtf8(sent[1].body), QString::fromUtf8(json::dump(first)));
    // The second body is shorter, so Content-Length has to differ. All other headers are compared
    // with their order, which shows that the retry changes the body and nothing else.
    auto withoutLength = [](QList<QPair<QByteArray, QByteArray>> headers) {
        headers.removeIf(
            [](const auto& h) { return h.first.compare("Content-Length", Qt::CaseInsensitive) == 0; });
        return headers;
    };
    QCOMPARE(withoutLength(sent[1].headers), withoutLength(sent[0].headers));
}

void TstChatStream::noConnection() {
    TestEnv env;
    Env::setOverride("KS_BASE_URL", closedLoopbackUrl());
    StreamRecorder recorder;
    // A context is sent, but the failure must not count as a reason to try again without it: one
    // error event is expected.
    await(recorder.send(sampleContext()));
    QVERIFY2(StreamRecorder::matches(recorder.events, {"error:SocketException: *"}),
             qPrintable(recorder.events.join(QStringLiteral(" / "))));
}

// ---- abort -------------------------------------------------------------------------------

void TstChatStream::abortRunningStream() {
    TestEnv env;
    auto& standin = env.standin();
    standin.store<ChatStreamStore>().holdAfterStart = true;
    DebugLog::startCapture();
    StreamRecorder recorder;
    // The task is kept and not awaited yet, since the stream has to be running while the test
    // aborts it. Awaiting it here would block on a reply that is held back.
    QCoro::Task<void> stream = recorder.send(std::nullopt, QStringLiteral("stop me"), QStringLiteral("s-9"));
    // The id that abortStream needs arrives in the stream itself, so the test has to wait for it
    // while the event loop runs. value(0) gives an empty text as long as the list is empty, where
    // an index would be out of range.
    QTRY_COMPARE(recorder.events.value(0), QStringLiteral("streamId:stream-1"));

    await(recorder.session.client<ChatApi>().abortStream(QStringLiteral("stream-1"),
                                                         QStringLiteral("test-token")));
    await(std::move(stream));
    // An abort is an ordinary end: the stream reports it and then closes with done. The id s-9 has
    // to come from a record in the stream, because the default one would be empty.
    QCOMPARE(recorder.events,
             (QStringList{"streamId:stream-1", "status:Thinking", "aborted", "done:sessionId=s-9"}));
    QVERIFY(
        DebugLog::captured().contains(QStringLiteral("[KsAiApis] abortStream streamId=stream-1 status=200")));
    DebugLog::stopCapture();
}

// Signing out ends the user's backend session: a reply still streaming stops at once and
// reports the end, and nothing more is sent in that session.
void TstChatStream::endingTheSessionStopsTheStream() {
    TestEnv env;
    auto& standin = env.standin();
    standin.store<ChatStreamStore>().holdAfterStart = true;
    StreamRecorder recorder;
    QCoro::Task<void> stream = recorder.send(std::nullopt, QStringLiteral("stop me"), QStringLiteral("s-9"));
    QTRY_COMPARE(recorder.events.value(0), QStringLiteral("streamId:stream-1"));
    // The test asks for no abort here. end() alone has to finish the held stream, or the await
    // below would never return.
    recorder.session.end();
    await(std::move(stream));
    QCOMPARE(recorder.events.last(), QStringLiteral("error:Exception: Not signed in."));
    // Counted after the end and before the second send, so any request that send() still made
    // would show as a difference.
    const qsizetype sent = standin.requests().size();
    recorder.events.clear();
    await(recorder.send());
    QCOMPARE(recorder.events, QStringList{QStringLiteral("error:Exception: Not signed in.")});
    QCOMPARE(standin.requests().size(), sent);
}

void TstChatStream::abortRequest() {
    TestEnv env;
    auto& standin = env.standin();
    DebugLog::startCapture();
    await(env.backend().client<ChatApi>().abortStream(QStringLiteral("a/b?c"), QStringLiteral("tok")));
    QCOMPARE(DebugLog::captured(), QStringList{"[KsAiApis] abortStream streamId=a/b?c status=404"});
    DebugLog::stopCapture();

    const HttpRequest* sent = standin.lastRequest();
    QVERIFY(sent);
    QCOMPARE(sent->method, QByteArray("POST"));
    // The id stays one path segment.
    QCOMPARE(sent->target, QByteArray("/api/v1/chat/stream/a%2Fb%3Fc/abort"));
    // This is the token passed to abortStream. The test sets none on the session, so an abort does
    // not depend on the session having one.
    QCOMPARE(sent->header("Authorization"), QByteArray("Bearer tok"));
    // The id in the path is all the server needs, so the request has no body and must not announce
    // a type for one.
    QVERIFY(!sent->hasHeader("Content-Type"));
    QVERIFY(sent->body.isEmpty());
}

void TstChatStream::abortFailureIsSwallowed() {
    TestEnv env;
    Env::setOverride("KS_BASE_URL", closedLoopbackUrl());
    DebugLog::startCapture();
    // Stopping a reply is best effort: with no server to reach, the await returns without
    // throwing. The failure leaves one log line and nothing else.
    await(env.backend().client<ChatApi>().abortStream(QStringLiteral("s"), QStringLiteral("tok")));
    const QStringList log = DebugLog::captured();
    DebugLog::stopCapture();
    QCOMPARE(log.size(), 1);
    QVERIFY2(log[0].startsWith(QStringLiteral("[KsAiApis] abortStream error: SocketException: ")),
             qPrintable(log[0]));
}

void TstChatStream::defaultReply() {
    TestEnv env;
    env.standin().store<ChatStreamStore>().tokenDelayMs = 0;
    StreamRecorder recorder;
    await(recorder.send(std::nullopt, QStringLiteral("two words")));
    // The reply comes word by word, and each word after the first keeps its leading space, so
    // joined together they read "You said: two words". This works because the reader removes just
    // one space after data:.
    QCOMPARE(
        recorder.events,
        (QStringList{"streamId:stream-1", "status:Thinking", "token:You", "token: said:", "token: two",
                     "token: words",
                     "done:sessionId=session-1,messageId=msg-stream-1,agentMessageId=agent-msg-stream-1"}));
}

KS_TEST_MAIN(TstChatStream)
} // namespace KS_TEST_UNIT

#include "tst_chat_stream.moc"
