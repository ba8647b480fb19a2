// The streamed client's reply head: its size cap holds however the head's bytes arrive.
#include "shared/http/http_stream_client.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {
// Answers the first request it reads with `pieces`, each written on its own, then closes.
struct ScriptedServer {
    // Listens on a port the system picks; url() reads it back, so tests need no fixed port.
    explicit ScriptedServer(QList<QByteArray> answer) : pieces(std::move(answer)) {
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            QTcpSocket* socket = server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                request += socket->readAll();
                // The request may come in over several reads, so it is gathered until its blank
                // line; `answered` keeps later bytes from starting a second answer.
                if (!request.contains("\r\n\r\n") || answered)
                    return;
                answered = true;
                for (const QByteArray& piece : std::as_const(pieces)) {
                    socket->write(piece);
                    // Pushes each piece towards the system at once, so the pieces do not simply
                    // pile up in the socket's own buffer and leave together.
                    socket->flush();
                }
                // Closes only after what is still waiting has been written.
                socket->disconnectFromHost();
            });
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/events").arg(server.serverPort())); }

    QTcpServer server;
    QList<QByteArray> pieces;
    QByteArray request;
    bool answered = false;
};
} // namespace

class TstHttpStreamClient : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A head of `size` bytes before its blank line, sent whole in one write or cut in pieces.
    void headCap_data() {
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<int>("pieces");
        QTest::addColumn<bool>("accepted");
        // Taken from the client, so the rows at the edge follow the cap if it changes.
        const qsizetype cap = HttpStreamClient::kMaxHeadBytes;
        QTest::newRow("at the cap, in one write") << cap << 1 << true;
        QTest::newRow("at the cap, in pieces") << cap << 7 << true;
        QTest::newRow("one byte over, in one write") << cap + 1 << 1 << false;
        QTest::newRow("70 KB, in one write") << qsizetype(70'000) << 1 << false;
        QTest::newRow("70 KB, in pieces") << qsizetype(70'000) << 9 << false;
        QTest::newRow("a small head") << qsizetype(100) << 1 << true;
    }
    void headCap() {
        QFETCH(qsizetype, size);
        QFETCH(int, pieces);
        QFETCH(bool, accepted);
        QByteArray head =
            "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: 4\r\nX-Fill: ";
        // Fills the last header up to the exact size: the fixed text is 77 bytes, so a head of 100
        // gets 23 fill bytes. A size below 77 would not work.
        head += QByteArray(size - head.size(), 'f');
        QCOMPARE(head.size(), size);
        const QByteArray answer = head + "\r\n\r\nbody";
        QList<QByteArray> split;
        // Rounded up so that no extra piece is left over: 70,000 bytes plus the 8 of blank line
        // and body, in 9 pieces, gives steps of 7,779 and a last piece of 7,776.
        const qsizetype step = answer.size() / pieces + 1;
        for (qsizetype at = 0; at < answer.size(); at += step)
            split.append(answer.mid(at, step));
        ScriptedServer server(split);

        HttpStreamClient client;
        QByteArray body;
        connect(&client, &HttpStreamClient::readyRead, this, [&] { body += client.readAll(); });
        client.get(server.url());
        // Waits for the end in both outcomes, since a refused head must finish the request too.
        QTRY_VERIFY_WITH_TIMEOUT(client.isFinished(), 20'000);
        if (accepted) {
            QVERIFY2(!client.hasError(), qPrintable(client.errorString()));
            QCOMPARE(client.status(), 200);
            QCOMPARE(body, QByteArray("body"));
        } else {
            QCOMPARE(client.errorString(), QStringLiteral("The reply's head is too large"));
            // The status line did say 200, but a refused head must leave neither a status nor any
            // body behind.
            QCOMPARE(client.status(), 0);
            QVERIFY(body.isEmpty());
        }
    }
};

KS_TEST_GUILESS_MAIN(TstHttpStreamClient)
} // namespace KS_TEST_UNIT

#include "tst_http_stream_client.moc"
