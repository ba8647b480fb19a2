#pragma once

#include "auth/auth_state.h"
#include "shared/errors.h"

#include <QCoro/QCoroTask>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>

namespace ks::inline shared {
class HttpResponder;
}

namespace ks::inline auth {

class SignInAttempt;

// Signs the user in with a Google account through the system browser (authorization-code
// flow with PKCE and a loopback redirect), turns the result into a session of the
// authentication service, and refreshes that service's ID token.
class DesktopGoogleAuthService : public QObject {
    Q_OBJECT
public:
    // The user cancelled the sign-in; there is nothing to show.
    class Cancelled : public KsError {
    public:
        QString toString() const override { return QStringLiteral("Sign-in cancelled."); }
    };

    static constexpr quint16 kListenerPort = 52533;
    static constexpr const char* kCallbackPath = "/auth/callback";
    static constexpr const char* kScopes = "openid email profile";
    static constexpr const char* kSignInPath = "/v1/accounts:signInWithIdp";
    static constexpr const char* kRefreshPath = "/v1/token";
    static constexpr const char* kProviderId = "google.com";
    static constexpr int kBrowserWaitMs = 300'000;

    DesktopGoogleAuthService(QString clientId, QString clientSecret, QString apiKey, QString appName,
                             QString logoUrl, QObject* parent = nullptr);
    ~DesktopGoogleAuthService() override;

    const QString clientId;
    // Not a secret for a desktop client, but still never logged.
    const QString clientSecret;
    const QString apiKey;
    const QString appName;
    const QString logoUrl;

    // Runs the whole browser flow and saves the session.
    QCoro::Task<AuthUser> signInWithGoogle();
    // Exchanges the user's refresh token for a new ID token.
    QCoro::Task<AuthUser> refreshIdToken(AuthUser user);
    // Stops a running sign-in and closes its listener, so a new one can start at once.
    void cancel();
    bool isSignInRunning() const { return !m_attempt.isNull(); }

    // The loopback port of the listener; 0 picks a free one (parallel tests).
    void setListenerPort(quint16 port) { m_port = port; }
    quint16 listenerPort() const { return m_port; }

    // 16 random bytes as 32 lower-case hexadecimal digits.
    static QString _randomState();
    // PKCE: a high-entropy verifier and its S256 challenge (both base64url without padding).
    static QString _codeVerifier();
    static QString _codeChallenge(const QString& verifier);

    // The self-contained result page the browser tab shows after the callback.
    void _writeHtml(HttpResponder* response, const QString& message, bool success) const;

private:
    QCoro::Task<QString> _waitForCode(SignInAttempt* attempt);
    QCoro::Task<QString> _exchangeCode(QString code, QString verifier, QString redirectUri);
    QCoro::Task<AuthUser> _signInToAuthService(QString idpIdToken);

    // The network access of the sign-in requests, made on first use: nobody is signed in yet,
    // so they go through no user's backend session.
    QNetworkAccessManager* network();

    quint16 m_port = kListenerPort;
    QPointer<SignInAttempt> m_attempt;
    QNetworkAccessManager* m_network = nullptr;
};

} // namespace ks::inline auth
