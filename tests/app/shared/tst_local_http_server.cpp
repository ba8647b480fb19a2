#include "shared/clock.h"
#include "shared/http/chunked_decoder.h"
#include "shared/http/http_body_stream.h"
#include "shared/http/local_http_server.h"

#include <QBuffer>
#include <QPointer>
#include <QTcpSocket>
#include <QTest>
#include <arpa/inet.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {
// A server that answers every request with the size of the body it received.
struct EchoSizeServer {
    LocalHttpServer server;
    int requests = 0;

    explicit EchoSizeServer(const LocalHttpServer::Limits& limits = {}) {
        server.setLimits(limits);
        server.setHandler([this](const HttpRequest& request, HttpResponder* responder) {
            ++requests;
            responder->respondText(200, QString::number(request.body.size()));
        });
        server.listen(QHostAddress::LocalHost);
    }
};

std::unique_ptr<QTcpSocket> connectTo(quint16 port) {
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress::LocalHost, port);
    return socket;
}

bool isOpen(const QTcpSocket& socket) {
    return socket.state() == QAbstractSocket::ConnectedState;
}

// Sends raw bytes and returns everything the server answered before it closed.
QByteArray exchange(quint16 port, const QByteArray& bytes) {
    auto socket = connectTo(port);
    if (!socket->waitForConnected(5000))
        return "no connection";
    QByteArray answer;
    QObject::connect(socket.get(), &QTcpSocket::readyRead, [&] { answer += socket->readAll(); });
    socket->write(bytes);
    // Wait on the state, not a pause: the server closes after it answered.
    for (int i = 0; i < 500 && socket->state() != QAbstractSocket::UnconnectedState; ++i)
        QTest::qWait(10);
    answer += socket->readAll();
    return answer;
}

int statusOf(const QByteArray& answer) {
    return answer.mid(9, 3).toInt();
}

QByteArray post(const QByteArray& headers, const QByteArray& body) {
    return "POST /x HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n" + body;
}

QByteArray inChunks(const QByteArray& body, qsizetype size) {
    QByteArray out;
    for (qsizetype at = 0; at < body.size(); at += size) {
        const QByteArray piece = body.mid(at, size);
        out += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    }
    return out + "0\r\n\r\n";
}
} // namespace

class TstLocalHttpServer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void requestBodies_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body"); // the answer's body when 200
        const QByteArray big(100 * 1024, 'x');
        QTest::newRow("length") << post("Content-Length: 5\r\n", "hello") << 200 << QByteArray("5");
        QTest::newRow("chunked, one-byte chunks")
            << post("Transfer-Encoding: chunked\r\n", inChunks(QByteArray(20000, 'y'), 1)) << 200
            << QByteArray("20000");
        QTest::newRow("chunked with extension and trailer")
            << post("Transfer-Encoding: chunked\r\n", "3;name=v\r\nabc\r\n0\r\nX-Sum: 1\r\n\r\n") << 200
            << QByteArray("3");
        // The local servers take small JSON: the default cap is far below what a peer can send.
        QTest::newRow("length above the default cap")
            << post("Content-Length: " + QByteArray::number(big.size()) + "\r\n", big) << 413 << QByteArray();
        QTest::newRow("chunked above the default cap")
            << post("Transfer-Encoding: chunked\r\n", inChunks(big, 4096)) << 413 << QByteArray();
        QTest::newRow("chunk size that overflows")
            << post("Transfer-Encoding: chunked\r\n", "7fffffffffffffff\r\nabc\r\n0\r\n\r\n") << 413
            << QByteArray();
        QTest::newRow("chunk size of twenty digits")
            << post("Transfer-Encoding: chunked\r\n", "00000000000000000001\r\na\r\n0\r\n\r\n") << 200
            << QByteArray("1");
        QTest::newRow("chunk size not hex")
            << post("Transfer-Encoding: chunked\r\n", "zz\r\nabc\r\n0\r\n\r\n") << 400 << QByteArray();
        QTest::newRow("chunk without its line end")
            << post("Transfer-Encoding: chunked\r\n", "3\r\nabcXY0\r\n\r\n") << 400 << QByteArray();
        QTest::newRow("negative length") << post("Content-Length: -1\r\n", "") << 400 << QByteArray();
        QTest::newRow("length that overflows")
            << post("Content-Length: 99999999999999999999999\r\n", "") << 413 << QByteArray();
    }
    void requestBodies() {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        EchoSizeServer echo;
        const QByteArray answer = exchange(echo.server.port(), request);
        QCOMPARE(statusOf(answer), status);
        if (status == 200)
            QVERIFY2(answer.endsWith("\r\n\r\n" + body), answer.constData());
        QTRY_COMPARE(echo.server.openConnectionCount(), 0);
        QCOMPARE(echo.server.bufferedBytes(), 0);
    }

    // Fed in pieces of every size, the decoder gives the same body; a piece boundary may
    // fall anywhere, inside a size line, a CRLF or the data.
    void chunkedDecoderPieces() {
        QByteArray body;
        for (int i = 0; i < 3000; ++i)
            body += char('a' + i % 26);
        const QByteArray wire = inChunks(body, 7) + "tail";
        for (qsizetype piece : {1, 2, 3, 5, 64, 100000}) {
            ChunkedDecoder decoder(1 << 20);
            QByteArray out;
            ChunkedDecoder::Result result = ChunkedDecoder::Result::NeedMore;
            for (qsizetype at = 0; at < wire.size() && result == ChunkedDecoder::Result::NeedMore;
                 at += piece)
                result =
                    decoder.feed(QByteArrayView(wire).sliced(at, std::min(piece, wire.size() - at)), &out);
            QCOMPARE(result, ChunkedDecoder::Result::Done);
            QCOMPARE(out, body);
        }
    }

    void silentConnectionsAreClosed() {
        LocalHttpServer::Limits limits;
        limits.headTimeoutMs = 100;
        limits.bodyIdleTimeoutMs = 100;
        EchoSizeServer echo(limits);
        auto silent = connectTo(echo.server.port());
        auto halfHead = connectTo(echo.server.port());
        auto stalledBody = connectTo(echo.server.port());
        QVERIFY(halfHead->waitForConnected(5000));
        QVERIFY(stalledBody->waitForConnected(5000));
        halfHead->write("GET / HTTP/1.1\r\nHost: x\r\n");
        stalledBody->write(post("Content-Length: 10\r\n", "abc"));
        QTRY_VERIFY(!isOpen(*silent) && !isOpen(*halfHead) && !isOpen(*stalledBody));
        QTRY_COMPARE(echo.server.openConnectionCount(), 0);
        QCOMPARE(echo.requests, 0);
        QCOMPARE(echo.server.bufferedBytes(), 0);
    }

    // When every place is taken, the connection that has waited longest for a whole request
    // gives its place to the new one, so idle peers cannot keep a real caller out; connections
    // whose request is being answered keep theirs, and beyond them a new one is refused at once.
    void connectionsAreCapped() {
        LocalHttpServer::Limits limits;
        limits.maxConnections = 4;
        LocalHttpServer server;
        server.setLimits(limits);
        QList<HttpResponder*> held;
        server.setHandler([&](const HttpRequest& request, HttpResponder* responder) {
            if (request.rawPath == "/hold")
                held.append(responder);
            else
                responder->respondText(200, QStringLiteral("ok"));
        });
        QVERIFY(server.listen(QHostAddress::LocalHost));

        std::vector<std::unique_ptr<QTcpSocket>> idle;
        for (int i = 0; i < limits.maxConnections; ++i) {
            idle.push_back(connectTo(server.port()));
            QTRY_COMPARE(server.openConnectionCount(), i + 1);
        }
        QCOMPARE(statusOf(exchange(server.port(), post("Content-Length: 2\r\n", "ok"))), 200);
        QTRY_VERIFY(!isOpen(*idle[0]));
        for (size_t i = 1; i < idle.size(); ++i)
            QVERIFY(isOpen(*idle[i]));
        QVERIFY(server.openConnectionCount() <= limits.maxConnections);
        idle.clear();
        QTRY_COMPARE(server.openConnectionCount(), 0);

        std::vector<std::unique_ptr<QTcpSocket>> busy;
        for (int i = 0; i < limits.maxConnections; ++i) {
            busy.push_back(connectTo(server.port()));
            QVERIFY(busy.back()->waitForConnected(5000));
            busy.back()->write("GET /hold HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        }
        QTRY_COMPARE(held.size(), limits.maxConnections);
        auto extra = connectTo(server.port());
        QTRY_COMPARE(extra->state(), QAbstractSocket::UnconnectedState);
        for (const auto& socket : busy)
            QVERIFY(isOpen(*socket));
        for (HttpResponder* responder : std::as_const(held))
            responder->respondText(200, QStringLiteral("late"));
        QTRY_COMPARE(server.openConnectionCount(), 0);
        QCOMPARE(statusOf(exchange(server.port(), post("Content-Length: 2\r\n", "ok"))), 200);
    }

    // Connections past the caps are cut or refused as fast as they come, and at a cost that does
    // not grow with how many came: no connection is the child of an object that others share,
    // whose list of children each deletion would search and close up. Checked while the flood
    // is under way and after it, for both kinds of server.
    void connectionsHaveNoSharedParent_data() {
        QTest::addColumn<bool>("queues");
        QTest::addColumn<int>("count");
        QTest::newRow("refused at once, 100") << false << 100;
        QTest::newRow("refused at once, 400") << false << 400;
        QTest::newRow("waiting and answered 503, 100") << true << 100;
        QTest::newRow("waiting and answered 503, 400") << true << 400;
    }
    void connectionsHaveNoSharedParent() {
        QFETCH(bool, queues);
        QFETCH(int, count);
        LocalHttpServer::Limits limits;
        limits.maxConnections = 4;
        if (queues) {
            limits.maxQueuedConnections = 8;
            limits.maxQueuedPerPeer = 8;
        }
        EchoSizeServer echo(limits);
        const auto sharedParents = [&] {
            QList<QTcpSocket*> children = echo.server.findChildren<QTcpSocket*>();
            return children.size();
        };
        std::vector<std::unique_ptr<QTcpSocket>> clients;
        int closed = 0;
        for (int i = 0; i < count; ++i) {
            auto socket = connectTo(echo.server.port());
            QTcpSocket* s = socket.get();
            // Half a head: the connection is taken at once and held, waiting for the rest.
            connect(s, &QTcpSocket::connected, this, [s] { s->write("GET / HTTP/1.1\r\n"); });
            connect(s, &QTcpSocket::disconnected, this, [&closed] { ++closed; });
            clients.push_back(std::move(socket));
            if (i == count / 2) {
                QTRY_VERIFY(closed > 0);
                QCOMPARE(sharedParents(), 0);
            }
        }
        const int held = queues ? limits.maxQueuedConnections : limits.maxConnections;
        QTRY_COMPARE_WITH_TIMEOUT(closed, count - held, 30'000);
        QCOMPARE(echo.server.queuedConnectionCount(), held);
        QCOMPARE(sharedParents(), 0);
        clients.clear();
        QTRY_COMPARE(echo.server.openConnectionCount(), 0);
    }

    // A body gathered whole must arrive within its deadline, as a head must: a byte now and then,
    // each before the time between reads runs out, does not keep the connection past it.
    void tricklingBodyHasADeadline_data() {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("piece");
        QTest::newRow("length") << QByteArray("Content-Length: 65536\r\n") << QByteArray("a");
        QTest::newRow("chunked") << QByteArray("Transfer-Encoding: chunked\r\n") << QByteArray("1\r\na\r\n");
    }
    void tricklingBodyHasADeadline() {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, piece);
        VirtualClock clock;
        LocalHttpServer::Limits limits;
        limits.bodyIdleTimeoutMs = 5'000;
        limits.bodyTimeoutMs = 12'000;
        EchoSizeServer echo(limits);
        echo.server.setClock(&clock);
        auto client = connectTo(echo.server.port());
        QVERIFY(client->waitForConnected(5000));
        client->write("POST / HTTP/1.1\r\nHost: x\r\n" + head + "\r\n" + piece);
        QTRY_VERIFY(echo.server.bufferedBytes() > 0);
        qint64 elapsed = 0;
        for (int i = 0; i < 2; ++i) {
            clock.advance(4'000);
            elapsed += 4'000;
            QVERIFY(isOpen(*client));
            const qint64 before = echo.server.bufferedBytes();
            client->write(piece);
            QTRY_VERIFY(echo.server.bufferedBytes() > before);
        }
        clock.advance(limits.bodyTimeoutMs - elapsed - 1);
        QVERIFY(isOpen(*client));
        clock.advance(1);
        QTRY_COMPARE(client->state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(echo.requests, 0);
        QTRY_COMPARE(echo.server.openConnectionCount(), 0);
        QCOMPARE(echo.server.bufferedBytes(), 0);
    }

    // A peer that asks and then never reads its answer does not keep its place: once the
    // answer has waited unread past the write deadline, the connection is cut, whether the
    // answer was given whole or streamed.
    void unreadAnswersAreCut_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("whole answer") << QByteArray("/whole");
        QTest::newRow("streamed answer") << QByteArray("/stream");
    }
    void unreadAnswersAreCut() {
        QFETCH(QByteArray, path);
        LocalHttpServer::Limits limits;
        limits.writeIdleTimeoutMs = 300;
        LocalHttpServer server;
        server.setLimits(limits);
        // More than the kernel buffers of both ends hold, so most of it waits on our side.
        const QByteArray big(32 * 1024 * 1024, 'x');
        int asked = 0;
        server.setHandler([&](const HttpRequest& request, HttpResponder* responder) {
            ++asked;
            if (request.rawPath == "/whole") {
                responder->respond(200, big);
            } else {
                responder->beginStream(200);
                responder->write(big);
                responder->end();
            }
        });
        QVERIFY(server.listen(QHostAddress::LocalHost));
        // A plain socket that sends its request and then reads nothing.
        const int peer = ::socket(AF_INET, SOCK_STREAM, 0);
        QVERIFY(peer >= 0);
        const int small = 4096;
        ::setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(server.port());
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QVERIFY(::connect(peer, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0);
        const QByteArray ask = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        QCOMPARE(::write(peer, ask.constData(), size_t(ask.size())), ssize_t(ask.size()));
        QTRY_COMPARE(asked, 1);
        QTRY_COMPARE_WITH_TIMEOUT(server.openConnectionCount(), 0, 10000);
        ::close(peer);
    }

    // Unfinished bodies on many connections share one budget: the connection that would
    // pass it is refused, the others go on.
    void bufferedBytesAreCapped() {
        LocalHttpServer::Limits limits;
        limits.maxBodyBytes = 2 * 1024 * 1024;
        limits.maxBufferedBytes = 1536 * 1024;
        EchoSizeServer echo(limits);
        const QByteArray part(600 * 1024, 'z');
        const QByteArray second(1024 * 1024, 'w');
        auto first = connectTo(echo.server.port());
        QVERIFY(first->waitForConnected(5000));
        first->write(post("Content-Length: " + QByteArray::number(2 * part.size()) + "\r\n", part));
        QTRY_VERIFY(echo.server.bufferedBytes() >= part.size());
        const QByteArray answer =
            exchange(echo.server.port(),
                     post("Content-Length: " + QByteArray::number(second.size()) + "\r\n", second));
        QCOMPARE(statusOf(answer), 503);
        QVERIFY(echo.server.bufferedBytes() <= limits.maxBufferedBytes);
        QByteArray firstAnswer;
        connect(first.get(), &QTcpSocket::readyRead, [&] { firstAnswer += first->readAll(); });
        first->write(part);
        QTRY_VERIFY(firstAnswer.endsWith("\r\n\r\n" + QByteArray::number(2 * part.size())));
    }

    // A streamed body reaches its reader whole and in order, however it is framed, and the
    // server takes from the peer only while the reader keeps up: a reader that stops holds
    // about one read past the mark, the rest waits in the peer's buffers.
    void streamedBodyFollowsItsReader_data() {
        QTest::addColumn<bool>("chunked");
        QTest::newRow("length") << false;
        QTest::newRow("chunked") << true;
    }
    void streamedBodyFollowsItsReader() {
        QFETCH(bool, chunked);
        LocalHttpServer server;
        server.setBodyStreamPolicy([](const HttpRequest& head) -> qint64 {
            return head.rawPath == "/stream" ? qint64(64) << 20 : 0;
        });
        QPointer<HttpBodyStream> body;
        QPointer<HttpResponder> responder;
        server.setHandler([&](const HttpRequest& request, HttpResponder* r) {
            body = request.bodyStream;
            responder = r;
        });
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QByteArray payload(6 * 1024 * 1024, Qt::Uninitialized);
        for (qsizetype i = 0; i < payload.size(); ++i)
            payload[i] = char(i * 7 + i / 4096);
        auto client = connectTo(server.port());
        QVERIFY(client->waitForConnected(5000));
        QByteArray answer;
        connect(client.get(), &QTcpSocket::readyRead, this, [&] { answer += client->readAll(); });
        const QByteArray head = chunked ? QByteArray("Transfer-Encoding: chunked\r\n")
                                        : "Content-Length: " + QByteArray::number(payload.size()) + "\r\n";
        client->write("POST /stream HTTP/1.1\r\nHost: 127.0.0.1\r\n" + head + "\r\n" +
                      (chunked ? inChunks(payload, 100'000) : payload));

        QTRY_VERIFY(body && body->bytesAvailable() >= HttpBodyStream::kHighWater);
        QVERIFY(body->bytesAvailable() < HttpBodyStream::kHighWater + 512 * 1024);
        QVERIFY(body->bytesReceived() < payload.size() / 2);
        QVERIFY(!body->isComplete());
        QByteArray got = body->readAll();
        connect(body, &HttpBodyStream::readyRead, this, [&] { got += body->readAll(); });
        QTRY_VERIFY(body->isComplete());
        got += body->readAll();
        QVERIFY(got == payload);
        responder->respondText(200, QStringLiteral("stored"));
        QTRY_VERIFY(answer.endsWith("\r\n\r\nstored"));
        QTRY_COMPARE(server.openConnectionCount(), 0);
    }

    // An answer given before the body arrived still reaches the peer (the rest of the body is
    // read and dropped for a moment instead of resetting the connection); a peer that leaves
    // in the middle of a body is reported to the reader.
    void streamedBodyEndings() {
        LocalHttpServer server;
        server.setBodyStreamPolicy([](const HttpRequest&) -> qint64 { return qint64(1) << 30; });
        QStringList failures;
        server.setHandler([&](const HttpRequest& request, HttpResponder* responder) {
            connect(request.bodyStream, &HttpBodyStream::failed, this,
                    [&](const QString& error) { failures.append(error); });
            if (request.rawPath == "/refuse")
                responder->respondText(403, QStringLiteral("Forbidden"));
        });
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const QByteArray big(4 * 1024 * 1024, 'r');
        const QByteArray refused =
            exchange(server.port(), "POST /refuse HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                                        QByteArray::number(big.size()) + "\r\n\r\n" + big);
        QCOMPARE(statusOf(refused), 403);
        QVERIFY(refused.endsWith("Forbidden"));

        auto leaving = connectTo(server.port());
        QVERIFY(leaving->waitForConnected(5000));
        leaving->write("POST /keep HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\npart of it");
        QTRY_COMPARE(server.openConnectionCount(), 1);
        QTRY_COMPARE(failures.size(), 1); // the refused body, which nobody reads any more
        leaving->abort();
        QTRY_COMPARE(failures.size(), 2);
        QTRY_COMPARE(server.openConnectionCount(), 0);
    }

    // A body sent from a source goes out whole; a source that ends early cuts the connection
    // so that the peer sees a short body, never a complete-looking wrong one.
    void sentBodies_data() {
        QTest::addColumn<qint64>("announced");
        QTest::addColumn<bool>("whole");
        QTest::newRow("whole") << qint64(3 * 1024 * 1024 + 17) << true;
        QTest::newRow("source shorter than announced") << qint64(3 * 1024 * 1024 + 18) << false;
    }
    void sentBodies() {
        QFETCH(qint64, announced);
        QFETCH(bool, whole);
        QByteArray data(3 * 1024 * 1024 + 17, Qt::Uninitialized);
        for (qsizetype i = 0; i < data.size(); ++i)
            data[i] = char(i % 251);
        LocalHttpServer server;
        server.setHandler([&](const HttpRequest&, HttpResponder* responder) {
            auto source = std::make_unique<QBuffer>();
            source->setData(data);
            source->open(QIODevice::ReadOnly);
            responder->sendBody(200, {{"Content-Type", "application/octet-stream"}}, std::move(source),
                                announced);
        });
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const QByteArray answer = exchange(server.port(), "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
        QCOMPARE(statusOf(answer), 200);
        QVERIFY(answer.contains("Content-Length: " + QByteArray::number(announced) + "\r\n"));
        const QByteArray received = answer.mid(answer.indexOf("\r\n\r\n") + 4);
        QCOMPARE(received.size(), data.size());
        QVERIFY(received == data);
        QCOMPARE(received.size() == announced, whole);
        QTRY_COMPARE(server.openConnectionCount(), 0);
    }
};

KS_TEST_MAIN(TstLocalHttpServer)
} // namespace KS_TEST_UNIT

#include "tst_local_http_server.moc"
