#pragma once

#include "auth/auth_state.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <exception>
#include <memory>
#include <optional>

namespace ks::inline auth {

class DesktopGoogleAuthService;

// Owns the signed-in user, the session restore, the token refresh rule and sign-out.
class AuthRepository : public QObject {
    Q_OBJECT
public:
    // An ID token this close to its expiry is refreshed before it is handed out: a request
    // that left with it could reach the backend after it expired.
    static constexpr int kRefreshMarginSeconds = 300;

    // Builds the browser sign-in service from the deployment settings.
    explicit AuthRepository(QString apiKey, QObject* parent = nullptr);
    ~AuthRepository() override;

    // The stored session, refreshed; none when there is none or it was rejected.
    QCoro::Task<std::optional<AuthUser>> restoreSession();
    // A fresh ID token; fails with "Not signed in." without a user.
    QCoro::Task<QString> getIdToken();
    // Runs the browser sign-in, makes the user current and publishes it.
    QCoro::Task<void> signInWithGoogle();
    // Stops a running browser sign-in.
    void cancelSignIn();
    // Clears the stored session, then publishes none.
    QCoro::Task<void> signOut();

    const std::optional<AuthUser>& user() const { return m_user; }
    DesktopGoogleAuthService* authService() const { return m_service; }

Q_SIGNALS:
    // The user-or-none stream: a user after sign-in or refresh, none after sign-out.
    void authStateChanges(const std::optional<AuthUser>& user);
    // A shared token refresh finished (see getIdToken).
    void refreshLanded();

private:
    struct RefreshFlight {
        bool done = false;
        QString token;
        std::exception_ptr error;
    };

    QCoro::Task<QString> _refreshAndPublish();
    void _setUser(std::optional<AuthUser> user);

    QString m_apiKey;
    DesktopGoogleAuthService* m_service;
    std::optional<AuthUser> m_user;
    // Changes whenever another person's session replaces the current one (sign-in, sign-out),
    // so that a refresh that lands afterwards is not applied to the wrong session.
    quint64 m_session = 0;
    std::shared_ptr<RefreshFlight> m_flight;
};

} // namespace ks::inline auth
