/*
 * Plain value types for the sign-in state: one user record and one struct per state, joined in a
 * variant that holds one of them at a time. A default-constructed AuthState is AuthInitial,
 * because that alternative stands first.
 */
#pragma once

#include <QDateTime>
#include <QString>
#include <optional>
#include <variant>

namespace ks::inline auth {

// The signed-in user.
struct AuthUser {
    QString uid;
    std::optional<QString> email;
    std::optional<QString> displayName;
    std::optional<QString> photoUrl;
    std::optional<QString> idToken;
    std::optional<QString> refreshToken;
    std::optional<QDateTime> expiresAt;

    // The uid and profile fields carry over; only the two tokens and the expiry change, and this
    // object stays as it was.
    AuthUser copyWithToken(const QString& newIdToken, const QString& newRefreshToken,
                           const QDateTime& newExpiry) const {
        AuthUser copy = *this;
        copy.idToken = newIdToken;
        copy.refreshToken = newRefreshToken;
        copy.expiresAt = newExpiry;
        return copy;
    }
};

struct AuthInitial {};
struct AuthUnauthenticated {};
struct AuthAwaitingBrowser {
    QString appName;
    QString logoUrl;
};
struct AuthAuthenticated {
    AuthUser user;
};
struct AuthError {
    QString message;
};

using AuthState =
    std::variant<AuthInitial, AuthUnauthenticated, AuthAwaitingBrowser, AuthAuthenticated, AuthError>;

} // namespace ks::inline auth
