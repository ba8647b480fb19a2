#include "auth/auth_repository.h"

#include "auth/auth_log.h"
#include "auth/desktop_google_auth_service.h"
#include "auth/desktop_session_store.h"
#include "config/env.h"
#include "shared/clock.h"
#include "shared/errors.h"

#include <QCoro/QCoroSignal>
#include <QDateTime>
#include <QPointer>

namespace ks::inline auth {

namespace {
// Answers of the authentication service that mean the stored session is gone for good.
bool isRejection(const QString& errorText) {
    const QString lower = errorText.toLower();
    for (const char* marker :
         {"token_expired", "invalid_refresh_token", "invalid_grant", "user_disabled", "user_not_found"})
        if (lower.contains(QLatin1String(marker)))
            return true;
    return false;
}

QCoro::Task<void> clearStoreLogged(const QString& context) {
    try {
        co_await DesktopSessionStore::clear();
    } catch (const std::exception& e) {
        AuthLog::line(context + QStringLiteral(": session clear failed: ") + errorText(e));
    }
}
} // namespace

AuthRepository::AuthRepository(QString apiKey, QObject* parent)
    : QObject(parent), m_apiKey(std::move(apiKey)),
      m_service(new DesktopGoogleAuthService(Env::clientId(), Env::clientSecret(), m_apiKey,
                                             QStringLiteral("Kestrova"), Env::logoUrl(), this)) {}

AuthRepository::~AuthRepository() = default;

void AuthRepository::_setUser(std::optional<AuthUser> user) {
    m_user = std::move(user);
    ++m_session;
}

QCoro::Task<std::optional<AuthUser>> AuthRepository::restoreSession() {
    QPointer<AuthRepository> self(this);
    std::optional<QString> refreshToken;
    QMap<QString, std::optional<QString>> fields;
    try {
        refreshToken = co_await DesktopSessionStore::readRefreshToken();
        if (refreshToken && refreshToken->isEmpty())
            refreshToken.reset();
        AuthLog::line(QStringLiteral("restoreSession: refreshToken=") +
                      (refreshToken ? QStringLiteral("found(%1 chars)").arg(refreshToken->size())
                                    : QStringLiteral("NULL")));
        if (!refreshToken)
            co_return std::nullopt;
        fields = co_await DesktopSessionStore::readUserFields();
    } catch (const std::exception& e) {
        AuthLog::line(QStringLiteral("restoreSession: storage read error: ") + errorText(e));
        co_return std::nullopt;
    }
    const std::optional<QString> uid = fields.value(QStringLiteral("uid"));
    const std::optional<QString> email = fields.value(QStringLiteral("email"));
    // The e-mail address itself stays out of the log.
    AuthLog::line(QStringLiteral("restoreSession: uid=") + uid.value_or(QStringLiteral("NULL")) +
                  QStringLiteral(", email=") + (email ? QStringLiteral("found") : QStringLiteral("NULL")));
    if (!uid || uid->isEmpty()) {
        co_await clearStoreLogged(QStringLiteral("restoreSession"));
        co_return std::nullopt;
    }

    AuthUser stored;
    stored.uid = *uid;
    stored.email = email;
    stored.displayName = fields.value(QStringLiteral("displayName"));
    stored.photoUrl = fields.value(QStringLiteral("photoUrl"));
    stored.refreshToken = refreshToken;
    stored.expiresAt = Clock::instance().now().addSecs(-1);
    if (!self)
        co_return std::nullopt;

    AuthLog::line(QStringLiteral("restoreSession: attempting token refresh..."));
    QString failure;
    try {
        const AuthUser refreshed = co_await m_service->refreshIdToken(stored);
        if (!self)
            co_return std::nullopt;
        AuthLog::line(QStringLiteral("restoreSession: token refresh OK"));
        _setUser(refreshed);
        co_await DesktopSessionStore::save(refreshed.uid, refreshed.refreshToken.value_or(QString()),
                                           refreshed.email, refreshed.displayName, refreshed.photoUrl);
        co_return refreshed;
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    const bool rejected = isRejection(failure);
    AuthLog::line(QStringLiteral("restoreSession: token refresh error: ") + failure +
                  QStringLiteral(" (isAuthError=") +
                  (rejected ? QStringLiteral("true") : QStringLiteral("false")) + QLatin1Char(')'));
    if (!self)
        co_return std::nullopt;
    if (rejected) {
        _setUser(std::nullopt);
        co_await clearStoreLogged(QStringLiteral("restoreSession"));
        co_return std::nullopt;
    }
    // No network or a server fault: signed in without an ID token; the next token request
    // tries the refresh again.
    _setUser(stored);
    co_return stored;
}

QCoro::Task<QString> AuthRepository::getIdToken() {
    if (!m_user)
        throw PlainException(QStringLiteral("Not signed in."));
    const QDateTime now = Clock::instance().now();
    if (m_user->expiresAt && now <= m_user->expiresAt->addSecs(-kRefreshMarginSeconds))
        co_return m_user->idToken.value_or(QString());

    QPointer<AuthRepository> self(this);
    std::exception_ptr failure;
    try {
        // Everyone who asks while a refresh is under way waits for that one refresh.
        const std::shared_ptr<RefreshFlight> flight = m_flight;
        if (!flight)
            co_return co_await _refreshAndPublish();
        while (!flight->done) {
            co_await qCoro(this, &AuthRepository::refreshLanded);
            if (!self)
                throw PlainException(QStringLiteral("Not signed in."));
        }
        if (flight->error)
            std::rethrow_exception(flight->error);
        // A copy: QCoro moves from a non-const lvalue given to co_return, and the other
        // waiters still read this token.
        co_return QString(flight->token);
    } catch (...) {
        failure = std::current_exception();
    }
    // A refresh that failed ahead of the expiry (no network, a server fault) leaves the token in
    // hand good until then: requests go on with it, and the next one tries the refresh again.
    if (self && m_user && m_user->idToken && m_user->expiresAt &&
        Clock::instance().now() < *m_user->expiresAt) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            AuthLog::line(QStringLiteral("getIdToken: refresh ahead of expiry failed: ") + errorText(e));
        }
        co_return QString(*m_user->idToken);
    }
    std::rethrow_exception(failure);
}

QCoro::Task<QString> AuthRepository::_refreshAndPublish() {
    QPointer<AuthRepository> self(this);
    auto flight = std::make_shared<RefreshFlight>();
    m_flight = flight;
    const quint64 session = m_session;
    std::optional<AuthUser> refreshed;
    try {
        refreshed = co_await m_service->refreshIdToken(*m_user);
    } catch (...) {
        flight->error = std::current_exception();
    }
    if (!self)
        throw PlainException(QStringLiteral("Not signed in."));
    if (refreshed && (m_session != session || !m_user)) {
        // Signed out, or someone else signed in, while the refresh ran: its result is stale.
        flight->error = std::make_exception_ptr(PlainException(QStringLiteral("Not signed in.")));
        refreshed.reset();
    }
    if (refreshed) {
        m_user = refreshed;
        flight->token = refreshed->idToken.value_or(QString());
        Q_EMIT authStateChanges(m_user);
        if (!self)
            throw PlainException(QStringLiteral("Not signed in."));
    }
    flight->done = true;
    if (m_flight == flight)
        m_flight.reset();
    Q_EMIT refreshLanded();
    if (!self)
        throw PlainException(QStringLiteral("Not signed in."));
    if (flight->error)
        std::rethrow_exception(flight->error);

    try {
        co_await DesktopSessionStore::save(refreshed->uid, refreshed->refreshToken.value_or(QString()),
                                           refreshed->email, refreshed->displayName, refreshed->photoUrl);
    } catch (const std::exception& e) {
        // The token is good for this run; only the next start may need a new sign-in.
        AuthLog::line(QStringLiteral("getIdToken: session save failed: ") + errorText(e));
    }
    // A sign-out while the session was being written may have cleared the store before the
    // last write landed: clear it again so the signed-out session does not come back.
    if (self && m_session != session)
        co_await clearStoreLogged(QStringLiteral("getIdToken"));
    co_return QString(flight->token);
}

QCoro::Task<void> AuthRepository::signInWithGoogle() {
    QPointer<AuthRepository> self(this);
    const AuthUser user = co_await m_service->signInWithGoogle();
    if (!self)
        co_return;
    _setUser(user);
    Q_EMIT authStateChanges(m_user);
}

void AuthRepository::cancelSignIn() {
    m_service->cancel();
}

QCoro::Task<void> AuthRepository::signOut() {
    QPointer<AuthRepository> self(this);
    _setUser(std::nullopt);
    // The stored session goes first: a program that ends right after the signed-out screen
    // appeared must not find the session again at its next start.
    co_await clearStoreLogged(QStringLiteral("signOut"));
    if (!self)
        co_return;
    Q_EMIT authStateChanges(std::nullopt);
}

} // namespace ks::inline auth

#include "moc_auth_repository.cpp"
