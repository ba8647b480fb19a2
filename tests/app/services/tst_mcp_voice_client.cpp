#include "fake_tool_server.h"
#include "services/mcp_sse_call.h"
#include "services/mcp_voice_client.h"
#include "shared/clock.h"
#include "shared/errors.h"
#include "support/closed_port.h"
#include "support/test_env.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>
#include <exception>
#include <memory>
#include <optional>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {

// The outcome of a call run in the background, for tests that move the clock meanwhile.
struct Outcome {
    bool done = false;
    std::optional<Json> result;
    QString error;
};

QCoro::Task<void> runInto(QCoro::Task<Json> call, std::shared_ptr<Outcome> out) {
    try {
        out->result = co_await std::move(call);
    } catch (const std::exception& e) {
        out->error = errorText(e);
    }
    out->done = true;
}

std::shared_ptr<Outcome> start(const QUrl& url, const QString& method = QStringLiteral("tools/list"),
                               McpSseCall::Limits limits = {}) {
    auto out = std::make_shared<Outcome>();
    limits.timeoutMessage = QStringLiteral("MCP \"") + method + QStringLiteral("\" timed out");
    runInto(McpSseCall::run(url, method, Json::object(), limits), out);
    return out;
}

// The result's "ok", or "error: " and the failure's text.
QString outcomeText(const Outcome& out) {
    if (!out.result)
        return QStringLiteral("error: ") + out.error;
    const Json ok = out.result->value("ok", Json());
    return ok.is_string() ? json::toQString(ok.get<std::string>()) : json::textForm(ok);
}

QByteArray message(const QByteArray& id, const QByteArray& rest) {
    return "event: message\ndata: {\"jsonrpc\":\"2.0\",\"id\":" + id + "," + rest + "}\n\n";
}

// `total` bytes of `unit` repeated, in pieces of 64 KiB.
QList<QByteArray> flood(const QByteArray& unit, qsizetype total) {
    const qsizetype per = 64 * 1024 / unit.size();
    const QByteArray piece = unit.repeated(per);
    return QList<QByteArray>(total / piece.size() + 1, piece);
}

// The speech server built on the reference SDK (tools/fake-speech-mcp), when node is here.
class SdkSpeechServer {
public:
    bool start() {
        const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
        const QString script = QStringLiteral(KS_SOURCE_ROOT "/tools/fake-speech-mcp/server.mjs");
        if (node.isEmpty() ||
            !QFile::exists(QStringLiteral(KS_SOURCE_ROOT "/web/node_modules/@modelcontextprotocol/sdk")))
            return false;
        m_process.start(node, {script, QStringLiteral("0")});
        if (!m_process.waitForReadyRead(15000))
            return false;
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("listening (\\d+)"))
                                              .match(QString::fromUtf8(m_process.readAll()));
        if (!m.hasMatch())
            return false;
        m_url = QStringLiteral("http://127.0.0.1:%1/sse").arg(m.captured(1));
        return true;
    }
    ~SdkSpeechServer() {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    QString url() const { return m_url; }

private:
    QProcess m_process;
    QString m_url;
};

} // namespace

class TestMcpVoiceClient : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { Clock::setInstance(nullptr); }

    // How the frames of a server arrive must not change what the call gives.
    void framing_data() {
        QTest::addColumn<QList<QByteArray>>("open");
        QTest::addColumn<QList<QByteArray>>("reply");
        QTest::addColumn<QString>("expected"); // the result's "ok", or "error: <text>"

        const QByteArray endpoint = "event: endpoint\ndata: {endpoint}\n\n";
        const QByteArray ok = message("{id}", "\"result\":{\"ok\":\"yes\"}");
        QTest::newRow("one frame per piece") << QList<QByteArray>{endpoint} << QList<QByteArray>{ok} << "yes";
        QTest::newRow("split between the two line feeds")
            << QList<QByteArray>{"event: endpoint\ndata: {endpoint}\n", "\n"}
            << QList<QByteArray>{ok.left(20), ok.mid(20, ok.size() - 21), "\n"} << "yes";
        QTest::newRow("endpoint and a comment in one piece")
            << QList<QByteArray>{": hello\n\n" + endpoint} << QList<QByteArray>{ok} << "yes";
        QTest::newRow("other id, then null result, then ours")
            << QList<QByteArray>{endpoint}
            << QList<QByteArray>{message("1", "\"result\":{\"ok\":\"other\"}"),
                                 message("{id}", "\"result\":null"), ok}
            << "yes";
        QTest::newRow("error without message")
            << QList<QByteArray>{endpoint} << QList<QByteArray>{message("{id}", "\"error\":{\"code\":-1}")}
            << "error: RPC error";
        QTest::newRow("error with message")
            << QList<QByteArray>{endpoint}
            << QList<QByteArray>{message("{id}", "\"error\":{\"code\":-1,\"message\":\"no such tool\"}")}
            << "error: no such tool";
        QTest::newRow("only the first data line counts")
            << QList<QByteArray>{endpoint}
            << QList<QByteArray>{"event: message\ndata: "
                                 "{\"jsonrpc\":\"2.0\",\"id\":{id},\"result\":{\"ok\":\"first\"}}\n"
                                 "data: {\"jsonrpc\":\"2.0\",\"id\":{id},\"result\":{\"ok\":\"second\"}}\n\n"}
            << "first";
        // Which frames answer the call is read from the top-level id alone, wherever it stands.
        QTest::newRow("the id after the result")
            << QList<QByteArray>{endpoint}
            << QList<QByteArray>{"event: message\ndata: {\"result\":{\"ok\":\"late id\"},\"id\":{id}}\n\n"}
            << "late id";
        QTest::newRow("our id written as a fraction")
            << QList<QByteArray>{endpoint}
            << QList<QByteArray>{"event: message\ndata: {\"id\":{id}.0,\"result\":{\"ok\":\"fraction\"}}\n\n"}
            << "fraction";
        QTest::newRow("our id only inside the result, or as text, then ours")
            << QList<QByteArray>{endpoint}
            << QList<QByteArray>{"event: message\ndata: {\"result\":{\"id\":{id},\"ok\":\"inner\"}}\n\n",
                                 message("\"{id}\"", "\"result\":{\"ok\":\"text\"}"),
                                 "event: message\ndata: [{\"id\":{id},\"result\":{\"ok\":\"array\"}}]\n\n",
                                 ok}
            << "yes";
        // A member named twice counts as its last occurrence, as in the decoded message.
        QTest::newRow("the id named twice, ours last")
            << QList<QByteArray>{endpoint}
            << QList<QByteArray>{"event: message\ndata: "
                                 "{\"id\":1,\"result\":{\"ok\":\"twice\"},\"id\":{id}}\n\n"}
            << "twice";
        QTest::newRow("broken JSON is skipped")
            << QList<QByteArray>{endpoint} << QList<QByteArray>{"event: message\ndata: {nope\n\n", ok}
            << "yes";
    }
    void framing() {
        QFETCH(QList<QByteArray>, open);
        QFETCH(QList<QByteArray>, reply);
        QFETCH(QString, expected);
        TestEnv env;
        tools::FakeToolServer server;
        server.openPieces = open;
        server.replyPieces = reply;
        QVERIFY(server.listen());
        auto out = start(server.sseUrl());
        QTRY_VERIFY_WITH_TIMEOUT(out->done, 10000);
        QCOMPARE(outcomeText(*out), expected);
        // One request, posted to the endpoint the stream named, with the body's fields in order.
        QCOMPARE(server.posts.size(), 1);
        const HttpRequest& post = server.posts.first();
        QCOMPARE(post.header("Content-Type"), QByteArray("application/json"));
        QVERIFY(post.body.startsWith("{\"jsonrpc\":\"2.0\",\"id\":"));
        QVERIFY(post.body.endsWith(",\"method\":\"tools/list\",\"params\":{}}"));
    }

    // Streams a hostile server may send: each ends in a clear error, or in the reply with one
    // request posted to the stream's own server, never in a hang, unbounded memory or a
    // request posted elsewhere. The caps are lowered to keep the rows small.
    void hostileStreams_data() {
        QTest::addColumn<QList<QByteArray>>("open");
        QTest::addColumn<QList<QByteArray>>("reply");
        QTest::addColumn<QString>("expected"); // the result's "ok", or "error: <text>"
        QTest::addColumn<int>("posts");
        QTest::addColumn<bool>("endlessAnswer"); // the server answers the request without end

        const qsizetype mib = 1024 * 1024;
        const QByteArray endpoint = "event: endpoint\ndata: {endpoint}\n\n";
        const QByteArray ok = message("{id}", "\"result\":{\"ok\":\"yes\"}");
        const QString frameCap = QStringLiteral("error: The tool server sent an event larger than 1 MiB");
        const QString streamCap =
            QStringLiteral("error: The tool server's event stream passed 3 MiB without a reply");
        QTest::newRow("a frame that never ends")
            << QList<QByteArray>{"event: endpoint\ndata: "} + flood("x", 2 * mib) << QList<QByteArray>{}
            << frameCap << 0 << false;
        QTest::newRow("a reply frame past the frame cap")
            << QList<QByteArray>{endpoint}
            << QList<QByteArray>{"event: message\ndata: \"" + QByteArray(mib + 10, 'a') + "\"\n\n", ok}
            << frameCap << 1 << false;
        // Another request's message of exactly `size` bytes, then ours.
        const auto sized = [&](qsizetype size) {
            const QByteArray head = "event: message\ndata: {\"id\":1,\"result\":{\"pad\":\"";
            const QByteArray tail = "\"}}";
            return QList<QByteArray>{head + QByteArray(size - head.size() - tail.size(), 'x') + tail + "\n\n",
                                     ok};
        };
        QTest::newRow("a message at the frame cap")
            << QList<QByteArray>{endpoint} << sized(mib) << "yes" << 1 << false;
        QTest::newRow("a message a byte past the frame cap")
            << QList<QByteArray>{endpoint} << sized(mib + 1) << frameCap << 1 << false;
        QTest::newRow("small frames past the stream cap")
            << QList<QByteArray>{endpoint} << flood(": keep-alive\n\n", 4 * mib) + QList<QByteArray>{ok}
            << streamCap << 1 << false;
        QTest::newRow("a burst of empty frames past the stream cap")
            << QList<QByteArray>{endpoint} << flood("\n\n", 4 * mib) + QList<QByteArray>{ok} << streamCap << 1
            << false;
        QTest::newRow("a burst of empty frames within the caps")
            << QList<QByteArray>{endpoint} << flood("\n\n", 2 * mib) + QList<QByteArray>{ok} << "yes" << 1
            << false;
        QTest::newRow("endpoint frames repeated") << QList<QByteArray>{endpoint + endpoint, endpoint}
                                                  << QList<QByteArray>{ok} << "yes" << 1 << false;
        const QString elsewhere = QStringLiteral("error: The tool server named a message endpoint on another "
                                                 "server (%1); the request was not sent");
        QTest::newRow("endpoint on another port")
            << QList<QByteArray>{"event: endpoint\ndata: http://127.0.0.1:{other}/message\n\n"}
            << QList<QByteArray>{ok} << elsewhere.arg(QStringLiteral("http://127.0.0.1:{other}")) << 0
            << false;
        QTest::newRow("endpoint on another host")
            << QList<QByteArray>{"event: endpoint\ndata: http://localhost:{port}/message?sessionId=1\n\n"}
            << QList<QByteArray>{ok} << elsewhere.arg(QStringLiteral("http://localhost:{port}")) << 0
            << false;
        QTest::newRow("endpoint on another scheme")
            << QList<QByteArray>{"event: endpoint\ndata: https://127.0.0.1:{port}/message?sessionId=1\n\n"}
            << QList<QByteArray>{ok} << elsewhere.arg(QStringLiteral("https://127.0.0.1:{port}")) << 0
            << false;
        QTest::newRow("endpoint without a scheme's server")
            << QList<QByteArray>{"event: endpoint\ndata: //127.0.0.1:{other}/message\n\n"}
            << QList<QByteArray>{ok} << elsewhere.arg(QStringLiteral("http://127.0.0.1:{other}")) << 0
            << false;
        QTest::newRow("a refused endpoint is not retried by a later one")
            << QList<QByteArray>{"event: endpoint\ndata: http://127.0.0.1:{other}/message\n\n" + endpoint}
            << QList<QByteArray>{ok} << elsewhere.arg(QStringLiteral("http://127.0.0.1:{other}")) << 0
            << false;
        QTest::newRow("an endpoint past its cap")
            << QList<QByteArray>{"event: endpoint\ndata: /message?pad=" + QByteArray(64 * 1024, 'p') + "\n\n"}
            << QList<QByteArray>{ok}
            << "error: The tool server named a message endpoint longer than 64 KiB; the request was not sent"
            << 0 << false;
        QTest::newRow("an endless answer to the request")
            << QList<QByteArray>{endpoint} << QList<QByteArray>{ok}
            << "error: SocketException: The reply passed its limit of 1048576 bytes" << 0 << true;
    }
    void hostileStreams() {
        QFETCH(QList<QByteArray>, open);
        QFETCH(QList<QByteArray>, reply);
        QFETCH(QString, expected);
        QFETCH(int, posts);
        QFETCH(bool, endlessAnswer);
        TestEnv env;
        tools::FakeToolServer server;
        if (endlessAnswer) {
            server.extraRoute = [](const HttpRequest& r, HttpResponder* out) {
                if (r.method != "POST")
                    return false;
                out->beginStream(202);
                for (int i = 0; i < 40; ++i)
                    out->write(QByteArray(64 * 1024, 'a'));
                return true;
            };
        }
        tools::FakeToolServer other; // where a foreign endpoint points
        QVERIFY(server.listen());
        QVERIFY(other.listen());
        const QByteArray port = QByteArray::number(server.port());
        const QByteArray otherPort = QByteArray::number(other.port());
        for (QByteArray& piece : open)
            piece.replace("{port}", port).replace("{other}", otherPort);
        expected.replace(QLatin1String("{port}"), QString::fromLatin1(port))
            .replace(QLatin1String("{other}"), QString::fromLatin1(otherPort));
        server.openPieces = open;
        server.replyPieces = reply;
        McpSseCall::Limits limits;
        limits.stream.maxFrameBytes = 1024 * 1024;
        limits.stream.maxStreamBytes = 3 * 1024 * 1024;
        auto out = start(server.sseUrl(), QStringLiteral("tools/list"), limits);
        QTRY_VERIFY_WITH_TIMEOUT(out->done, 20000);
        QCOMPARE(outcomeText(*out), expected);
        QCOMPARE(server.posts.size(), posts);
        QCOMPARE(other.posts.size(), 0);
    }

    // Messages long enough to be read on a worker: each is read as it would be in place, in
    // the order they came, and the stream's end counts only after them.
    void longMessages_data() {
        QTest::addColumn<QList<QByteArray>>("reply");
        QTest::addColumn<bool>("endAfterReply");
        QTest::addColumn<QString>("expected"); // the result's "ok", or "error: <text>"

        const QByteArray pad = QByteArray(2 * 1024 * 1024, 'x');
        const QByteArray list = "[" + QByteArray("0,").repeated(1024 * 1024) + "0]";
        const QByteArray ok = message("{id}", "\"result\":{\"ok\":\"yes\"}");
        const QByteArray otherAtEnd =
            "event: message\ndata: {\"result\":{\"ok\":\"other\",\"pad\":\"" + pad + "\"},\"id\":1}\n\n";
        const QByteArray ourList = message("{id}", "\"result\":" + list);
        const QByteArray ourLong = message("{id}", "\"result\":{\"ok\":\"long\",\"pad\":\"" + pad + "\"}");
        const QByteArray error = message("{id}", "\"error\":{\"message\":\"no such tool\"}");
        QTest::newRow("another id at the end of a long message, then ours")
            << QList<QByteArray>{otherAtEnd, ok} << false << "yes";
        QTest::newRow("the same in one piece") << QList<QByteArray>{otherAtEnd + ok} << false << "yes";
        QTest::newRow("our id with a long list for a result, then ours")
            << QList<QByteArray>{ourList, ok} << false << "yes";
        QTest::newRow("our long result, then another of ours")
            << QList<QByteArray>{ourLong, ok} << false << "long";
        QTest::newRow("long messages of no use, then our error")
            << QList<QByteArray>{otherAtEnd, ourList, error, ok} << false << "error: no such tool";
        QTest::newRow("our long error")
            << QList<QByteArray>{message("{id}", "\"error\":{\"data\":" + list + ",\"message\":\"long\"}")}
            << false << "error: long";
        QTest::newRow("our long result, then the end of the stream")
            << QList<QByteArray>{ourLong} << true << "long";
        QTest::newRow("a long message of no use, then the end of the stream")
            << QList<QByteArray>{ourList} << true << "error: SSE stream closed before response";
    }
    void longMessages() {
        QFETCH(QList<QByteArray>, reply);
        QFETCH(bool, endAfterReply);
        QFETCH(QString, expected);
        TestEnv env;
        tools::FakeToolServer server;
        server.replyPieces = reply;
        server.endAfterReply = endAfterReply;
        QVERIFY(server.listen());
        auto out = start(server.sseUrl());
        QTRY_VERIFY_WITH_TIMEOUT(out->done, 20000);
        QCOMPARE(outcomeText(*out), expected);
    }

    // A separator written with carriage returns is not one: the frame never completes.
    void crlfSeparatorIsNotRecognised() {
        TestEnv env;
        tools::FakeToolServer server;
        server.openPieces = QList<QByteArray>{"event: endpoint\r\ndata: {endpoint}\r\n\r\n"};
        server.endAfterOpen = true;
        QVERIFY(server.listen());
        auto out = start(server.sseUrl());
        QTRY_VERIFY_WITH_TIMEOUT(out->done, 10000);
        QCOMPARE(out->error, QStringLiteral("SSE stream closed before response"));
        QVERIFY(server.posts.isEmpty());
    }

    // A server that answers only on the stream leaves the request's connection open: the call
    // ends it, however the call itself ends.
    void callEndsItsRequest_data() {
        QTest::addColumn<QString>("ending");
        QTest::newRow("the reply") << "reply";
        QTest::newRow("an error reply") << "error";
        QTest::newRow("the time-out") << "time-out";
    }
    void callEndsItsRequest() {
        QFETCH(QString, ending);
        TestEnv env;
        VirtualClock* clock = nullptr;
        if (ending == QLatin1String("time-out")) {
            clock = new VirtualClock();
            Clock::setInstance(std::unique_ptr<Clock>(clock));
        }
        tools::FakeToolServer server;
        server.holdPosts = true;
        server.silent = clock != nullptr;
        if (ending == QLatin1String("error"))
            server.replyPieces =
                QList<QByteArray>{message("{id}", "\"error\":{\"message\":\"no such tool\"}")};
        QVERIFY(server.listen());
        auto out = start(server.sseUrl());
        QTRY_COMPARE_WITH_TIMEOUT(server.heldPosts.size(), 1, 10'000);
        if (clock)
            clock->advance(240'000);
        QTRY_VERIFY_WITH_TIMEOUT(out->done, 10'000);
        if (ending == QLatin1String("reply"))
            QVERIFY2(out->result, qPrintable(out->error));
        else if (ending == QLatin1String("error"))
            QCOMPARE(out->error, QStringLiteral("no such tool"));
        else
            QVERIFY2(out->error.endsWith(QStringLiteral("MCP \"tools/list\" timed out")),
                     qPrintable(out->error));
        const QPointer<HttpResponder> post = server.heldPosts.first();
        QTRY_VERIFY_WITH_TIMEOUT(!post || post->isDisconnected(), 10'000);
    }

    // A silent server's call times out on the clock, also while its stream is in the middle of
    // a long message. The call leaves nothing reading the stream: its connection is dropped, and
    // a message that answers the call after its end changes nothing.
    void silentServerTimesOutOnTheClock_data() {
        QTest::addColumn<QByteArray>("before"); // written on the stream before the time runs out
        QTest::addColumn<QByteArray>("after");  // and after
        const QByteArray longMessage =
            "event: message\ndata: {\"id\":{id},\"result\":{\"ok\":\"late\",\"pad\":\"" +
            QByteArray(8 * 1024 * 1024, 'x');
        QTest::newRow("nothing on the stream") << QByteArray() << QByteArray();
        QTest::newRow("a long message still coming") << longMessage << QByteArray();
        QTest::newRow("a long message that answers after the end") << longMessage << QByteArray("\"}}\n\n");
    }
    void silentServerTimesOutOnTheClock() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        // The clock goes into the services the environment brings, after it is made.
        TestEnv env;
        auto* clock = new VirtualClock();
        Clock::setInstance(std::unique_ptr<Clock>(clock));
        tools::FakeToolServer server;
        server.silent = true;
        QVERIFY(server.listen());
        auto out = start(server.sseUrl(), QStringLiteral("tools/call"));
        QTRY_COMPARE(server.posts.size(), 1);
        const QPointer<HttpResponder> stream = server.stream(1);
        QVERIFY(stream);
        const QByteArray id = json::dump(json::parse(server.posts.first().body).value("id", Json()));
        if (!before.isEmpty())
            stream->write(before.replace("{id}", id));
        clock->advance(239'000);
        QVERIFY(!out->done);
        clock->advance(1'000);
        QTRY_VERIFY(out->done);
        QVERIFY2(out->error.endsWith(QStringLiteral("MCP \"tools/call\" timed out")), qPrintable(out->error));
        if (!after.isEmpty() && stream)
            stream->write(after);
        QTRY_VERIFY_WITH_TIMEOUT(!stream || stream->isDisconnected(), 10'000);
        QVERIFY(!out->result);
    }

    void unreachableServerFails() {
        TestEnv env;
        auto out = start(QUrl(closedLoopbackUrl() + QStringLiteral("/sse")));
        QTRY_VERIFY_WITH_TIMEOUT(out->done, 10000);
        QVERIFY(out->error.startsWith(QStringLiteral("SocketException: ")));
    }

    void helpers() {
        QVERIFY(McpVoiceClient::looksLikeTtsTool(QStringLiteral("TEXT_TO_SPEECH")));
        QVERIFY(McpVoiceClient::looksLikeTtsTool(QStringLiteral("Speak")));
        QVERIFY(McpVoiceClient::looksLikeTtsTool(QStringLiteral("my_Tts_engine")));
        QVERIFY(!McpVoiceClient::looksLikeTtsTool(QStringLiteral("list_speakers")));
        QCOMPARE(McpVoiceClient::speakersIn(QStringLiteral("Voices\n  SPEAKERS: a , ,b,\nspeakers: c")),
                 QStringList({QStringLiteral("a"), QStringLiteral("b")}));
        QCOMPARE(McpVoiceClient::firstUrlIn(QStringLiteral("Saved: https://x.test/a.wav and more")),
                 QStringLiteral("https://x.test/a.wav"));
        // Without text content the JSON text is searched: quotes and braces run with the URL.
        const Json noText = Json{{"url", "http://h/a.wav"}};
        QCOMPARE(McpVoiceClient::firstUrlIn(McpVoiceClient::textOf(noText)),
                 QStringLiteral("http://h/a.wav\"}"));
        QCOMPARE(McpVoiceClient::lines(QStringLiteral(" a \n\n b\n")),
                 QStringList({QStringLiteral("a"), QStringLiteral("b")}));
    }

    // The whole playground road against the in-process speech server and, when node is
    // installed, against the server built on the reference SDK.
    void againstSpeechServers_data() {
        QTest::addColumn<bool>("sdk");
        QTest::newRow("in-process") << false;
        QTest::newRow("reference SDK") << true;
    }
    void againstSpeechServers() {
        QFETCH(bool, sdk);
        TestEnv env;
        tools::FakeToolServer local;
        SdkSpeechServer remote;
        QString url;
        if (sdk) {
            if (!remote.start())
                QSKIP("node or the tool-server SDK is not installed");
            url = remote.url();
        } else {
            local.makeSpeechServer();
            QVERIFY(local.listen());
            url = local.sseUrl().toString();
        }
        const McpVoiceClient client(url);
        QCOMPARE(await(client.listToolNames()),
                 QStringList({QStringLiteral("list_languages"), QStringLiteral("list_speakers"),
                              QStringLiteral("text_to_speech")}));
        QCOMPARE(await(client.detectTtsTool()), std::optional<QString>(QStringLiteral("text_to_speech")));
        const Json props = await(client.speakSchemaProps());
        QVERIFY(props.contains("speed"));
        QCOMPARE(props["speed"]["enum"], Json::array({"slow", "normal", "fast"}));
        QCOMPARE(await(client.listLanguages()).first(), QStringLiteral("English"));
        QCOMPARE(await(client.listSpeakers(QStringLiteral("French"))),
                 QStringList({QStringLiteral("Camille"), QStringLiteral("Louis")}));
        const QString audio = await(client.speak(QStringLiteral("text_to_speech"), QStringLiteral("Bonjour"),
                                                 QStringLiteral("French"), QStringLiteral("Camille"),
                                                 Json{{"speed", "slow"}, {"pitch", "  "}, {"x", nullptr}}));
        QVERIFY2(audio.startsWith(QStringLiteral("http://127.0.0.1:")) &&
                     audio.endsWith(QStringLiteral(".wav")),
                 qPrintable(audio));
        if (!sdk) {
            // Blank and null extras are left out; the speaker is sent.
            const Json sent = json::parse(local.posts.last().body)["params"]["arguments"];
            QCOMPARE(
                sent,
                (Json{
                    {"text", "Bonjour"}, {"language", "French"}, {"speaker", "Camille"}, {"speed", "slow"}}));
        }
        // A tool that is not there: the server's own message.
        bool failed = false;
        try {
            await(client.speak(QStringLiteral("nope"), QStringLiteral("a"), QStringLiteral("English"),
                               std::nullopt, Json::object()));
        } catch (const std::exception&) {
            failed = true;
        }
        QVERIFY(failed);
        // The list calls never fail: an unreachable server gives empty lists.
        const McpVoiceClient gone(QStringLiteral("http://127.0.0.1:1/sse"));
        QVERIFY(await(gone.listLanguages()).isEmpty());
        QVERIFY(await(gone.listSpeakers(QStringLiteral("English"))).isEmpty());
    }
};

KS_TEST_GUILESS_MAIN(TestMcpVoiceClient)
} // namespace KS_TEST_UNIT

#include "tst_mcp_voice_client.moc"
