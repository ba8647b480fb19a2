#pragma once

#include "agents_state/agents_cubit.h"
#include "auth/auth_cubit.h"
#include "auth/auth_repository.h"
#include "chat/chat_panel_deps.h"
#include "chat_state/chat_cubit.h"
#include "home_state/canvas_cubit.h"
#include "home_state/home_cubit.h"
#include "settings_state/settings_cubit.h"
#include "test_env.h"

#include <QStringList>
#include <memory>

namespace ks::inline testing {

// The chat holder with the holders it leans on, a signed-in user "u1" whose token is
// "tok", and the stand-in backend answering at once.
struct ChatFixture {
    ChatFixture();
    ~ChatFixture();

    static QCoro::Task<QString> fixedToken();

    // As when the user's session ends: the chat holder is closed and destroyed, and a new one
    // (the next session's) takes its place.
    void replaceChat();
    // What the chat holder is made with: the fixture's holders and user, the machine's services.
    ChatCubitDeps chatDeps();

    // Seeds the settings with tool-server entries (emits a settings state).
    void setServers(const QList<McpServerEntry>& entries);
    static McpServerEntry entry(const QString& name, McpServerType type, const QString& url = {},
                                bool enabled = true, std::optional<QList<DesktopCapability>> caps = {});

    std::shared_ptr<ChatRepository> repo() const { return chat->getStateRepo(); }
    // The fixture's holders as the chat screens take them (no history, meetings or project).
    ChatPanelDeps panelDeps() const;
    // "type:content" of each message in order.
    QStringList transcript() const;
    static QStringList transcriptOf(const ChatRepository& repo);
    // One line per emission so far: see describe().
    QStringList emissions;
    // "sending|status|stream|thinking|<n> msgs|<last content>" of the current state.
    QString describe() const;

    TestEnv env;
    BackendStandin& standin;
    AuthRepository* authRepository;
    AuthCubit* auth;
    SettingsCubit* settings;
    AgentsCubit* agents;
    CanvasCubit* canvas;
    HomeCubit* home;
    ChatCubit* chat;
};

} // namespace ks::inline testing
