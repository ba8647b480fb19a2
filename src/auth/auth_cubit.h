#pragma once

#include "auth/auth_repository.h"
#include "auth/auth_state.h"
#include "shared/cubit.h"

#include <QCoro/QCoroTask>
#include <optional>

namespace ks::inline auth {

// The application-wide sign-in state and the single source of ID tokens.
class AuthCubit : public Cubit<AuthState> {
    Q_OBJECT
public:
    static constexpr const char* kAppName = "Kestrova";

    // Starts in AuthInitial. Takes ownership of a repository that has no parent.
    explicit AuthCubit(AuthRepository* repository, QObject* parent = nullptr);

    // Restores the stored session, then follows the repository's user stream.
    QCoro::Task<void> _init();

    std::optional<AuthUser> currentUser() const;
    QCoro::Task<QString> getIdToken();
    // Shows the awaiting-browser state, runs the browser sign-in, and shows its failure.
    QCoro::Task<void> signInWithGoogle();
    // Back to the login screen; the running browser sign-in stops and frees its port.
    void cancelSignIn();
    QCoro::Task<void> signOut();

    AuthRepository* repository() const { return m_repository; }

private:
    void onUserPublished(const std::optional<AuthUser>& user);

    AuthRepository* m_repository;
};

} // namespace ks::inline auth
