#pragma once

#include <QSet>
#include <QString>
#include <map>
#include <optional>

namespace ks::inline standin {

// In-memory state of the stand-in identity provider ("/idp/...") and authentication service
// ("/auth/...", "/securetoken/..."). Tests reach it with standin.store<IdentityStandin>() to
// script answers that depend on the request (the authorization redirect); fixed error
// answers are scripted with standin.script(...).
struct IdentityStandin {
    struct Account {
        QString uid = QStringLiteral("standin-user-1");
        QString email = QStringLiteral("dev@kestrova.test");
        QString displayName = QStringLiteral("Kestrova Developer");
        QString photoUrl;
    };
    struct PendingCode {
        QString clientId;
        QString redirectUri;
        QString challenge; // empty: the client sent no PKCE challenge
    };

    Account account;

    // ---- scripting ----
    // Non-empty: the authorization page redirects with this error (for example access_denied).
    QString authorizationError;
    // Set: the redirect carries this state instead of the client's (an empty text drops it).
    std::optional<QString> forgedState;
    // The redirect carries no code.
    bool omitCode = false;
    // The sign-in answer has no refresh token.
    bool omitRefreshToken = false;
    // "expiresIn" / "expires_in" of the answers, as text.
    QString expiresIn = QStringLiteral("3600");
    // Refresh tokens the service no longer accepts.
    QSet<QString> revokedRefreshTokens;

    // ---- issued ----
    std::map<QString, PendingCode> codes;   // authorization code → request
    std::map<QString, QString> idpIdTokens; // identity provider ID token → uid
    std::map<QString, QString> idTokens;    // authentication service ID token → uid
    int issued = 0;
};

} // namespace ks::inline standin
