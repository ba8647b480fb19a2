#include "main/sign_in_view_factory.h"

#include "auth/auth_cubit.h"
#include "auth/auth_widget.h"
#include "auth/kestrova_login_screen.h"
#include "theme/theme_cubit.h"

#include <QPointer>

namespace ks::inline main {

QWidget* makeSignInView(AuthCubit* auth, ThemeCubit* theme, QWidget* parent) {
    const QPointer<AuthCubit> weakAuth(auth);
    const QPointer<ThemeCubit> weakTheme(theme);
    // The gate puts the signed-in user's own pages in place of this view as soon as the
    // user is known: the user's work is never shown here.
    auto signedIn = [](QWidget* page) -> QWidget* { return new QWidget(page); };
    auto signedOut = [weakAuth, weakTheme](QWidget* page) -> QWidget* {
        auto* screen = new KestrovaLoginScreen(
            [weakAuth] {
                if (weakAuth)
                    weakAuth->signInWithGoogle();
            },
            page);
        screen->setOnToggleTheme([weakTheme] {
            if (weakTheme)
                weakTheme->toggleTheme();
        });
        return screen;
    };
    auto* view = new AuthWidget(auth, signedIn, signedOut, parent);
    view->setObjectName(QStringLiteral("signInView"));
    return view;
}

} // namespace ks::inline main
