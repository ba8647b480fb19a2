#include "auth/login_redirect_follower.h"
#include "shared/http/http_call.h"
#include "support/test_env.h"

#include <QTest>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {
HeaderList bearer() {
    return {{"Authorization", "Bearer secret-token"}};
}
HeaderList form() {
    return {{"Content-Type", "application/x-www-form-urlencoded"}};
}

// The body stays empty and the target goes out as given, so callers pass an absolute URL, which
// lets them choose the origin.
StandinReply redirectTo(int status, const QString& location) {
    StandinReply reply = StandinReply::empty(status);
    reply.headers.append({"Location", location.toUtf8()});
    return reply;
}
} // namespace

// Q_OBJECT in a .cpp file needs the .moc include at the end, or the slots have no meta-object code
// to link against.
class TstHttpCallRedirects : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A redirect to another origin is the answer itself: the token, the body (a code, a
    // refresh token, a client secret, a message) never reach the other host.
    void credentialsStayWithTheirOrigin_data() {
        // Names and types must match the QFETCH calls, and each row streams its values in this
        // order. The QByteArray wrappers matter because QTest stores a bare literal as a QString.
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("withToken");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("GET with token, 302") << QByteArray("GET") << 302 << true << QByteArray();
        QTest::newRow("GET with token, 307") << QByteArray("GET") << 307 << true << QByteArray();
        // 307 and 308 keep the method and body when followed, so here the payload is at stake as
        // well as the token.
        QTest::newRow("POST with token, 307") << QByteArray("POST") << 307 << true << QByteArray("{\"m\":1}");
        QTest::newRow("POST with token, 308") << QByteArray("POST") << 308 << true << QByteArray("{\"m\":1}");
        QTest::newRow("refresh form, 307")
            << QByteArray("POST") << 307 << false << QByteArray("grant_type=refresh_token&refresh_token=r1");
        QTest::newRow("code exchange, 302")
            << QByteArray("POST") << 302 << false << QByteArray("code=c1&client_secret=s1");
    }
    void credentialsStayWithTheirOrigin() {
        QFETCH(QByteArray, method);
        QFETCH(int, status);
        QFETCH(bool, withToken);
        QFETCH(QByteArray, body);
        TestEnv env;
        BackendStandin other;
        QVERIFY(other.start());
        other.script(method, QStringLiteral("/steal"), StandinReply::json(200, "{}"));
        // Clients commonly turn a POST into a GET after a 302, so GET is answered too. A followed
        // "code exchange" would then end in 200 instead of 302.
        other.script("GET", QStringLiteral("/steal"), StandinReply::json(200, "{}"));
        env.standin().script(method, QStringLiteral("/hop"), redirectTo(status, other.baseUrl() + "/steal"));

        const QUrl url(env.standin().baseUrl() + QStringLiteral("/hop"));
        QNetworkAccessManager network;
        const HttpReply reply =
            await(HttpCall::send(&network, method, url, withToken ? bearer() : form(), body));
        QCOMPARE(reply.status, status);
        // The status alone would not reveal a request that was sent and its answer dropped.
        QVERIFY(other.requests().isEmpty());
    }

    // Within the same origin a redirect is harmless and followed.
    void sameOriginRedirectIsFollowed() {
        TestEnv env;
        env.standin().script("GET", QStringLiteral("/landed"), StandinReply::json(200, "{\"ok\":true}"));
        env.standin().script("GET", QStringLiteral("/hop"),
                             redirectTo(302, env.standin().baseUrl() + QStringLiteral("/landed")));
        QNetworkAccessManager network;
        const HttpReply reply = await(HttpCall::send(
            &network, "GET", QUrl(env.standin().baseUrl() + QStringLiteral("/hop")), bearer()));
        QCOMPARE(reply.status, 200);
        // A failed QCOMPARE leaves the test, so first() below is not reached with an empty list.
        QCOMPARE(env.standin().requestsTo("GET", QStringLiteral("/landed")).size(), 1);
        QCOMPARE(env.standin().requestsTo("GET", QStringLiteral("/landed")).first().header("Authorization"),
                 QByteArray("Bearer secret-token"));
    }

    // A plain page load carries nothing secret and follows redirects anywhere, as a
    // browser would.
    void plainPageFollowsRedirects() {
        TestEnv env;
        BackendStandin other;
        QVERIFY(other.start());
        other.script("GET", QStringLiteral("/page"), StandinReply::text(200, "landed"));
        env.standin().script("GET", QStringLiteral("/login"), redirectTo(302, other.baseUrl() + "/page"));
        const LoginRedirectFollower::Page page =
            await(LoginRedirectFollower::follow(QUrl(env.standin().baseUrl() + QStringLiteral("/login"))));
        QCOMPARE(page.status, 200);
        QCOMPARE(page.body, QByteArray("landed"));
    }
};

KS_TEST_MAIN(TstHttpCallRedirects)
} // namespace KS_TEST_UNIT

#include "tst_http_call_redirects.moc"
