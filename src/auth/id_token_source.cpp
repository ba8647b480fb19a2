/*
 * Wraps the sign-in holder in a callable that doesn't keep it alive.
 */
#include "auth/id_token_source.h"

#include "auth/auth_cubit.h"
#include "shared/errors.h"

namespace ks::inline auth {

namespace {
// Taken by value, the pointer stays in the coroutine's own frame.
QCoro::Task<QString> askHolder(QPointer<AuthCubit> auth) {
    if (!auth)
        throw PlainException(QStringLiteral("Not signed in."));
    co_return co_await auth->getIdToken();
}
} // namespace

IdTokenSource idTokenSourceOf(AuthCubit* auth) {
    QPointer<AuthCubit> weak(auth);
    return [weak] { return askHolder(weak); };
}

} // namespace ks::inline auth
