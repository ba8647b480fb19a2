#include "main/user_session.h"

#include "agents/agents_cubit.h"
#include "api/ks_ai_apis.h"
#include "auth/auth_cubit.h"
#include "chat/chat_cubit.h"
#include "chat_history/chat_history_cubit.h"
#include "home/canvas_cubit.h"
#include "home/home_cubit.h"
#include "project/board_meeting_cubit.h"
#include "shared/cubit.h"
#include "shared/debug_log.h"
#include "shared/errors.h"
#include "ui/provider_set.h"

namespace ks::inline main {

namespace {

QCoro::Task<QString> tokenOf(QPointer<UserSession> session, QPointer<AuthCubit> auth) {
    if (!session || session->hasEnded() || !auth)
        throw PlainException(QStringLiteral("Not signed in."));
    const QString token = co_await auth->getIdToken();
    // A token that arrives after the session ended belongs to nobody signed in now.
    if (!session || session->hasEnded())
        throw PlainException(QStringLiteral("Not signed in."));
    co_return token;
}

} // namespace

UserSession::UserSession(QString uid, AuthCubit* auth, SettingsSource settings, QObject* parent)
    : QObject(parent), m_uid(std::move(uid)), m_auth(auth), m_settings(std::move(settings)) {
    setObjectName(QStringLiteral("userSession"));
}

UserSession::~UserSession() {
    end();
}

IdTokenSource UserSession::idTokenSource() {
    QPointer<UserSession> self(this);
    QPointer<AuthCubit> auth = m_auth;
    return [self, auth] { return tokenOf(self, auth); };
}

QCoro::Task<void> UserSession::handTokenToApi() {
    QPointer<UserSession> self(this);
    QPointer<AuthCubit> auth = m_auth;
    try {
        const QString token = co_await tokenOf(self, auth);
        if (!self || self->hasEnded())
            co_return;
        KsAiApis::setToken(token);
    } catch (const std::exception& e) {
        DebugLog::line(QStringLiteral("Error setting API token: ") + errorText(e));
    }
}

HomeCubit* UserSession::home() {
    if (!m_home)
        m_home = new HomeCubit(std::make_shared<HomeRepository>(HomeMode::Home), this);
    return m_home;
}

CanvasCubit* UserSession::canvas() {
    if (!m_canvas)
        m_canvas = new CanvasCubit(this);
    return m_canvas;
}

AgentsCubit* UserSession::agents() {
    if (!m_agents)
        m_agents = new AgentsCubit(m_auth, idTokenSource(), this);
    return m_agents;
}

ChatHistoryCubit* UserSession::chatHistory() {
    if (!m_chatHistory)
        m_chatHistory = new ChatHistoryCubit(m_auth, home(), idTokenSource(), this);
    return m_chatHistory;
}

ChatCubit* UserSession::chat() {
    if (!m_chat) {
        SettingsCubit* settings = m_settings ? m_settings() : nullptr;
        HomeCubit* h = home();
        AgentsCubit* a = agents();
        CanvasCubit* c = canvas();
        m_chat = new ChatCubit(std::make_shared<ChatRepository>(), m_auth, settings, a, c, h, idTokenSource(),
                               this);
    }
    return m_chat;
}

BoardMeetingCubit* UserSession::boardMeeting() {
    if (!m_boardMeeting)
        m_boardMeeting = new BoardMeetingCubit(this);
    return m_boardMeeting;
}

template <> bool UserSession::hasCreated<HomeCubit>() const {
    return bool(m_home);
}
template <> bool UserSession::hasCreated<CanvasCubit>() const {
    return bool(m_canvas);
}
template <> bool UserSession::hasCreated<AgentsCubit>() const {
    return bool(m_agents);
}
template <> bool UserSession::hasCreated<ChatHistoryCubit>() const {
    return bool(m_chatHistory);
}
template <> bool UserSession::hasCreated<ChatCubit>() const {
    return bool(m_chat);
}

void UserSession::provideTo(QWidget* host) {
    ProviderSet* p = ProviderSet::ensure(host);
    QPointer<UserSession> self(this);
    p->provideLazy<HomeCubit>([self](QObject*) { return self ? self->home() : nullptr; });
    p->provideLazy<CanvasCubit>([self](QObject*) { return self ? self->canvas() : nullptr; });
    p->provideLazy<AgentsCubit>([self](QObject*) { return self ? self->agents() : nullptr; });
    p->provideLazy<ChatHistoryCubit>([self](QObject*) { return self ? self->chatHistory() : nullptr; });
    p->provideLazy<ChatCubit>([self](QObject*) { return self ? self->chat() : nullptr; });
    p->provideLazy<BoardMeetingCubit>([self](QObject*) { return self ? self->boardMeeting() : nullptr; });
}

void UserSession::end() {
    if (m_ended)
        return;
    m_ended = true;
    DebugLog::line(QStringLiteral("[UserSession] session ended"));
    KsAiApis::clearToken();
    if (m_chat)
        m_chat->close();
    for (CubitBase* holder :
         std::initializer_list<CubitBase*>{m_home, m_canvas, m_agents, m_chatHistory, m_boardMeeting}) {
        if (holder)
            holder->close();
    }
}

} // namespace ks::inline main
