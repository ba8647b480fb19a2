#include "auth/auth_log.h"
#include "auth/desktop_session_store.h"
#include "auth_test_support.h"
#include "routes/identity_standin.h"
#include "shared/debug_log.h"
#include "shared/errors.h"
#include "support/test_env.h"

#include <QCoro/QCoroTimer>
#include <QSignalSpy>
#include <QTest>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {
const QString kStoredToken = QStringLiteral("ksrt.standin-user-1.0123456789abcdef");
const QString kEmail = QStringLiteral("dev@kestrova.test");

// Fills the in-memory map directly, so no store coroutine has to run. The current store must be a
// MemorySecureStore or derive from it, because memoryStore() casts to a reference and throws
// std::bad_cast otherwise. Five keys are set, or four without the uid.
void storeSession(const QString& refreshToken = kStoredToken, bool withUid = true) {
    auto& v = memoryStore().values;
    v.insert(DesktopSessionStore::kRefreshTokenKey, refreshToken);
    if (withUid)
        v.insert(DesktopSessionStore::kUidKey, QStringLiteral("standin-user-1"));
    v.insert(DesktopSessionStore::kEmailKey, kEmail);
    v.insert(DesktopSessionStore::kDisplayNameKey, QStringLiteral("Kestrova Developer"));
    v.insert(DesktopSessionStore::kPhotoUrlKey, QStringLiteral("https://example.test/me.png"));
}

// A refresh answer that takes a while, so that other requests arrive while it is under way.
StandinReply slowRefresh(const QString& idToken, int delayMs) {
    // The caller's ID token replaces %1, which lets a test recognise the answer it scripted.
    StandinReply reply = StandinReply::json(
        200,
        QStringLiteral(R"({"expires_in":"3600","id_token":"%1","refresh_token":"ksrt.standin-user-1.next"})")
            .arg(idToken)
            .toUtf8());
    reply.delayMs = delayMs;
    return reply;
}

int refreshCount(BackendStandin& standin) {
    return standin.requestsTo("POST", QStringLiteral("/securetoken/v1/token")).size();
}

// Turns the failure of a task into its text, so that tests can compare it. A task that succeeds
// gives "(no failure)", which makes a missing exception show up as a mismatch. The task is moved
// in because awaiting it uses it up.
QString failureOf(QCoro::Task<QString>&& task) {
    try {
        await(std::move(task));
    } catch (const std::exception& e) {
        return errorText(e);
    }
    return QStringLiteral("(no failure)");
}

// An in-memory secure store whose every operation takes a little while, as the desktop's
// credential service does.
class SlowSecureStore : public MemorySecureStore {
public:
    // The sleep suspends the coroutine and lets the event loop run, so other work can slip in
    // between two keys of one save. The key is taken by value and so lives in the coroutine's
    // frame across the suspension.
    QCoro::Task<std::optional<QString>> read(QString key) override {
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        co_return co_await MemorySecureStore::read(key);
    }
    QCoro::Task<void> write(QString key, QString value) override {
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        co_await MemorySecureStore::write(key, value);
    }
    QCoro::Task<void> remove(QString key) override {
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        co_await MemorySecureStore::remove(key);
    }
};

// A session restored from the store (the given one, or the in-memory one) on the stand-in,
// on a virtual clock.
struct RestoredSession {
    // Members are built in this order and destroyed in reverse: the rig goes first, while the
    // clock and the environment are still there. standin refers to an object obtained from env, so
    // env has to be built before it.
    TestEnv env;
    UseVirtualClock time;
    BackendStandin& standin;
    SignInRig rig;

    // A given store is installed before storeSession writes to it, and has to derive from
    // MemorySecureStore. The restore is awaited here, so a test starts with a user whose token
    // runs for 3600 s from the virtual now.
    explicit RestoredSession(std::unique_ptr<SecureStore> store = nullptr) : standin(env.standin()) {
        if (store)
            SecureStore::setInstance(std::move(store));
        storeSession();
        await(rig.cubit._init());
    }
};

// A secure store whose reads fail, counting what is written or deleted.
class FailingSecureStore : public SecureStore {
public:
    int changes = 0;
    QCoro::Task<std::optional<QString>> read(QString) override {
        throw PlainException(QStringLiteral("secure store read failed: locked"));
        // Control never gets here, but a function is a coroutine only if its body has a co_
        // keyword. With it the exception is kept in the task and thrown at the await; without it
        // the call itself would throw.
        co_return std::nullopt;
    }
    QCoro::Task<void> write(QString, QString) override {
        ++changes;
        co_return;
    }
    QCoro::Task<void> remove(QString) override {
        ++changes;
        co_return;
    }
};
} // namespace

class TstAuthSession : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QtTest runs init() before and cleanup() after each test and each data row, so the log is
    // captured for one run at a time.
    void init() { DebugLog::startCapture(); }
    void cleanup() { DebugLog::stopCapture(); }

    void restoreRefreshesTheStoredSession() {
        TestEnv env;
        UseVirtualClock time;
        BackendStandin& standin = env.standin();
        storeSession();
        SignInRig rig;
        // Attached before _init(), so a publication made during the restore would be counted.
        QSignalSpy published(rig.repository, &AuthRepository::authStateChanges);

        await(rig.cubit._init());
        const auto user = rig.cubit.currentUser();
        QVERIFY(user);
        QCOMPARE(user->uid, QStringLiteral("standin-user-1"));
        QCOMPARE(user->email, std::optional<QString>(kEmail));
        QCOMPARE(user->photoUrl, std::optional<QString>(QStringLiteral("https://example.test/me.png")));
        QVERIFY(user->idToken && user->idToken->startsWith(QStringLiteral("ksid.")));
        // The virtual clock stands still unless it is advanced, so the expiry can be compared
        // exactly, with no tolerance for the time the test takes.
        QCOMPARE(*user->expiresAt, Clock::instance().now().addSecs(3600));
        QCOMPARE(published.count(), 0); // the holder emits the restored user itself
        QCOMPARE(refreshCount(standin), 1);
        // The refreshed session is saved over the five stored keys, neither adding one nor
        // dropping one.
        QCOMPARE(memoryStore().values.size(), 5);

        const QStringList log = DebugLog::captured();
        // Only the first four lines are fixed, so later ones are free to change. The token appears
        // by its length alone: the stored one has 36 characters and is logged as "found(36
        // chars)".
        QCOMPARE(log.mid(0, 4), QStringList({
                                    QStringLiteral("[Auth] restoreSession: refreshToken=found(%1 chars)")
                                        .arg(kStoredToken.size()),
                                    QStringLiteral("[Auth] restoreSession: uid=standin-user-1, email=found"),
                                    QStringLiteral("[Auth] restoreSession: attempting token refresh..."),
                                    QStringLiteral("[Auth] restoreSession: token refresh OK"),
                                }));
        // The whole log is searched, not just the four lines above, since a token or address could
        // also slip into a later line.
        const QString all = log.join(QLatin1Char('\n'));
        QVERIFY(!all.contains(kStoredToken));
        QVERIFY(!all.contains(kEmail));
        QVERIFY(!all.contains(*user->idToken));
    }

    // Each of these answers means that the refresh token itself is refused, so trying it again
    // would not help. That sets them apart from the 503 in the next test, which says nothing about
    // the token.
    void rejectedRefreshTokenClearsTheStore_data() {
        QTest::addColumn<QByteArray>("answer"); // empty: the stand-in's own rejection of a revoked token
        QTest::newRow("revoked") << QByteArray();
        QTest::newRow("expired") << QByteArray(R"({"error":{"code":400,"message":"TOKEN_EXPIRED"}})");
        QTest::newRow("disabled") << QByteArray(R"({"error":{"code":400,"message":"USER_DISABLED"}})");
        QTest::newRow("invalid grant") << QByteArray(R"({"error":{"code":400,"message":"invalid_grant"}})");
    }

    void rejectedRefreshTokenClearsTheStore() {
        QFETCH(QByteArray, answer);
        TestEnv env;
        BackendStandin& standin = env.standin();
        if (answer.isEmpty())
            standin.store<IdentityStandin>().revokedRefreshTokens.insert(kStoredToken);
        else
            standin.script("POST", QStringLiteral("/securetoken/v1/token"), StandinReply::json(400, answer));
        storeSession();
        SignInRig rig;
        await(rig.cubit._init());
        QCOMPARE(stateText(rig.cubit.state()), QStringLiteral("unauthenticated"));
        // All keys have to go, not only the token, so that the next start finds no remains of the
        // session.
        QVERIFY(memoryStore().values.isEmpty());
        QVERIFY(DebugLog::captured().last().startsWith(
            QStringLiteral("[Auth] restoreSession: token refresh error: ")));
        // The flag goes with the outcome: true here, where the store is cleared, and false for the
        // 503 below, where all five keys stay.
        QVERIFY(DebugLog::captured().last().endsWith(QStringLiteral(" (isAuthError=true)")));
    }

    void unreachableServiceKeepsTheUserAndRetriesOnTheNextTokenRequest() {
        TestEnv env;
        BackendStandin& standin = env.standin();
        standin.script("POST", QStringLiteral("/securetoken/v1/token"),
                       StandinReply::json(503, R"({"error":{"code":503,"message":"UNAVAILABLE"}})"), 1);
        storeSession();
        SignInRig rig;
        await(rig.cubit._init());
        const auto user = rig.cubit.currentUser();
        QVERIFY(user);
        // The user is known from the stored fields alone, so the session counts as signed in
        // before there is any token to hand out.
        QVERIFY(!user->idToken);
        QCOMPARE(memoryStore().values.size(), 5);
        QVERIFY(DebugLog::captured().contains(
            QStringLiteral("[Auth] restoreSession: token refresh error: Exception: Token refresh failed: "
                           "UNAVAILABLE (isAuthError=false)")));

        const QString token = await(rig.cubit.getIdToken());
        QVERIFY(token.startsWith(QStringLiteral("ksid.")));
        // One request from the failed restore and one from getIdToken().
        QCOMPARE(refreshCount(standin), 2);
        QCOMPARE(rig.cubit.currentUser()->idToken, std::optional<QString>(token));
    }

    // Without a uid the stored token can't be tied to a user. The session is dropped before any
    // request, hence the count of 0, and the four other keys are removed as well.
    void storedTokenWithoutUidIsCleared() {
        TestEnv env;
        BackendStandin& standin = env.standin();
        storeSession(kStoredToken, false);
        SignInRig rig;
        await(rig.cubit._init());
        QCOMPARE(stateText(rig.cubit.state()), QStringLiteral("unauthenticated"));
        QVERIFY(memoryStore().values.isEmpty());
        QCOMPARE(refreshCount(standin), 0);
    }

    void unreadableStoreCountsAsSignedOutAndIsLeftAlone() {
        TestEnv env;
        auto failing = std::make_unique<FailingSecureStore>();
        // Taken before the move, because the counter is read after ownership has passed to
        // SecureStore. The pointer is good for as long as this store stays installed.
        FailingSecureStore* store = failing.get();
        SecureStore::setInstance(std::move(failing));
        SignInRig rig;
        await(rig.cubit._init());
        QCOMPARE(stateText(rig.cubit.state()), QStringLiteral("unauthenticated"));
        // A failed read doesn't show that the session is gone, as the store may only be locked.
        // Deleting or writing here could destroy a session that a later start could restore.
        QCOMPARE(store->changes, 0);
        QCOMPARE(
            DebugLog::captured().last(),
            QStringLiteral(
                "[Auth] restoreSession: storage read error: Exception: secure store read failed: locked"));
    }

    // The limit is exclusive: 299 s left brings a refresh, while exactly 300 s still hands out the
    // token in hand. A negative value lies past the expiry.
    void tokenIsRefreshedWithinFiveMinutesOfExpiry_data() {
        QTest::addColumn<int>("secondsLeft");
        QTest::addColumn<bool>("refreshed");
        QTest::newRow("299 s left") << 299 << true;
        QTest::newRow("1 s left") << 1 << true;
        QTest::newRow("300 s left") << 300 << false;
        QTest::newRow("301 s left") << 301 << false;
        QTest::newRow("expired") << -10 << true;
    }

    // A token this close to its expiry is never handed out: the caller gets the refreshed one.
    void tokenIsRefreshedWithinFiveMinutesOfExpiry() {
        QFETCH(int, secondsLeft);
        QFETCH(bool, refreshed);
        RestoredSession session;
        // std::tie makes a tuple of references, so these names stand for the members of session
        // and nothing is copied.
        auto [standin, rig, time] = std::tie(session.standin, session.rig, session.time);
        const QString first = *rig.cubit.currentUser()->idToken;
        QSignalSpy states(&rig.cubit, &CubitBase::stateChanged);

        // The token was issued for 3600 s at the restore. For the row with 299 s left the clock
        // moves on by 3301 s, and for the expired row by 3610 s.
        time.advanceSeconds(3600 - secondsLeft);
        const QString token = await(rig.cubit.getIdToken());
        QCOMPARE(token != first, refreshed);
        QCOMPARE(refreshCount(standin), refreshed ? 2 : 1);
        // A refresh is published: the holder shows the user with the new token.
        QCOMPARE(states.count(), refreshed ? 1 : 0);
        QCOMPARE(rig.cubit.currentUser()->idToken, std::optional<QString>(token));
    }

    // Requests that ask while the token is near its expiry all wait for one refresh, and
    // none of them leaves with the old token.
    void aTokenNearItsExpiryWaitsForTheRefresh() {
        RestoredSession session;
        auto [standin, rig, time] = std::tie(session.standin, session.rig, session.time);
        // With 60 s left the old token is still valid, so handing it out would go unnoticed by a
        // server. Only the comparison of tokens below shows that the callers waited.
        time.advanceSeconds(3600 - 60);
        standin.script("POST", QStringLiteral("/securetoken/v1/token"),
                       slowRefresh(QStringLiteral("ksid.ahead"), 200));
        // QCoro tasks start running when they are called, so both requests are under way before
        // the first await. One goes through the cubit and one straight to the repository, so the
        // refresh has to be shared below the cubit.
        auto a = rig.cubit.getIdToken();
        auto b = rig.repository->getIdToken();
        QCOMPARE(await(std::move(a)), QStringLiteral("ksid.ahead"));
        QCOMPARE(await(std::move(b)), QStringLiteral("ksid.ahead"));
        QCOMPARE(refreshCount(standin), 2);
        // The new token has its full life ahead, so this call is answered from memory and the
        // count stays at 2.
        QCOMPARE(await(rig.cubit.getIdToken()), QStringLiteral("ksid.ahead"));
        QCOMPARE(refreshCount(standin), 2);
    }

    // A refresh that fails ahead of the expiry (a server fault, no network) leaves the token in
    // hand good until then, and the next request tries again; past the expiry the failure stands.
    void aFailedRefreshAheadOfTheExpiryKeepsTheTokenInHand_data() {
        QTest::addColumn<int>("secondsLeft");
        QTest::newRow("60 s left") << 60;
        QTest::newRow("expired") << -10;
    }
    void aFailedRefreshAheadOfTheExpiryKeepsTheTokenInHand() {
        QFETCH(int, secondsLeft);
        RestoredSession session;
        auto [standin, rig, time] = std::tie(session.standin, session.rig, session.time);
        const QString first = *rig.cubit.currentUser()->idToken;
        time.advanceSeconds(3600 - secondsLeft);
        standin.script("POST", QStringLiteral("/securetoken/v1/token"),
                       StandinReply::json(503, R"({"error":{"code":503,"message":"UNAVAILABLE"}})"), 1);
        if (secondsLeft > 0) {
            QCOMPARE(await(rig.cubit.getIdToken()), first);
            QVERIFY(DebugLog::captured().contains(
                QStringLiteral("[Auth] getIdToken: refresh ahead of expiry failed: Exception: Token refresh "
                               "failed: UNAVAILABLE")));
        } else {
            QVERIFY(failureOf(rig.cubit.getIdToken()).contains(QStringLiteral("UNAVAILABLE")));
        }
        // The count goes from 1 for the restore to 2 for the failed refresh, then to 3 for the
        // next call. The third request shows that falling back to the old token doesn't put off
        // the next attempt.
        QCOMPARE(refreshCount(standin), 2);
        const QString next = await(rig.cubit.getIdToken());
        QVERIFY(next != first);
        QCOMPARE(refreshCount(standin), 3);
    }

    void concurrentTokenRequestsShareOneRefresh() {
        RestoredSession session;
        auto [standin, rig, time] = std::tie(session.standin, session.rig, session.time);
        // This moves the clock exactly to the expiry, where the old token can't serve as a
        // fallback and every caller depends on the refresh.
        time.advanceSeconds(3600);
        standin.script("POST", QStringLiteral("/securetoken/v1/token"),
                       slowRefresh(QStringLiteral("ksid.shared"), 50));

        auto a = rig.cubit.getIdToken();
        auto b = rig.cubit.getIdToken();
        auto c = rig.repository->getIdToken();
        QCOMPARE(await(std::move(a)), QStringLiteral("ksid.shared"));
        QCOMPARE(await(std::move(b)), QStringLiteral("ksid.shared"));
        QCOMPARE(await(std::move(c)), QStringLiteral("ksid.shared"));
        QCOMPARE(refreshCount(standin), 2); // the restore's and one shared refresh

        // A failing refresh fails every waiting caller with its text and keeps the user.
        time.advanceSeconds(3600);
        standin.script("POST", QStringLiteral("/securetoken/v1/token"),
                       StandinReply::json(500, R"({"error":{"code":500,"message":"INTERNAL"}})"));
        // The shared token was also given 3600 s, so the second advance has expired it. Two
        // callers again cause a single request, which takes the count from 2 to 3.
        auto d = rig.cubit.getIdToken();
        auto e = rig.cubit.getIdToken();
        QCOMPARE(failureOf(std::move(d)), QStringLiteral("Exception: Token refresh failed: INTERNAL"));
        QCOMPARE(failureOf(std::move(e)), QStringLiteral("Exception: Token refresh failed: INTERNAL"));
        QCOMPARE(refreshCount(standin), 3);
        // The user keeps even an expired token: a server fault is no refusal of the session, so it
        // must not sign anyone out.
        QCOMPARE(rig.cubit.currentUser()->idToken, std::optional<QString>(QStringLiteral("ksid.shared")));
    }

    void signOutClearsTheStoreBeforePublishing() {
        RestoredSession session;
        SignInRig& rig = session.rig;
        QCOMPARE(stateText(rig.cubit.state()), QStringLiteral("authenticated"));
        // Starts at -1, a size the store can't have. A final 0 therefore proves both that the
        // signal came and that the store was already empty when it did.
        int keysWhenPublished = -1;
        connect(rig.repository, &AuthRepository::authStateChanges, this, [&](const std::optional<AuthUser>&) {
            keysWhenPublished = int(memoryStore().values.size());
        });

        await(rig.cubit.signOut());
        QCOMPARE(keysWhenPublished, 0);
        QCOMPARE(stateText(rig.cubit.state()), QStringLiteral("unauthenticated"));
        QCOMPARE(failureOf(rig.cubit.getIdToken()), QStringLiteral("Exception: Not signed in."));
    }

    void refreshLandingAfterSignOutIsDropped() {
        RestoredSession session;
        auto [standin, rig, time] = std::tie(session.standin, session.rig, session.time);
        time.advanceSeconds(3600);
        standin.script("POST", QStringLiteral("/securetoken/v1/token"),
                       slowRefresh(QStringLiteral("ksid.late"), 100));

        // The refresh starts with this call and its answer is held back for 100 ms, so the
        // sign-out begins while it is still on its way.
        auto pending = rig.cubit.getIdToken();
        await(rig.cubit.signOut());
        // The waiting caller gets the failure and not "ksid.late". The checks after it make sure
        // that the late answer brings back neither the state, nor the stored keys, nor the
        // repository's user.
        QCOMPARE(failureOf(std::move(pending)), QStringLiteral("Exception: Not signed in."));
        QCOMPARE(stateText(rig.cubit.state()), QStringLiteral("unauthenticated"));
        QVERIFY(memoryStore().values.isEmpty());
        QVERIFY(!rig.repository->user());
    }

    void logCutsTheQueryOfQuotedUrls() {
        // Everything after the question mark is replaced, while host and path stay readable. The
        // slash inside the code doesn't end the cut, but the space before the hyphen does. In the
        // second URL the full stop touches the query and is cut along with it.
        AuthLog::line(
            QStringLiteral("signIn: development redirect failed: Error transferring "
                           "http://localhost:52533/auth/callback?code=4/abc&state=0f1e - server replied: "
                           "Not Found; see https://x.test/v1/token?key=AIzaKey."));
        QCOMPARE(DebugLog::captured().last(),
                 QString::fromUtf8("[Auth] signIn: development redirect failed: Error transferring "
                                   "http://localhost:52533/auth/callback?… - server replied: Not Found; see "
                                   "https://x.test/v1/token?…"));
    }

    void signOutDuringTheSaveOfARefreshLeavesNoSession() {
        // Each store operation takes 5 ms here, so saving the refreshed user spans several turns
        // of the event loop and leaves room for the sign-out to overlap it.
        RestoredSession session(std::make_unique<SlowSecureStore>());
        SignInRig& rig = session.rig;
        session.time.advanceSeconds(3600);

        // The refreshed user is published, then written key by key; sign out meanwhile.
        std::optional<QCoro::Task<void>> signOut;
        connect(rig.repository, &AuthRepository::authStateChanges, this,
                [&](const std::optional<AuthUser>& user) {
                    // Acts on the first published user only. The sign-out publishes too, but
                    // without a user, and the check on signOut keeps a later publication from
                    // replacing the task that is already running.
                    if (user && !signOut)
                        signOut.emplace(rig.cubit.signOut());
                });
        await(rig.cubit.getIdToken());
        await(std::move(*signOut));
        // Writes begun by the save may still be settling, so this waits for the store to become
        // empty instead of looking once.
        QTRY_VERIFY(memoryStore().values.isEmpty());
        QCOMPARE(stateText(rig.cubit.state()), QStringLiteral("unauthenticated"));
    }

    void savingDeletesAbsentOptionalFields() {
        TestEnv env;
        // The earlier session leaves an email and a photo address behind, which the save below
        // doesn't supply. If they weren't deleted, the second user would be restored with the
        // first one's details.
        storeSession(QStringLiteral("ksrt.previous.0"));
        await(DesktopSessionStore::save(QStringLiteral("uid-2"), QStringLiteral("rt-2"), std::nullopt,
                                        QStringLiteral("Second User"), std::nullopt));
        QMap<QString, QString> expected{
            {DesktopSessionStore::kRefreshTokenKey, QStringLiteral("rt-2")},
            {DesktopSessionStore::kUidKey, QStringLiteral("uid-2")},
            {DesktopSessionStore::kDisplayNameKey, QStringLiteral("Second User")}};
        QCOMPARE(memoryStore().values, expected);

        // A missing key and a stored empty optional both read as no value here; the map comparison
        // above is what shows that the keys are really gone.
        const auto fields = await(DesktopSessionStore::readUserFields());
        QCOMPARE(fields.value(QStringLiteral("uid")), std::optional<QString>(QStringLiteral("uid-2")));
        QVERIFY(!fields.value(QStringLiteral("email")));
        QVERIFY(!fields.value(QStringLiteral("photoUrl")));
        await(DesktopSessionStore::clear());
        QVERIFY(memoryStore().values.isEmpty());
    }
};

KS_TEST_MAIN(TstAuthSession)
} // namespace KS_TEST_UNIT

#include "tst_auth_session.moc"
