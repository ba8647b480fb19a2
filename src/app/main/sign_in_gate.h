#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class AuthCubit;

// Decides by the sign-in state what the shell shows: the sign-in screens while nobody is
// signed in, the gate chain ending in the home view once a user is. Runs on every sign-in
// state and whenever the shell rebuilds.
class SignInGate : public QWidget {
    Q_OBJECT
public:
    explicit SignInGate(QWidget* parent = nullptr);

    void run();

    QWidget* page() const { return m_page; }
    bool showsGateChain() const { return m_page && m_pageIsChain; }

Q_SIGNALS:
    // The signed-in user went away or another user took their place: the user-scoped data
    // of the previous user must go. Emitted before the pages switch.
    void userScopeEnded();

private:
    void showPage(bool gateChain);

    QPointer<AuthCubit> m_auth;
    QPointer<QWidget> m_page;
    bool m_pageIsChain = false;
    std::optional<QString> m_scopeUid;
};
