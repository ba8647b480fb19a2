#include "auth/auth_repository.h"

#include "shared/errors.h"

// Minimal repository with no stored session; the sign-in work fills in the flows.
AuthRepository::AuthRepository(QString apiKey, QObject* parent) : QObject(parent), m_apiKey(std::move(apiKey)) {}

AuthRepository::~AuthRepository() = default;

QCoro::Task<std::optional<AuthUser>> AuthRepository::restoreSession() { co_return std::nullopt; }

QCoro::Task<QString> AuthRepository::getIdToken() {
    if (!_user || !_user->idToken)
        throw PlainException(QStringLiteral("Not signed in."));
    co_return *_user->idToken;
}

QCoro::Task<void> AuthRepository::signInWithGoogle() {
    throw PlainException(QStringLiteral("Browser sign-in is not available."));
    co_return;
}

QCoro::Task<void> AuthRepository::signOut() {
    _user.reset();
    Q_EMIT authStateChanges(std::nullopt);
    co_return;
}
