#pragma once

#include "auth/auth_repository.h"
#include "auth/auth_state.h"
#include "shared/cubit.h"

#include <QCoro/QCoroTask>

#include <optional>

// The application-wide sign-in state and the single source of ID tokens.
class AuthCubit : public Cubit<AuthState> {
    Q_OBJECT
public:
    explicit AuthCubit(AuthRepository* repository, QObject* parent = nullptr);

    // Restores the stored session, then follows the repository's user stream.
    QCoro::Task<void> _init();

    std::optional<AuthUser> currentUser() const;
    QCoro::Task<QString> getIdToken();
    QCoro::Task<void> signInWithGoogle();
    void cancelSignIn();
    QCoro::Task<void> signOut();

    AuthRepository* repository() const { return m_repository; }

private:
    AuthRepository* m_repository;
};
