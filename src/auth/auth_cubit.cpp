#include "auth/auth_cubit.h"

// Minimal holder; the sign-in work fills in the flows.
AuthCubit::AuthCubit(AuthRepository* repository, QObject* parent)
    : Cubit<AuthState>(AuthInitial{}, parent), m_repository(repository) {}

QCoro::Task<void> AuthCubit::_init() {
    auto user = co_await m_repository->restoreSession();
    if (user)
        emitState(AuthAuthenticated{*user});
    else
        emitState(AuthUnauthenticated{});
}

std::optional<AuthUser> AuthCubit::currentUser() const {
    if (auto* a = std::get_if<AuthAuthenticated>(&state()))
        return a->user;
    return std::nullopt;
}

QCoro::Task<QString> AuthCubit::getIdToken() { co_return co_await m_repository->getIdToken(); }

QCoro::Task<void> AuthCubit::signInWithGoogle() { co_await m_repository->signInWithGoogle(); }

void AuthCubit::cancelSignIn() { emitState(AuthUnauthenticated{}); }

QCoro::Task<void> AuthCubit::signOut() { co_await m_repository->signOut(); }
