#pragma once

namespace ks::inline auth {
class AuthCubit;
}
namespace ks::inline theme {
class ThemeCubit;
}
class QWidget;

namespace ks::inline main {

// The signed-out page of the sign-in gate: the sign-in screens over `auth`, whose theme
// button toggles `theme`.
QWidget* makeSignInView(AuthCubit* auth, ThemeCubit* theme, QWidget* parent);

} // namespace ks::inline main
