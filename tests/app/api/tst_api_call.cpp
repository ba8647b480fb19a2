/*
 * Checks how the two ApiCall helpers turn failures into results, using one GET request wrapped
 * once in each. Through throwing, the failures reach the caller as an ApiException; through
 * bestEffort, a parse failure becomes an empty list and one log line. The header test calls the
 * session directly and sees the PlainException itself. Default timeout and log capture are set by
 * static calls, outside any TestEnv, so the tests that change them also reset them.
 */
#include "api/api_call.h"
#include "api/backend_session.h"
#include "config/env.h"
#include "shared/debug_log.h"
#include "support/test_env.h"

#include <QTest>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {
// A representative throwing operation: GET /api/v1/chat/probe, 200 expected, JSON object back.
// Written like the real operations: a plain function handing its lambda to the family
// helper. (GCC 12 frees a lambda twice when it is built inside a co_await expression.)
QCoro::Task<Json> probeThrowing(BackendSession& session) {
    // The lambda holds session by reference, so the session has to outlive the returned task.
    return ApiCall::throwing<Json>([&session]() -> QCoro::Task<Json> {
        const HttpReply reply =
            co_await session.sendJson("GET", session.uri(QStringLiteral("/api/v1/chat/probe")));
        // The reply goes along with the message, so the exception keeps its status and body: a 500
        // gives statusCode 500 and the JSON text.
        if (reply.status != 200)
            ApiCall::fail(QStringLiteral("Failed to probe (HTTP %1)").arg(reply.status), reply);
        co_return json::parseObject(reply.body);
    });
}

QCoro::Task<QStringList> probeBestEffort(BackendSession& session) {
    return ApiCall::bestEffort<QStringList>(
        QStringLiteral("[API] probe"), QStringList{}, [&session]() -> QCoro::Task<QStringList> {
            const HttpReply reply =
                co_await session.sendJson("GET", session.uri(QStringLiteral("/api/v1/chat/probe")));
            // Another status is a plain empty result, whereas a body that cannot be parsed throws
            // out of the lambda into the helper.
            if (reply.status != 200)
                co_return QStringList{};
            co_return json::textList(json::parseObject(reply.body), "items");
        });
}

// Awaits the task and hands back its ApiException. Success gives status -1, which differs from the
// 0 of network errors, so an unexpected success fails the row. Other exception types pass through.
ApiException catchApi(QCoro::Task<Json>&& task) {
    try {
        await(std::move(task));
    } catch (const ApiException& e) {
        return e;
    }
    return ApiException(QStringLiteral("no failure"), -1);
}
} // namespace

class TstApiCall : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void headerBuildFailures() {
        BackendSession session;
        try {
            await(session.headers());
            QFAIL("no token must fail");
        } catch (const PlainException& e) {
            QCOMPARE(e.toString(), QStringLiteral("Exception: Token not set"));
        }
        session.setTokenSource([]() -> QCoro::Task<QString> {
            throw PlainException(QStringLiteral("Not signed in."));
            // Never reached, but co_return makes the lambda a coroutine, so the throw is stored in
            // its task and surfaces when that is awaited.
            co_return QString();
        });
        try {
            await(session.headers());
            QFAIL("source failure must propagate");
        } catch (const PlainException& e) {
            QCOMPARE(e.message, QStringLiteral("Not signed in."));
        }
    }

    void throwingFamily_data() {
        // Picks the setup in throwingFamily. Only the bad status keeps its code and reply body;
        // the other rows expect status 0, even for the malformed body that came with a 200, and
        // the cause's text in body.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("bodyStart");
        QTest::newRow("bad status") << 0 << "Failed to probe (HTTP 500)" << 500 << "{\"error\":\"boom\"}";
        QTest::newRow("malformed body") << 1 << "Network error" << 0 << "FormatException: ";
        QTest::newRow("missing token") << 2 << "Network error" << 0 << "Exception: Token not set";
        QTest::newRow("no connection") << 3 << "Network error" << 0 << "SocketException: ";
        QTest::newRow("stalled reply") << 4 << "Network error" << 0 << "TimeoutException after ";
    }
    void throwingFamily() {
        QFETCH(int, kind);
        QFETCH(QString, message);
        QFETCH(int, status);
        QFETCH(QString, bodyStart);
        TestEnv env;
        BackendStandin& standin = env.standin();
        if (kind != 2)
            env.backend().setToken(QStringLiteral("tok"));
        switch (kind) {
        case 0:
            standin.script("GET", QStringLiteral("/api/v1/chat/probe"),
                           StandinReply::json(500, R"({"error":"boom"})"));
            break;
        case 1:
            standin.script("GET", QStringLiteral("/api/v1/chat/probe"), StandinReply::json(200, "not json"));
            break;
        case 3:
            standin.stop();
            break;
        case 4:
            HttpCall::setDefaultTimeoutForTests(300);
            standin.script("GET", QStringLiteral("/api/v1/chat/probe"), StandinReply::silent());
            break;
        default:
            break;
        }
        const ApiException e = catchApi(probeThrowing(env.backend()));
        // Reset before the first compare, because a failed QCOMPARE returns at once and would
        // leave the 300 in force for later tests.
        HttpCall::setDefaultTimeoutForTests(0);
        QCOMPARE(e.message, message);
        QCOMPARE(e.statusCode, status);
        QVERIFY2(e.body.startsWith(bodyStart), qPrintable(e.body));
        if (kind == 0)
            QCOMPARE(e.toString(), QStringLiteral("ApiException: Failed to probe (HTTP 500) (Status: 500)"));
    }

    void throwingFamilySendsTheHeaders() {
        TestEnv env;
        env.backend().setToken(QStringLiteral("tok"));
        env.standin().script("GET", QStringLiteral("/api/v1/chat/probe"),
                             StandinReply::json(200, R"({"b":1,"a":2})"));
        const Json got = await(probeThrowing(env.backend()));
        // The keys come back as b, a: parsing and dumping keep the reply's order and do not sort.
        QCOMPARE(json::dump(got), QByteArray(R"({"b":1,"a":2})"));
        const HttpRequest* req = env.standin().lastRequest();
        QVERIFY(req);
        QCOMPARE(req->header("Authorization"), QByteArray("Bearer tok"));
        QCOMPARE(req->header("Content-Type"), QByteArray("application/json"));
    }

    void bestEffortLogsAndReturnsEmpty() {
        TestEnv env;
        env.standin().script("GET", QStringLiteral("/api/v1/chat/probe"),
                             StandinReply::json(200, R"({"items":[1]})"));
        env.backend().setToken(QStringLiteral("tok"));
        DebugLog::startCapture();
        // The item 1 is a number, not text, so reading the list throws a FormatException;
        // bestEffort catches it, logs it under the probe's label and returns the empty list it was
        // given.
        QVERIFY(await(probeBestEffort(env.backend())).isEmpty());
        const QStringList lines = DebugLog::captured();
        DebugLog::stopCapture();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].startsWith(QStringLiteral("[API] probe error: FormatException: ")),
                 qPrintable(lines[0]));
        QVERIFY(!lines[0].contains(QStringLiteral("tok")));
    }
};

KS_TEST_MAIN(TstApiCall)
} // namespace KS_TEST_UNIT

#include "tst_api_call.moc"
