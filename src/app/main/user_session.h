#pragma once

#include "auth/id_token_source.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

namespace ks::inline api {
class BackendSession;
}
namespace ks::inline agents {
class AgentsCubit;
}
namespace ks::inline auth {
class AuthCubit;
}
namespace ks::inline project {
class BoardMeetingCubit;
}
namespace ks::inline home {
class CanvasCubit;
class HomeCubit;
} // namespace ks::inline home
namespace ks::inline chat {
class ChatCubit;
}
namespace ks::inline chat_history {
class ChatHistoryCubit;
}
namespace ks::inline settings {
class SettingsCubit;
}
class QWidget;

namespace ks::inline main {

// Everything that belongs to one signed-in user: the user's state holders and the user's
// access to the backend. Made when the user signs in, ended when the user signs out or
// another user signs in. Nothing of one user's data or running work reaches the next user:
// the next session has holders of its own, and the ended session's token source answers
// "Not signed in." to everything still under way in it.
class UserSession : public QObject {
    Q_OBJECT
public:
    using SettingsSource = std::function<SettingsCubit*()>;

    UserSession(QString uid, AuthCubit* auth, SettingsSource settings, QObject* parent = nullptr);
    ~UserSession() override;

    const QString& uid() const { return m_uid; }
    bool hasEnded() const { return m_ended; }

    // The user's ID token for as long as this session lasts.
    IdTokenSource idTokenSource();
    // The user's access to the backend: every request of the user goes through it, and it
    // ends with this session.
    BackendSession& backend() { return *m_backend; }
    // Gives the backend client the user's ID token (again); a failure is logged.
    QCoro::Task<void> handTokenToApi();

    // The user's holders, each made on first use with the holders it leans on.
    HomeCubit* home();
    CanvasCubit* canvas();
    AgentsCubit* agents();
    ChatHistoryCubit* chatHistory();
    ChatCubit* chat();
    BoardMeetingCubit* boardMeeting();
    template <typename T> bool hasCreated() const;

    // Provides the holders to a widget subtree (made on the first lookup that reaches them).
    void provideTo(QWidget* host);

    // Stops the holders and forgets the token handed to the backend client; the holders
    // go with this object.
    void end();

private:
    QString m_uid;
    QPointer<AuthCubit> m_auth;
    SettingsSource m_settings;
    bool m_ended = false;
    BackendSession* m_backend;
    QPointer<HomeCubit> m_home;
    QPointer<CanvasCubit> m_canvas;
    QPointer<AgentsCubit> m_agents;
    QPointer<ChatHistoryCubit> m_chatHistory;
    QPointer<ChatCubit> m_chat;
    QPointer<BoardMeetingCubit> m_boardMeeting;
};

template <> bool UserSession::hasCreated<HomeCubit>() const;
template <> bool UserSession::hasCreated<CanvasCubit>() const;
template <> bool UserSession::hasCreated<AgentsCubit>() const;
template <> bool UserSession::hasCreated<ChatHistoryCubit>() const;
template <> bool UserSession::hasCreated<ChatCubit>() const;

} // namespace ks::inline main
