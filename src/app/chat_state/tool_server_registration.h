#pragma once

#include "settings_state/mcp_server_entry.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace ks::inline api {
class SessionApi;
}
namespace ks::inline settings {
class SettingsCubit;
}

namespace ks::inline chat {

// Registers the tool servers the user enabled with the backend for one chat session, and
// keeps that registration in step: again when the local bridge restarts, again with less
// when the user takes access away, and for new entries when the user enables more.
class ChatMachine;

class ToolServerRegistration : public QObject {
    Q_OBJECT
public:
    // What the registration needs to know of the chat that owns it, asked at the moment.
    struct ChatSide {
        std::function<QString()> userId;
        std::function<std::optional<QString>()> activeProjectId;
        // The backend session the chat shows now, if any.
        std::function<std::optional<QString>()> shownSessionId;
        // The specialist agents the backend named for the registered tools, joined.
        std::function<void(const QString&)> specialistsNamed;
    };

    ToolServerRegistration(SettingsCubit* settings, ChatMachine& machine, SessionApi& sessions, ChatSide chat,
                           QObject* parent = nullptr);

    // Registers the enabled servers for the session unless it is registered already.
    QCoro::Task<void> registerSession(QString sessionId);
    // Withdraws the registration of that session, if it is the registered one.
    QCoro::Task<void> deregisterSession(QString sessionId);
    QCoro::Task<void> registerAgain(QString sessionId);

    std::optional<QString> registeredSessionId() const { return m_registeredSessionId; }
    // Forgets which session is registered (a new chat or another session takes over).
    void forget() { m_registeredSessionId.reset(); }
    // Stops following settings and bridge restarts.
    void close();

private:
    void onSettingsChanged();
    QCoro::Task<void> onBridgeRestarted();

    QPointer<SettingsCubit> m_settings;
    ChatMachine& m_machine;
    SessionApi& m_sessions;
    ChatSide m_chat;
    std::optional<QString> m_registeredSessionId;
    int m_enabledServerCount = 0;
    // What the enabled entries granted when the settings were last seen, by entry id.
    QList<QPair<QString, QList<DesktopCapability>>> m_grantedAccess;
    QList<QMetaObject::Connection> m_subscriptions;
    // Moves whenever the user takes tool access away; a registration that was under way
    // then carried the old access and is redone when it lands.
    int m_accessRevision = 0;
};

} // namespace ks::inline chat
