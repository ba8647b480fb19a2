#include "main/sign_in_view_factory.h"

#include "auth/auth_cubit.h"
#include "auth/auth_widget.h"
#include "auth/kestrova_login_screen.h"
#include "main/home_widget.h"
#include "onboarding/engine_setup_gate.h"
#include "onboarding/llm_provider_gate.h"
#include "shared/cubit.h"
#include "theme/theme_cubit.h"

#include <QPointer>

namespace ks::inline main {

QWidget* makeSignInView(AuthCubit* auth, QWidget* parent) {
    const QPointer<AuthCubit> weakAuth(auth);
    auto signedIn = [](QWidget* page) -> QWidget* {
        auto* chain = new LlmProviderGate(new EngineSetupGate(new HomeWidget()));
        chain->setParent(page);
        return chain;
    };
    auto signedOut = [weakAuth](QWidget* page) -> QWidget* {
        auto* screen = new KestrovaLoginScreen(
            [weakAuth] {
                if (weakAuth)
                    weakAuth->signInWithGoogle();
            },
            page);
        const QPointer<KestrovaLoginScreen> weakScreen(screen);
        screen->setOnToggleTheme([weakScreen] {
            if (!weakScreen)
                return;
            if (ThemeCubit* theme = lookup<ThemeCubit>(weakScreen))
                theme->toggleTheme();
        });
        return screen;
    };
    auto* view = new AuthWidget(signedIn, signedOut, parent);
    view->setObjectName(QStringLiteral("signInView"));
    return view;
}

} // namespace ks::inline main
