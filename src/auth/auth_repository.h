#pragma once

#include "auth/auth_state.h"

#include <QObject>

#include <QCoro/QCoroTask>

#include <optional>

// Owns the signed-in user, the session restore, the token refresh rule and sign-out.
class AuthRepository : public QObject {
    Q_OBJECT
public:
    explicit AuthRepository(QString apiKey, QObject* parent = nullptr);
    ~AuthRepository() override;

    QCoro::Task<std::optional<AuthUser>> restoreSession();
    QCoro::Task<QString> getIdToken();
    QCoro::Task<void> signInWithGoogle();
    QCoro::Task<void> signOut();

    const std::optional<AuthUser>& user() const { return _user; }

Q_SIGNALS:
    // The user-or-none stream: a user after sign-in or refresh, none after sign-out.
    void authStateChanges(const std::optional<AuthUser>& user);

private:
    QString m_apiKey;
    std::optional<AuthUser> _user;
};
