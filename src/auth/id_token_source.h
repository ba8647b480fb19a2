#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <functional>

namespace ks::inline auth {

class AuthCubit;

// Where a holder gets a fresh ID token for its backend calls: the sign-in holder, unless a
// test hands out fixed tokens instead.
using IdTokenSource = std::function<QCoro::Task<QString>()>;

// Asks the sign-in holder; fails with "Not signed in." once it is gone.
IdTokenSource idTokenSourceOf(AuthCubit* auth);

} // namespace ks::inline auth
