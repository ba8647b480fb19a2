// HTTPS requests made while the TLS roots are being put in place wait for them; plain HTTP
// (the local servers, a loopback backend) never does.
#include "shared/http/http_call.h"
#include "shared/http/http_stream_client.h"
#include "shared/http/trust_gate.h"

#include <QCoro/QCoroTask>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <exception>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {
// Runs a call in the background; `ended` is set once it returned or threw.
QCoro::Task<void> runCall(QCoro::Task<HttpReply> call, bool* ended) {
    try {
        co_await std::move(call);
    } catch (const std::exception&) {
    }
    *ended = true;
}

// A listener that drops every connection it takes: the request's attempt is what counts. The
// waits for what must happen are long: on a loaded machine a first request takes a while.
struct Listener {
    Listener() {
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            while (QTcpSocket* socket = server.nextPendingConnection())
                socket->close();
        });
    }
    QUrl url(const char* scheme) const {
        return QUrl(
            QStringLiteral("%1://127.0.0.1:%2/x").arg(QLatin1String(scheme)).arg(server.serverPort()));
    }
    QTcpServer server;
};
} // namespace

class TstTrustGate : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { TrustGate::open(); }

    void callsWaitOnlyForHttps_data() {
        QTest::addColumn<QByteArray>("scheme");
        QTest::addColumn<bool>("waits");
        QTest::newRow("https") << QByteArray("https") << true;
        QTest::newRow("http") << QByteArray("http") << false;
    }
    void callsWaitOnlyForHttps() {
        QFETCH(QByteArray, scheme);
        QFETCH(bool, waits);
        Listener listener;
        QSignalSpy connected(&listener.server, &QTcpServer::newConnection);
        QNetworkAccessManager nam;
        TrustGate::hold();
        QVERIFY(!TrustGate::isOpen());
        bool ended = false;
        auto call = runCall(HttpCall::send(&nam, "GET", listener.url(scheme.constData()), {}), &ended);
        if (waits) {
            // Nothing is sent while the roots are not in (a bounded look: nothing is to happen).
            QVERIFY(!connected.wait(300));
            QVERIFY(!ended);
            TrustGate::open();
        }
        // (A plain request that lost its connection is tried once more.)
        QTRY_VERIFY_WITH_TIMEOUT(!connected.isEmpty(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(ended, 20000);
    }

    void streamsWaitForHttps() {
        Listener listener;
        QSignalSpy connected(&listener.server, &QTcpServer::newConnection);
        TrustGate::hold();
        HttpStreamClient client;
        client.get(listener.url("https"));
        QVERIFY(!connected.wait(300));
        TrustGate::open();
        // (A dropped connection may be tried again before the count is looked at.)
        QTRY_VERIFY_WITH_TIMEOUT(!connected.isEmpty(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(client.isFinished(), 20000);
        QVERIFY(client.hasError());
    }

    // A stream aborted while it waits never connects.
    void abortedStreamStaysClosed() {
        Listener listener;
        QSignalSpy connected(&listener.server, &QTcpServer::newConnection);
        TrustGate::hold();
        HttpStreamClient client;
        client.get(listener.url("https"));
        client.abort();
        TrustGate::open();
        QVERIFY(!connected.wait(300));
    }
};

KS_TEST_GUILESS_MAIN(TstTrustGate)
} // namespace KS_TEST_UNIT

#include "tst_trust_gate.moc"
