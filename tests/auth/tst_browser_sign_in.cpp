#include "auth/desktop_session_store.h"
#include "auth_test_support.h"
#include "routes/identity_standin.h"
#include "shared/debug_log.h"
#include "shared/json.h"
#include "shared/shown_error.h"
#include "shared/user_notice.h"
#include "support/fake_browser.h"
#include "support/test_env.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {
// Keeps the order and any duplicates of the pairs, so a comparison with the result checks the
// sequence of the parameters and not only their presence.
QStringList keysOf(const QList<QPair<QString, QString>>& items) {
    QStringList keys;
    for (const auto& item : items)
        keys.append(item.first);
    return keys;
}

// Form bodies write a space as '+', which QUrlQuery leaves alone, so each '+' becomes %20 before
// parsing: "a+b" is read as "a b". A real plus arrives as %2B and is still a plus after decoding,
// so the replacement must come before the decoding.
QString formField(const QByteArray& body, const QString& key) {
    QByteArray copy = body;
    copy.replace('+', "%20");
    return QUrlQuery(QString::fromUtf8(copy)).queryItemValue(key, QUrl::FullyDecoded);
}

quint16 portOf(const QUrl& authorizationUrl) {
    return quint16(
        QUrl(QUrlQuery(authorizationUrl).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded))
            .port());
}

// Gives an empty string in every state but AuthError, so it can be polled with QTRY_COMPARE while
// the flow is still running.
QString errorOf(const AuthCubit& cubit) {
    auto* error = std::get_if<AuthError>(&cubit.state());
    return error ? error->message : QString();
}
} // namespace

// Qt Test pairs a function with the _data function of the same name and runs it once for each row.
// Q_OBJECT in a .cpp file needs the .moc include at the end of this file.
class TstBrowserSignIn : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls init() and cleanup() around each test function and each data row, so the log
    // is being captured before any sign-in code runs.
    void init() { DebugLog::startCapture(); }
    void cleanup() { DebugLog::stopCapture(); }

    void fullFlowSignsInAndSavesTheSession() {
        TestEnv env;
        UseVirtualClock time;
        BackendStandin& standin = env.standin();
        FakeBrowser browser;
        SignInRig rig;
        await(rig.cubit._init());
        QCOMPARE(stateText(rig.cubit.state()), QStringLiteral("unauthenticated"));

        // Not awaited: the checks below need the state in which the cubit waits for the browser,
        // and that is already set when the call returns.
        rig.cubit.signInWithGoogle();
        // Points into the cubit's own state, so it is read before QTRY_COMPARE runs the event loop
        // and lets the state change.
        auto* awaiting = std::get_if<AuthAwaitingBrowser>(&rig.cubit.state());
        QVERIFY(awaiting);
        QCOMPARE(awaiting->appName, QStringLiteral("Kestrova"));
        QCOMPARE(awaiting->logoUrl, Env::logoUrl());
        QTRY_COMPARE(stateText(rig.cubit.state()), QStringLiteral("authenticated"));

        // The authorization URL: every parameter in its order, PKCE appended.
        QCOMPARE(browser.opened.size(), 1);
        const QUrl authUrl = browser.opened.first();
        QCOMPARE(authUrl.path(), QStringLiteral("/idp/auth"));
        const QUrlQuery query(authUrl);
        QCOMPARE(keysOf(query.queryItems()),
                 QStringList({"client_id", "redirect_uri", "response_type", "scope", "state", "access_type",
                              "prompt", "code_challenge", "code_challenge_method"}));
        const quint16 port = portOf(authUrl);
        QVERIFY(port != 0);
        // Turns '+' into a space after decoding, which would also change a real plus. None of the
        // values expected here has one, and the challenge is base64url, whose alphabet uses '-'
        // and '_' instead.
        const auto value = [&](const char* key) {
            return query.queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded)
                .replace(QLatin1Char('+'), QLatin1Char(' '));
        };
        QCOMPARE(value("client_id"), Env::clientId());
        QCOMPARE(value("redirect_uri"), QStringLiteral("http://localhost:%1/auth/callback").arg(port));
        QCOMPARE(value("response_type"), QStringLiteral("code"));
        QCOMPARE(value("scope"), QStringLiteral("openid email profile"));
        // The state is random, so only its form can be checked: 32 lowercase hex digits, which is
        // 128 bits.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(value("state")).hasMatch());
        QCOMPARE(value("access_type"), QStringLiteral("offline"));
        QCOMPARE(value("prompt"), QStringLiteral("select_account"));
        QCOMPARE(value("code_challenge_method"), QStringLiteral("S256"));

        // The browser tab shows the success page.
        QTRY_COMPARE(browser.pagesLoaded, 1);
        QCOMPARE(browser.lastStatus, 200);
        const QString page = QString::fromUtf8(browser.lastPage);
        QVERIFY(page.contains(
            QStringLiteral("You're signed in! You can close this tab and return to Kestrova.")));
        QVERIFY(page.contains(QStringLiteral("<html lang=\"en\">")));
        QVERIFY(page.contains(QStringLiteral("<title>Kestrova — Sign-in</title>")));
        // This colour belongs to the success page; callbackFailures looks for #d93025 on the
        // failure page.
        QVERIFY(page.contains(QStringLiteral("#1a73e8")));

        // The exchange carries the verifier of the challenge, after the other fields in order.
        const auto exchanges = standin.requestsTo("POST", QStringLiteral("/idp/token"));
        QCOMPARE(exchanges.size(), 1);
        const QByteArray form = exchanges.first().body;
        QCOMPARE(exchanges.first().header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        QStringList formKeys;
        // The raw body is split by hand to see the keys in the order they were sent: "code=abc"
        // gives "code".
        for (const QByteArray& pair : form.split('&'))
            formKeys.append(QString::fromLatin1(pair.left(pair.indexOf('='))));
        QCOMPARE(formKeys, QStringList({"code", "client_id", "client_secret", "redirect_uri", "grant_type",
                                        "code_verifier"}));
        // With S256 the challenge is the SHA-256 of the verifier in base64url without padding. The
        // 32 bytes of the hash make 44 base64 characters, the last one '=', so 43 remain. The hash
        // is taken here independently of the code under test.
        const QString verifier = formField(form, QStringLiteral("code_verifier"));
        QCOMPARE(QString::fromLatin1(
                     QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)
                         .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)),
                 value("code_challenge"));

        // Sign-in to the authentication service.
        const auto signIns = standin.requestsTo("POST", QStringLiteral("/auth/v1/accounts:signInWithIdp"));
        QCOMPARE(signIns.size(), 1);
        QCOMPARE(signIns.first().queryValue(QStringLiteral("key")), Env::apiKey());
        const Json body = json::parseObject(signIns.first().body);
        // Twelve characters are exactly the length of {"postBody": with its brace, quotes and
        // colon.
        QCOMPARE(QString::fromUtf8(json::dump(body)).left(12), QStringLiteral("{\"postBody\":"));
        QStringList bodyKeys;
        for (auto it = body.begin(); it != body.end(); ++it)
            bodyKeys.append(QString::fromStdString(it.key()));
        QCOMPARE(bodyKeys,
                 QStringList({"postBody", "requestUri", "returnIdpCredential", "returnSecureToken"}));
        // The exchange's id_token, marked "idp.", is what gets handed on. The user's own token
        // checked below starts with "ksid.", so mixing up the two would show.
        QVERIFY(json::text(body, "postBody").startsWith(QStringLiteral("id_token=idp.")));
        QVERIFY(json::text(body, "postBody").endsWith(QStringLiteral("&providerId=google.com")));
        QCOMPARE(json::text(body, "requestUri"), QStringLiteral("http://localhost"));

        // The signed-in user and the saved session (no photo: its key is absent).
        const AuthUser user = *rig.cubit.currentUser();
        QCOMPARE(user.uid, QStringLiteral("standin-user-1"));
        QCOMPARE(user.email, std::optional<QString>(QStringLiteral("dev@kestrova.test")));
        QCOMPARE(user.displayName, std::optional<QString>(QStringLiteral("Kestrova Developer")));
        QVERIFY(!user.photoUrl);
        QVERIFY(user.idToken && user.idToken->startsWith(QStringLiteral("ksid.")));
        // Nothing in this test advances the virtual clock, so now() is still the time of the
        // sign-in and the hour can be compared exactly.
        QCOMPARE(*user.expiresAt, Clock::instance().now().addSecs(3600));
        const auto& stored = memoryStore().values;
        QCOMPARE(stored.value(DesktopSessionStore::kRefreshTokenKey), *user.refreshToken);
        QCOMPARE(stored.value(DesktopSessionStore::kUidKey), user.uid);
        QCOMPARE(stored.value(DesktopSessionStore::kEmailKey), *user.email);
        QCOMPARE(stored.value(DesktopSessionStore::kDisplayNameKey), *user.displayName);
        QVERIFY(!stored.contains(DesktopSessionStore::kPhotoUrlKey));
        QVERIFY(DebugLog::captured().contains(
            QStringLiteral("[Auth] signIn: session saved for uid=standin-user-1")));

        // The listener is gone, and no secret reached the log.
        QVERIFY(!acceptsConnections(port));
        // The code is taken from the exchange body, since the authorization URL does not have it
        // yet.
        const QString code = formField(form, QStringLiteral("code"));
        const QString log = DebugLog::captured().join(QLatin1Char('\n'));
        // An empty value would fail here as well, because every string contains the empty one; a
        // secret that was never filled in cannot slip through.
        for (const QString& secret : {*user.idToken, *user.refreshToken, *user.email, code, verifier,
                                      formField(form, QStringLiteral("client_secret")), value("state")})
            QVERIFY2(!log.contains(secret), qPrintable(secret));
    }

    // forgeState is a column of its own because the "no state" row also replaces the state, with
    // no text; the text alone could not tell that row from those that keep the real state.
    void callbackFailures_data() {
        QTest::addColumn<QString>("authorizationError");
        QTest::addColumn<bool>("forgeState");
        QTest::addColumn<QString>("forgedState");
        QTest::addColumn<bool>("omitCode");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("failure");
        QTest::newRow("consent denied")
            << "access_denied" << false << "" << false << "Sign-in was cancelled or denied."
            << "OAuth error: access_denied";
        // The forged state has the same form as a real one, 32 hex digits, so it has to be refused
        // for its value and not for its shape.
        QTest::newRow("other state") << "" << true << "0123456789abcdef0123456789abcdef" << false
                                     << "Invalid OAuth response."
                                     << "State mismatch or missing code.";
        QTest::newRow("no state") << "" << true << "" << false << "Invalid OAuth response."
                                  << "State mismatch or missing code.";
        QTest::newRow("no code") << "" << false << "" << true << "Invalid OAuth response."
                                 << "State mismatch or missing code.";
    }

    void callbackFailures() {
        QFETCH(QString, authorizationError);
        QFETCH(bool, forgeState);
        QFETCH(QString, forgedState);
        QFETCH(bool, omitCode);
        QFETCH(QString, page);
        QFETCH(QString, failure);
        TestEnv env;
        BackendStandin& standin = env.standin();
        auto& idp = standin.store<IdentityStandin>();
        idp.authorizationError = authorizationError;
        if (forgeState)
            idp.forgedState = forgedState;
        idp.omitCode = omitCode;
        FakeBrowser browser;
        SignInRig rig;
        await(rig.cubit._init());

        rig.cubit.signInWithGoogle();
        QTRY_COMPARE(stateText(rig.cubit.state()), QStringLiteral("error: ") + failure);
        // The page and the cubit's error arrive separately, so each is waited for on its own.
        QTRY_COMPARE(browser.pagesLoaded, 1);
        QVERIFY(QString::fromUtf8(browser.lastPage).contains(page));
        QVERIFY(browser.lastPage.contains("#d93025"));
        // A refused callback has to end the flow before any code is sent for exchange.
        QVERIFY(standin.requestsTo("POST", QStringLiteral("/idp/token")).isEmpty());
        QVERIFY(!acceptsConnections(portOf(browser.opened.first())));
        QVERIFY(memoryStore().values.isEmpty());
    }

    void exchangeAndSignInFailures_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("failure"); // %1: the listener's port
        // The message joins the status, the error code and its description, and names the
        // redirect_uri that was used. %1 is filled in by the test, as the port is not known when
        // the rows are built.
        QTest::newRow("exchange refused")
            << "/idp/token" << 400
            << QByteArray(R"({"error":"invalid_grant","error_description":"Bad Request"})")
            << QString::fromUtf8("Token exchange failed [400]: invalid_grant — Bad Request\n"
                                 "redirect_uri used: http://localhost:%1/auth/callback");
        QTest::newRow("exchange without id_token")
            << "/idp/token" << 200 << QByteArray(R"({"access_token":"a"})") << unreadableAnswerText();
        // The expected text is the same as for an answer without id_token: the body of the answer
        // is not shown to the user.
        QTest::newRow("exchange answer not JSON")
            << "/idp/token" << 502 << QByteArray("<html>Bad gateway id=secret-ish</html>")
            << unreadableAnswerText();
        // This and the next row fail one step later, so the exchange before them has to succeed.
        QTest::newRow("sign-in refused")
            << "/auth/v1/accounts:signInWithIdp" << 400
            << QByteArray(R"({"error":{"code":400,"message":"INVALID_IDP_RESPONSE"}})")
            << "Firebase sign-in failed: INVALID_IDP_RESPONSE";
        QTest::newRow("sign-in without localId")
            << "/auth/v1/accounts:signInWithIdp" << 200 << QByteArray(R"({"idToken":"x"})")
            << unreadableAnswerText();
    }

    void exchangeAndSignInFailures() {
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, failure);
        TestEnv env;
        BackendStandin& standin = env.standin();
        standin.script("POST", path, StandinReply::json(status, body));
        FakeBrowser browser;
        SignInRig rig;
        await(rig.cubit._init());

        rig.cubit.signInWithGoogle();
        QTRY_VERIFY(std::holds_alternative<AuthError>(rig.cubit.state()));
        const QString expected =
            failure.contains(QStringLiteral("%1")) ? failure.arg(portOf(browser.opened.first())) : failure;
        QCOMPARE(errorOf(rig.cubit), expected);
        QVERIFY(memoryStore().values.isEmpty());
        QVERIFY(!rig.repository->user());
    }

    void noBrowserFailsAndFreesThePort() {
        TestEnv env;
        env.standin();
        // The port is chosen beforehand because no browser records a URL here from which it could
        // be read.
        const quint16 port = freePort();
        SignInRig rig(port);
        await(rig.cubit._init());
        // The offscreen platform has no browser and no handler is installed.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(".*openUrl.*")));
        // Can be awaited, unlike in most tests here, because the flow ends by itself as soon as
        // opening the browser fails.
        await(rig.cubit.signInWithGoogle());
        QCOMPARE(errorOf(rig.cubit), QStringLiteral("Could not open browser for Google Sign-In."));
        QVERIFY(!acceptsConnections(port));
    }

    void otherPathsGet404AndTheWaitTimesOut() {
        TestEnv env;
        UseVirtualClock time;
        env.standin();
        // With false the browser records the URL but does not follow it, so the flow stays in its
        // wait until the test acts.
        FakeBrowser browser(false);
        SignInRig rig;
        await(rig.cubit._init());
        rig.cubit.signInWithGoogle();
        QCOMPARE(browser.opened.size(), 1);
        const quint16 port = portOf(browser.opened.first());

        // Browsers ask for this icon on their own. Such a request must get its 404 without ending
        // the wait for the real callback.
        browser.visit(QUrl(QStringLiteral("http://127.0.0.1:%1/favicon.ico").arg(port)));
        QTRY_COMPARE(browser.pagesLoaded, 1);
        QCOMPARE(browser.lastStatus, 404);
        QVERIFY(browser.lastPage.isEmpty());
        QCOMPARE(stateText(rig.cubit.state()), QStringLiteral("awaiting"));

        // Checks the limit from both sides: one millisecond before it the cubit still waits and
        // the port still answers, and the last millisecond ends both.
        time.clock->advance(DesktopGoogleAuthService::kBrowserWaitMs - 1);
        QCOMPARE(stateText(rig.cubit.state()), QStringLiteral("awaiting"));
        QVERIFY(acceptsConnections(port));
        time.clock->advance(1);
        QTRY_COMPARE(errorOf(rig.cubit), QStringLiteral("Sign-in timed out after 5 minutes."));
        QVERIFY(!acceptsConnections(port));
    }

    void cancelStopsTheFlowAndASecondSignInWorksAtOnce() {
        TestEnv env;
        BackendStandin& standin = env.standin();
        // Both attempts use this one port, so the second can only succeed if cancelling has really
        // released it.
        const quint16 port = freePort();
        FakeBrowser browser(false);
        SignInRig rig(port);
        await(rig.cubit._init());
        // Attached after _init(), so that only changes made by the sign-in are counted.
        QSignalSpy states(&rig.cubit, &CubitBase::stateChanged);

        rig.cubit.signInWithGoogle();
        QVERIFY(acceptsConnections(port));
        // The checks that follow do not wait: state and listener must both have changed by the
        // time cancelSignIn() returns.
        rig.cubit.cancelSignIn();
        QCOMPARE(stateText(rig.cubit.state()), QStringLiteral("unauthenticated"));
        QVERIFY(!acceptsConnections(port));
        // Finishing the abandoned attempt in the browser reaches nobody.
        browser.visit(browser.opened.first());
        QTRY_COMPARE(browser.pagesLoaded, 1);
        QVERIFY(browser.lastStatus != 200);
        // Counted after the late visit, so that a state change caused by it would be seen too.
        QCOMPARE(states.count(), 2); // awaiting, unauthenticated: the cancelled flow shows nothing
        QVERIFY(standin.requestsTo("POST", QStringLiteral("/idp/token")).isEmpty());

        browser.follow = true;
        rig.cubit.signInWithGoogle();
        QTRY_COMPARE(stateText(rig.cubit.state()), QStringLiteral("authenticated"));
        QCOMPARE(portOf(browser.opened.last()), port);
    }

    void secondListenerOnTheSamePortFailsToBind() {
        TestEnv env;
        env.standin();
        const quint16 port = freePort();
        FakeBrowser browser(false);
        SignInRig first(port);
        SignInRig second(port);
        await(first.cubit._init());
        await(second.cubit._init());
        // The first sign-in is left waiting so that it holds the port. The second is awaited,
        // since it ends at once with its error.
        first.cubit.signInWithGoogle();
        await(second.cubit.signInWithGoogle());
        // The system's own words for the taken port, without a class name in front.
        QVERIFY2(!errorOf(second.cubit).isEmpty() &&
                     !errorOf(second.cubit).contains(QLatin1String("Exception")),
                 qPrintable(errorOf(second.cubit)));
        // Only the first attempt opened a page: the port has to be bound before the browser is
        // sent to a URL that leads back to it.
        QCOMPARE(browser.opened.size(), 1);
        first.cubit.cancelSignIn();
    }

    void developmentSwitchFollowsTheRedirectWithoutABrowser() {
        TestEnv env;
        env.standin();
        // Set before the sign-in. There is no FakeBrowser in this test, so without the switch the
        // flow would end in the browser error of noBrowserFailsAndFreesThePort.
        Env::setOverride("KS_DEV_FOLLOW_LOGIN_REDIRECT", QStringLiteral("1"));
        SignInRig rig;
        await(rig.cubit._init());
        rig.cubit.signInWithGoogle();
        QTRY_COMPARE(stateText(rig.cubit.state()), QStringLiteral("authenticated"));
        // Polled, because the line about the redirect's answer may be logged after the cubit has
        // already reached "authenticated".
        QTRY_VERIFY(DebugLog::captured().contains(
            QStringLiteral("[Auth] signIn: development redirect answered 200")));
        Env::setOverride("KS_DEV_FOLLOW_LOGIN_REDIRECT", {});
    }

    void answerWithoutRefreshTokenSignsInWithoutSaving() {
        TestEnv env;
        env.standin().store<IdentityStandin>().omitRefreshToken = true;
        FakeBrowser browser;
        QStringList told;
        UserNotice::setHandler([&told](const QString& text) { told << text; });
        SignInRig rig;
        // Runs before the old session is stored, so that _init() finds nothing to restore and the
        // cubit starts signed out.
        await(rig.cubit._init());
        // Left behind by an earlier session that could not be restored: it must not come back
        // at the next start in place of the new user.
        await(DesktopSessionStore::save(QStringLiteral("old-uid"), QStringLiteral("old-refresh"),
                                        QStringLiteral("old@example.com"), std::nullopt, std::nullopt));
        rig.cubit.signInWithGoogle();
        QTRY_COMPARE(stateText(rig.cubit.state()), QStringLiteral("authenticated"));
        // An empty store shows that the failed save also removed the old session. It is polled
        // because this may happen after the state has changed.
        QTRY_VERIFY(memoryStore().values.isEmpty());
        QVERIFY(DebugLog::captured().contains(
            QStringLiteral("[Auth] signIn: WARNING — session save failed: Exception: the sign-in answer has "
                           "no refresh token")));
        // Said in the window too, not only in the log.
        QCOMPARE(told,
                 QStringList{QStringLiteral("Your sign-in could not be saved on this computer: you stay "
                                            "signed in until the app closes, then you will need to sign "
                                            "in again.")});
        // The handler refers to the local list told, so it is removed before that list goes out of
        // scope.
        UserNotice::setHandler({});
    }
};

KS_TEST_MAIN(TstBrowserSignIn)
} // namespace KS_TEST_UNIT

#include "tst_browser_sign_in.moc"
