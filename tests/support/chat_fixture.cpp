#include "support/chat_fixture.h"

#include "main/chat_machine_services.h"
#include "main/chat_screens.h"
#include "routes/chat_stream_routes.h"
#include "services/mcp_server_service.h"
#include "shared/debug_log.h"

namespace ks::inline testing {

namespace {
// An unset value reads "-", so it differs from one that is set but empty.
QString opt(const std::optional<QString>& v) {
    return v ? *v : QStringLiteral("-");
}
} // namespace

QCoro::Task<QString> ChatFixture::fixedToken() {
    co_return QStringLiteral("tok");
}

ChatFixture::ChatFixture() : standin(env.standin()) {
    DebugLog::startCapture();
    standin.store<ChatStreamStore>().tokenDelayMs = 0;
    env.backend().setTokenSource(&ChatFixture::fixedToken);
    env.backend().setToken(QStringLiteral("tok"));
    authRepository = new AuthRepository(QString());
    auth = new AuthCubit(authRepository);
    AuthUser user;
    user.uid = QStringLiteral("u1");
    // Puts the signed-in state in place directly, without a sign-in; chatDeps reads the uid from
    // it.
    auth->emitState(AuthAuthenticated{user});
    settings = new SettingsCubit(McpServerService::instance());
    // The chat cases script their own tool servers; the stored defaults would add registrations.
    setServers({});
    agents = new AgentsCubit(env.backend(), &ChatFixture::fixedToken);
    canvas = new CanvasCubit();
    home = new HomeCubit(std::make_shared<HomeRepository>(HomeMode::Home));
    // Comes last because chatDeps passes on the cubits created above.
    chat = new ChatCubit(std::make_shared<ChatRepository>(), chatDeps());
    // With the chat as context the connection ends with it. States emitted inside its constructor
    // are not logged.
    QObject::connect(chat, &CubitBase::stateChanged, chat, [this] { emissions << describe(); });
}

ChatCubitDeps ChatFixture::chatDeps() {
    // The lambda may be called after the holder is gone; the guarded pointer then makes it return
    // an empty uid.
    QPointer<AuthCubit> signIn = auth;
    ChatCubitDeps deps{env.backend(), chatMachineServices(), &ChatFixture::fixedToken, [signIn] {
                           const auto* user =
                               signIn ? std::get_if<AuthAuthenticated>(&signIn->state()) : nullptr;
                           return user ? user->user.uid : QString();
                       }};
    deps.settings = settings;
    deps.agents = agents;
    deps.canvas = canvas;
    deps.home = home;
    return deps;
}

// The chat goes first, as it holds pointers to the others.
ChatFixture::~ChatFixture() {
    delete chat;
    delete home;
    delete canvas;
    delete agents;
    delete settings;
    // The sign-in holder may have taken the repository over.
    QPointer<AuthRepository> repository(authRepository);
    delete auth;
    // Null if deleting the holder took the repository along, and deleting null does nothing.
    delete repository.data();
    DebugLog::stopCapture();
}

// Starts over with an empty repository but the same surrounding cubits and log. Pointers to the
// old chat, also those in an earlier panelDeps result, are dead afterwards.
void ChatFixture::replaceChat() {
    chat->close();
    delete chat;
    chat = new ChatCubit(std::make_shared<ChatRepository>(), chatDeps());
    QObject::connect(chat, &CubitBase::stateChanged, chat, [this] { emissions << describe(); });
}

void ChatFixture::setServers(const QList<McpServerEntry>& entries) {
    // Works on a copy, so the other settings stay as they are.
    SettingsState next = settings->state();
    next.mcpServers = entries;
    settings->emitState(next);
}

McpServerEntry ChatFixture::entry(const QString& name, McpServerType type, const QString& url, bool enabled,
                                  std::optional<QList<DesktopCapability>> caps) {
    McpServerEntry e;
    // Derived from the name, so two entries with the same name share an id.
    e.id = QStringLiteral("id-") + name;
    e.name = name;
    e.url = url;
    e.enabled = enabled;
    e.isBuiltIn = type == McpServerType::builtIn;
    e.serverType = type;
    e.enabledCapabilities = std::move(caps);
    return e;
}

ChatPanelDeps ChatFixture::panelDeps() const {
    ChatPanelDeps deps;
    deps.chat = chat;
    deps.agents = agents;
    deps.home = home;
    deps.settings = settings;
    setSignedInUser(deps, auth);
    return deps;
}

QStringList ChatFixture::transcript() const {
    return transcriptOf(*repo());
}

QStringList ChatFixture::transcriptOf(const ChatRepository& repo) {
    QStringList out;
    for (const auto& [id, m] : repo.messages)
        out << m.messageType + QLatin1Char(':') + m.content;
    return out;
}

// Joins six fields with bars; an idle chat with nothing set reads "idle|-|-|-|0 msgs|-".
QString ChatFixture::describe() const {
    const auto r = repo();
    const QString last = r->messages.isEmpty() ? QStringLiteral("-") : r->messages.values().back().content;
    return QStringList{r->isSending ? QStringLiteral("sending") : QStringLiteral("idle"),
                       opt(r->statusText),
                       opt(r->activeStreamId),
                       opt(r->thinkingText),
                       QString::number(r->messages.size()) + QStringLiteral(" msgs"),
                       last}
        .join(QLatin1Char('|'));
}

} // namespace ks::inline testing
