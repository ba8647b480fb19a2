#pragma once

namespace ks::inline auth {
class AuthCubit;
}
class QWidget;

namespace ks::inline main {

// The signed-out page of the sign-in gate: the sign-in screens over `auth`.
QWidget* makeSignInView(AuthCubit* auth, QWidget* parent);

} // namespace ks::inline main
