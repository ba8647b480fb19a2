#pragma once

#include <QWidget>

namespace ks::inline ui {
class ProviderSet;
}

namespace ks::inline main {

class SignInGate;

// The root view: provides the application-wide state holders to everything below it,
// applies the theme, and shows what the sign-in gate decides.
class MyApp : public QWidget {
    Q_OBJECT
public:
    explicit MyApp(QWidget* parent = nullptr);

    ProviderSet* providers() const { return m_providers; }
    SignInGate* gate() const { return m_gate; }

private:
    void _provideHolders();
    // Applies the toolkit theme of the current theme state and runs the sign-in gate again.
    void _rebuildShell();

    ProviderSet* m_providers;
    SignInGate* m_gate = nullptr;
    bool m_shellBuilt = false;
};

} // namespace ks::inline main
