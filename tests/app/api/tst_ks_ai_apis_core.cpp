#include "api/ks_ai_apis.h"
#include "config/env.h"
#include "shared/debug_log.h"
#include "support/test_env.h"

#include <QTest>

using namespace ks;

namespace {
// A representative throwing operation: GET /api/v1/chat/probe, 200 expected, JSON object back.
// Written like the real operations: a plain function handing its lambda to the family
// helper. (GCC 12 frees a lambda twice when it is built inside a co_await expression.)
QCoro::Task<Json> probeThrowing() {
    return KsAiApis::_throwing<Json>([]() -> QCoro::Task<Json> {
        const HttpReply reply =
            co_await KsAiApis::_sendJson("GET", KsAiApis::_buildUri(QStringLiteral("/probe")));
        // `_fail` has to leave by throwing: the 500 reply below carries a valid JSON object, which
        // would otherwise be parsed and returned as a result.
        if (reply.status != 200)
            KsAiApis::_fail(QStringLiteral("Failed to probe (HTTP %1)").arg(reply.status), reply);
        co_return json::parseObject(reply.body);
    });
}

QCoro::Task<QStringList> probeBestEffort() {
    return KsAiApis::_bestEffort<QStringList>(
        QStringLiteral("[API] probe"), QStringList{}, []() -> QCoro::Task<QStringList> {
            const HttpReply reply =
                co_await KsAiApis::_sendJson("GET", KsAiApis::_buildUri(QStringLiteral("/probe")));
            if (reply.status != 200)
                co_return QStringList{};
            // With the body {"items":[1]} the number is no text, so this read throws and the
            // helper logs it and hands back the empty list.
            co_return json::textList(json::parseObject(reply.body), "items");
        });
}

ApiException catchApi(QCoro::Task<Json>&& task) {
    try {
        await(std::move(task));
    } catch (const ApiException& e) {
        return e;
    }
    // Status -1 matches no table row (they expect 500 or 0), so an operation that wrongly succeeds
    // fails the compare.
    return ApiException(QStringLiteral("no failure"), -1);
}
} // namespace

class TstKsAiApisCore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tokenReadyQueueRunsOnceInOrder() {
        TestEnv env;
        QStringList ran;
        KsAiApis::onceTokenReady([&] {
            ran << QStringLiteral("a");
            // Registered while the queue runs: a token exists, so it runs at once.
            KsAiApis::onceTokenReady([&] { ran << QStringLiteral("nested"); });
        });
        KsAiApis::onceTokenReady([&] { ran << QStringLiteral("b"); });
        QVERIFY(ran.isEmpty());
        KsAiApis::setToken(QStringLiteral("t1"));
        // "nested" comes before "b" because it runs inside the first callback, not at the end of
        // the queue.
        QCOMPARE(ran, (QStringList{QStringLiteral("a"), QStringLiteral("nested"), QStringLiteral("b")}));
        // Replacing the token must not run the callbacks again: the list stays at three entries.
        KsAiApis::setToken(QStringLiteral("t2"));
        QCOMPARE(ran.size(), 3);
        QCOMPARE(*KsAiApis::token(), QStringLiteral("t2"));
        KsAiApis::onceTokenReady([&] { ran << QStringLiteral("late"); });
        QCOMPARE(ran.last(), QStringLiteral("late"));
    }

    void headerBuildAsksTheProvider() {
        TestEnv env;
        int ready = 0;
        KsAiApis::onceTokenReady([&] { ++ready; });
        KsAiApis::setTokenProvider([]() -> QCoro::Task<QString> { co_return QStringLiteral("fresh"); });
        const HeaderList headers = await(KsAiApis::_headers());
        QCOMPARE(headers.size(), size_t(2));
        QCOMPARE(headers[0].first, QByteArray("Authorization"));
        QCOMPARE(headers[0].second, QByteArray("Bearer fresh"));
        QCOMPARE(headers[1], (std::pair<QByteArray, QByteArray>("Content-Type", "application/json")));
        QCOMPARE(ready, 1); // the first token stored by the header build runs the queue

        // A token set by hand does not win while a provider is installed: the next header build
        // asks again and stores "fresh" over "older".
        KsAiApis::setToken(QStringLiteral("older"));
        await(KsAiApis::_headers());
        QCOMPARE(*KsAiApis::token(), QStringLiteral("fresh"));
    }

    void headerBuildFailures() {
        TestEnv env;
        QVERIFY_THROWS_EXCEPTION(PlainException, await(KsAiApis::_headers()));
        try {
            await(KsAiApis::_headers());
        } catch (const PlainException& e) {
            QCOMPARE(e.toString(), QStringLiteral("Exception: Token not set"));
        }
        KsAiApis::setTokenProvider([]() -> QCoro::Task<QString> {
            throw PlainException(QStringLiteral("Not signed in."));
            // Never reached, but the co_return makes the lambda a coroutine, so the exception is
            // kept in the task and comes out at the await.
            co_return QString();
        });
        try {
            await(KsAiApis::_headers());
            QFAIL("provider failure must propagate");
        } catch (const PlainException& e) {
            QCOMPARE(e.message, QStringLiteral("Not signed in."));
        }
    }

    void uriBuilders() {
        TestEnv env;
        Env::setOverride("KS_BASE_URL", QStringLiteral("https://api.example.test"));
        QCOMPARE(KsAiApis::_noteUri().toString(), QStringLiteral("https://api.example.test/api/v1/note"));
        QCOMPARE(KsAiApis::_buildUri(QStringLiteral("/sessions"),
                                     QueryParams{{QStringLiteral("page"), QStringLiteral("3")}})
                     .toString(),
                 QStringLiteral("https://api.example.test/api/v1/chat/sessions?page=3"));
        Env::setOverride("KS_BASE_URL", {});
    }

    // `kind` picks the setup in the switch below. Only a refused HTTP status keeps its number; the
    // other failures become "Network error" with status 0, and the body starts with the text of
    // the cause.
    void throwingFamily_data() {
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
        // Kind 2 is the missing-token case: it stores no token here and falls to the empty default
        // branch below.
        if (kind != 2)
            KsAiApis::setToken(QStringLiteral("tok"));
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
        const ApiException e = catchApi(probeThrowing());
        // Restored before the compares, because a failing QCOMPARE returns at once and would leave
        // the short timeout to later tests.
        HttpCall::setDefaultTimeoutForTests(0);
        QCOMPARE(e.message, message);
        QCOMPARE(e.statusCode, status);
        QVERIFY2(e.body.startsWith(bodyStart), qPrintable(e.body));
        if (kind == 0)
            QCOMPARE(e.toString(), QStringLiteral("ApiException: Failed to probe (HTTP 500) (Status: 500)"));
    }

    void throwingFamilySendsTheHeaders() {
        TestEnv env;
        KsAiApis::setToken(QStringLiteral("tok"));
        env.standin().script("GET", QStringLiteral("/api/v1/chat/probe"),
                             StandinReply::json(200, R"({"b":1,"a":2})"));
        const Json got = await(probeThrowing());
        // "b" stays before "a", so parsing and dumping keep the order of the reply instead of
        // sorting the keys.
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
        KsAiApis::setToken(QStringLiteral("tok"));
        DebugLog::startCapture();
        QVERIFY(await(probeBestEffort()).isEmpty());
        // Reads the lines before the capture is stopped. Exactly one is expected, so a failure is
        // logged once.
        const QStringList lines = DebugLog::captured();
        DebugLog::stopCapture();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].startsWith(QStringLiteral("[API] probe error: FormatException: ")),
                 qPrintable(lines[0]));
        QVERIFY(!lines[0].contains(QStringLiteral("tok")));
    }
};

QTEST_MAIN(TstKsAiApisCore)
#include "tst_ks_ai_apis_core.moc"
