#pragma once

#include "main/user_session.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <map>
#include <optional>

namespace ks::inline auth {
class AuthCubit;
}
namespace ks::inline theme {
class ThemeCubit;
}
namespace ks::inline onboarding {
class OnboardingMarks;
}

namespace ks::inline main {

// The settings screen on its providers over the whole of `host`, with the holders provided to
// `host` (the gate chain's invitation to add a provider opens it). Gone once the user left it.
QWidget* pushProviderSettings(QWidget* host);

// Decides by the sign-in state what the shell shows: the sign-in screens while nobody is
// signed in, the gate chain ending in the home view once a user is. Runs on every sign-in
// state and whenever the shell rebuilds. A signed-in user gets a session of their own that
// provides their holders to the gate chain; a sign-out or another user ends it with its pages.
// The home view gets the session's holders with the application's own (sign-in, settings,
// theme), and the gates the marks of that user kept for the whole run.
class SignInGate : public QWidget {
    Q_OBJECT
public:
    SignInGate(AuthCubit* auth, UserSession::SettingsSource settings, ThemeCubit* theme,
               QWidget* parent = nullptr);

    void run();

    QWidget* page() const { return m_page; }
    bool showsGateChain() const { return m_page && m_pageIsChain; }
    // The signed-in user's session, or null while nobody is signed in.
    UserSession* session() const { return m_session; }

Q_SIGNALS:
    // The signed-in user went away or another user took their place; their session has
    // ended. Emitted before the pages switch.
    void userScopeEnded();

private:
    void showPage(bool gateChain);
    void endSession();

    QPointer<AuthCubit> m_auth;
    UserSession::SettingsSource m_settings;
    QPointer<ThemeCubit> m_theme;
    QPointer<QWidget> m_page;
    bool m_pageIsChain = false;
    QPointer<UserSession> m_session;
    // What the start gates remember of each user who signed in on this run, by user id: a
    // user who signs out and in again is not asked again, another user is.
    std::map<QString, OnboardingMarks*> m_marks;
};

} // namespace ks::inline main
