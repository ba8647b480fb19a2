#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

class QVBoxLayout;

namespace ks::inline auth {

class AuthCubit;

// Shows the screen of the current sign-in state of its AuthCubit: a
// progress page while the stored session is looked at, the unauthenticated builder's view
// (the login screen), the awaiting-browser screen, the error screen, or the authenticated
// builder's view. It rebuilds its screen on every state.
class AuthWidget : public QWidget {
    Q_OBJECT
public:
    using Builder = std::function<QWidget*(QWidget* parent)>;

    // Without a holder it shows the progress page.
    AuthWidget(AuthCubit* cubit, Builder authenticatedBuilder, Builder unauthenticatedBuilder,
               QWidget* parent = nullptr);

    const Builder authenticatedBuilder;
    const Builder unauthenticatedBuilder;

    QWidget* currentScreen() const { return m_screen; }

private:
    void rebuild();

    QPointer<AuthCubit> m_cubit;
    QPointer<QWidget> m_screen;
    QVBoxLayout* m_layout;
};

} // namespace ks::inline auth
