#include "api/backend_session.h"
#include "api/skill_api.h"
#include "shared/errors.h"
#include "shared/wake_signal.h"
#include "support/test_env.h"

#include <QCoro/QCoroSignal>
#include <QTest>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {
// The text form of what a task threw, or "ok".
template <typename T> QString outcomeOf(QCoro::Task<T>&& task) {
    // The task is awaited inside the try block, so a failure thrown in the coroutine surfaces here
    // and becomes text that QCOMPARE can show. The task's result is discarded: "ok" says only that
    // nothing was thrown.
    try {
        await(std::move(task));
    } catch (const std::exception& e) {
        return errorText(e);
    }
    return QStringLiteral("ok");
}

const QString kEnded = QStringLiteral("Exception: Not signed in.");
} // namespace

class TstBackendSession : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tokenReadyQueueRunsOnceInOrder() {
        BackendSession session;
        QStringList ran;
        session.onceTokenReady([&] {
            ran << QStringLiteral("a");
            // Registered while the queue runs: a token exists, so it runs at once.
            session.onceTokenReady([&] { ran << QStringLiteral("nested"); });
        });
        session.onceTokenReady([&] { ran << QStringLiteral("b"); });
        QVERIFY(ran.isEmpty());
        session.setToken(QStringLiteral("t1"));
        // "nested" is registered while "b" still waits. It runs inside the first callback, so it
        // lands before "b".
        QCOMPARE(ran, (QStringList{QStringLiteral("a"), QStringLiteral("nested"), QStringLiteral("b")}));
        session.setToken(QStringLiteral("t2"));
        // The second token replaces the value but finds the queue already used up, so the count
        // stays at 3.
        QCOMPARE(ran.size(), 3);
        QCOMPARE(*session.token(), QStringLiteral("t2"));
    }

    void waitingWorkNeverRunsAfterTheEnd() {
        BackendSession session;
        int ran = 0;
        // One callback is registered before end(), the other after the late token. Neither may
        // run.
        session.onceTokenReady([&] { ++ran; });
        session.end();
        session.setToken(QStringLiteral("late"));
        session.onceTokenReady([&] { ++ran; });
        QCOMPARE(ran, 0);
        QVERIFY(!session.token());
    }

    void headerBuildAsksTheSourceUntilTheEnd() {
        BackendSession session([]() -> QCoro::Task<QString> { co_return QStringLiteral("fresh"); });
        int ready = 0;
        session.onceTokenReady([&] { ++ready; });
        // No setToken call comes first: the source given to the constructor supplies "fresh" while
        // the headers are built.
        const HeaderList headers = await(session.headers());
        QCOMPARE(headers,
                 (HeaderList{{"Authorization", "Bearer fresh"}, {"Content-Type", "application/json"}}));
        QCOMPARE(ready, 1); // the first token stored by the header build runs the queue
        session.end();
        QCOMPARE(outcomeOf(session.headers()), kEnded);
    }

    // A token that arrives after the end belongs to nobody signed in: nothing is sent with it.
    void tokenArrivingAfterTheEndIsDropped() {
        TestEnv env;
        auto& standin = env.standin();
        WakeSignal release;
        BackendSession session([&release]() -> QCoro::Task<QString> {
            // The token source parks here until release.wake(), so the session can end while
            // sendJson still waits for its token.
            co_await qCoro(&release, &WakeSignal::woke);
            co_return QStringLiteral("late");
        });
        // QCoro tasks start eagerly, so this call is already waiting for the token when end()
        // runs. Awaiting it on this line would hang, since the wake comes later.
        QCoro::Task<HttpReply> pending =
            session.sendJson("GET", session.uri(QStringLiteral("/api/v1/chat/p")));
        session.end();
        release.wake();
        QCOMPARE(outcomeOf(std::move(pending)), kEnded);
        QVERIFY(standin.requests().isEmpty());
    }

    // Ending aborts what is in flight at once (the reply would never come) and refuses what
    // follows without sending it.
    void endAbortsRequestsInFlight_data() {
        QTest::addColumn<bool>("oneOff");
        QTest::newRow("shared client") << false;
        QTest::newRow("one-off client") << true;
    }
    void endAbortsRequestsInFlight() {
        QFETCH(bool, oneOff);
        TestEnv env;
        auto& standin = env.standin();
        standin.script("GET", QStringLiteral("/api/v1/chat/probe"), StandinReply::silent());
        BackendSession session;
        session.setToken(QStringLiteral("tok"));
        const QUrl url = session.uri(QStringLiteral("/api/v1/chat/probe"));
        const HeaderList headers = await(session.headers());
        QCoro::Task<HttpReply> pending =
            oneOff ? session.sendOneOff("GET", url, headers) : session.send("GET", url, headers);
        // The request must have reached the server before end(). Otherwise the test would cover a
        // refusal before sending and not an abort in flight.
        QTRY_COMPARE(standin.requests().size(), 1);
        session.end();
        QCOMPARE(outcomeOf(std::move(pending)), kEnded);
        QCOMPARE(outcomeOf(session.send("GET", url, headers)), kEnded);
        QCOMPARE(outcomeOf(session.sendJson("GET", url)), kEnded);
        QCOMPARE(standin.requests().size(), 1);
    }

    // Each session carries its own token: two users' requests never mix.
    void sessionsKeepTheirOwnTokens() {
        TestEnv env;
        auto& standin = env.standin();
        BackendSession first;
        BackendSession second;
        first.setToken(QStringLiteral("first"));
        second.setToken(QStringLiteral("second"));
        // The calls run in the opposite order to the setToken calls. A token shared by both
        // sessions would show as the same header twice.
        await(second.client<SkillApi>().listSkills());
        await(first.client<SkillApi>().listSkills());
        QCOMPARE(standin.requests().size(), 2);
        QCOMPARE(standin.requests()[0].header("Authorization"), QByteArray("Bearer second"));
        QCOMPARE(standin.requests()[1].header("Authorization"), QByteArray("Bearer first"));
        // One client per concern and session.
        QCOMPARE(&first.client<SkillApi>(), &first.client<SkillApi>());
        QVERIFY(&first.client<SkillApi>() != &second.client<SkillApi>());
        QCOMPARE(&first.client<SkillApi>().session(), &first);
    }

    void baseUrlOfTheSession() {
        TestEnv env;
        BackendSession session;
        session.setBaseUrl(QStringLiteral("https://api.example.test"));
        QCOMPARE(session.uri(QStringLiteral("/api/v1/note")).toString(),
                 QStringLiteral("https://api.example.test/api/v1/note"));
        QCOMPARE(session
                     .uri(QStringLiteral("/api/v1/chat/sessions"),
                          QueryParams{{QStringLiteral("page"), QStringLiteral("3")}})
                     .toString(),
                 QStringLiteral("https://api.example.test/api/v1/chat/sessions?page=3"));
    }
};

KS_TEST_MAIN(TstBackendSession)
} // namespace KS_TEST_UNIT

#include "tst_backend_session.moc"
