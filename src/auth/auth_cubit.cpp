/*
 * Turns the repository's sign-in results into states for the interface. _init restores the
 * session, emits the first state and only then follows authStateChanges. From there a successful
 * sign-in or a sign-out shows through onUserPublished, not through the call that began it, so
 * _init must have finished first.
 */
#include "auth/auth_cubit.h"

#include "auth/desktop_google_auth_service.h"
#include "config/env.h"
#include "shared/errors.h"
#include "shared/shown_error.h"

#include <QPointer>

namespace ks::inline auth {

AuthCubit::AuthCubit(AuthRepository* repository, QObject* parent)
    : Cubit<AuthState>(AuthInitial{}, parent), m_repository(repository) {
    // Adopts the repository only when it has no parent; otherwise its owner must keep it alive as
    // long as this cubit.
    if (!m_repository->parent())
        m_repository->setParent(this);
}

QCoro::Task<void> AuthCubit::_init() {
    QPointer<AuthCubit> self(this);
    std::optional<AuthUser> user;
    try {
        user = co_await m_repository->restoreSession();
    } catch (const std::exception&) {
        // Restore reports its own failures; whatever escapes counts as signed out.
    }
    // The cubit may be destroyed during the wait, so no member is touched before this check.
    if (!self)
        co_return;
    if (user)
        emitState(AuthAuthenticated{*user});
    else
        emitState(AuthUnauthenticated{});
    // Unique, so a second _init does not emit each change twice.
    connect(m_repository, &AuthRepository::authStateChanges, this, &AuthCubit::onUserPublished,
            Qt::UniqueConnection);
}

// A missing user is ignored while the browser is awaited, so the waiting state stays until a user,
// an error or cancelSignIn replaces it.
void AuthCubit::onUserPublished(const std::optional<AuthUser>& user) {
    if (user)
        emitState(AuthAuthenticated{*user});
    else if (!std::holds_alternative<AuthAwaitingBrowser>(state()))
        emitState(AuthUnauthenticated{});
}

std::optional<AuthUser> AuthCubit::currentUser() const {
    if (auto* a = std::get_if<AuthAuthenticated>(&state()))
        return a->user;
    return std::nullopt;
}

QCoro::Task<QString> AuthCubit::getIdToken() {
    co_return co_await m_repository->getIdToken();
}

QCoro::Task<void> AuthCubit::signInWithGoogle() {
    QPointer<AuthCubit> self(this);
    emitState(AuthAwaitingBrowser{QString::fromLatin1(kAppName), Env::logoUrl()});
    try {
        co_await m_repository->signInWithGoogle();
    } catch (const DesktopGoogleAuthService::Cancelled&) {
        // The user went back to the login screen; nothing more to show.
    } catch (const std::exception& e) {
        if (self)
            self->emitState(AuthError{shownErrorText(e)});
    }
}

void AuthCubit::cancelSignIn() {
    // Emitted here, since the waiting state would swallow a missing user published by the
    // repository.
    emitState(AuthUnauthenticated{});
    m_repository->cancelSignIn();
}

QCoro::Task<void> AuthCubit::signOut() {
    co_await m_repository->signOut();
}

} // namespace ks::inline auth

#include "moc_auth_cubit.cpp"
