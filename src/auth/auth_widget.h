#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

class QVBoxLayout;

namespace ks::inline auth {

class AuthCubit;

// Shows the screen of the current sign-in state of the nearest AuthCubit above it: a
// progress page while the stored session is looked at, the unauthenticated builder's view
// (the login screen), the awaiting-browser screen, the error screen, or the authenticated
// builder's view. It rebuilds its screen on every state.
class AuthWidget : public QWidget {
    Q_OBJECT
public:
    using Builder = std::function<QWidget*(QWidget* parent)>;

    // Give a parent under the AuthCubit's provider (or call attach() once it has one).
    AuthWidget(Builder authenticatedBuilder, Builder unauthenticatedBuilder, QWidget* parent = nullptr);

    const Builder authenticatedBuilder;
    const Builder unauthenticatedBuilder;

    // Follows this holder instead of looking one up.
    void attach(AuthCubit* cubit);
    QWidget* currentScreen() const { return m_screen; }

protected:
    bool event(QEvent* event) override;

private:
    void rebuild();

    QPointer<AuthCubit> m_cubit;
    QPointer<QWidget> m_screen;
    QVBoxLayout* m_layout;
};

} // namespace ks::inline auth
