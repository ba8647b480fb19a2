/*
 * Keeps the state holders of one signed-in user and ties their life to that sign-in. The
 * constructor sets up the backend session and a table of factories; `holderOf` runs a factory on
 * the first request and keeps the result, and `provideTo` offers the same holders to a widget
 * tree. Tokens come through `tokenOf`, which refuses once the session has ended. `end` closes the
 * holders and then the backend session, and the destructor makes sure it has run.
 */
#include "main/user_session.h"

#include "agents_state/agents_cubit.h"
#include "api/account_api.h"
#include "api/backend_session.h"
#include "auth/auth_cubit.h"
#include "chat/chat_reply_actions.h"
#include "chat_history_state/chat_history_cubit.h"
#include "chat_state/chat_cubit.h"
#include "groups_state/board_meeting_cubit.h"
#include "home_state/canvas_cubit.h"
#include "home_state/home_cubit.h"
#include "home_state/notes_cubit.h"
#include "main/chat_machine_services.h"
#include "project_state/project_cubit.h"
#include "project_state/project_indexing_cubit.h"
#include "project_state/project_workspace_sync_service.h"
#include "settings_state/llm_profiles_cubit.h"
#include "settings_state/settings_cubit.h"
#include "shared/debug_log.h"
#include "shared/errors.h"
#include "ui/provider_set.h"

namespace ks::inline main {

namespace {

// The signed-in user's id, as the sign-in holder has it now.
QString signedInUid(const QPointer<AuthCubit>& auth) {
    // Both a destroyed sign-in holder and any state other than signed in give an empty id.
    const auto* signedIn = auth ? std::get_if<AuthAuthenticated>(&auth->state()) : nullptr;
    return signedIn ? signedIn->user.uid : QString();
}

// The weak pointers are taken by value because the coroutine's frame must own them while it waits:
// session and sign-in holder may both be destroyed before the token arrives. Failure is reported
// by throwing, not by an empty token.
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

// The order of registration counts, since `end` closes in reverse: a holder belongs after the ones
// it leans on. `ChatCubit`, for instance, comes after the home, canvas and agents holders it uses,
// so it is closed before them.
void registerUserHolders(UserSession& s) {
    s.registerHolder<HomeCubit>(
        [](UserSession& u) { return new HomeCubit(std::make_shared<HomeRepository>(HomeMode::Home), &u); });
    s.registerHolder<CanvasCubit>([](UserSession& u) { return new CanvasCubit(&u); });
    s.registerHolder<AgentsCubit>(
        [](UserSession& u) { return new AgentsCubit(u.backend(), u.idTokenSource(), &u); });
    s.registerHolder<ChatHistoryCubit>([](UserSession& u) {
        return new ChatHistoryCubit(u.holder<HomeCubit>(), u.backend(), u.idTokenSource(), &u);
    });
    s.registerHolder<ChatCubit>([](UserSession& u) {
        // Its collaborators first, in the order the chat looks them up.
        SettingsCubit* settings = u.settings();
        HomeCubit* home = u.holder<HomeCubit>();
        AgentsCubit* agents = u.holder<AgentsCubit>();
        CanvasCubit* canvas = u.holder<CanvasCubit>();
        QPointer<AuthCubit> auth = u.auth();
        // The user id is passed as a function that reads the sign-in state at each call, so it
        // turns empty after a sign-out.
        ChatCubitDeps deps{u.backend(), chatMachineServices(), u.idTokenSource(),
                           [auth] { return signedInUid(auth); }};
        deps.settings = settings;
        deps.agents = agents;
        deps.canvas = canvas;
        deps.home = home;
        return new ChatCubit(std::make_shared<ChatRepository>(), std::move(deps), &u);
    });
    s.registerHolder<BoardMeetingCubit>(
        [](UserSession& u) { return new BoardMeetingCubit(u.backend(), &u); });
    s.registerHolder<ProjectCubit>([](UserSession& u) { return new ProjectCubit(u.backend(), &u); });
    s.registerHolder<ProjectIndexingCubit>(
        [](UserSession& u) { return new ProjectIndexingCubit(u.backend(), &u); });
    // The notes of the personal workspace, user-wide.
    s.registerHolder<NotesCubit>([](UserSession& u) { return new NotesCubit(u.backend(), &u); });
    s.registerHolder<LlmProfilesCubit>([](UserSession& u) { return new LlmProfilesCubit(u.backend(), &u); });
    s.registerHolder<ProjectWorkspaceSyncService>(
        [](UserSession& u) { return new ProjectWorkspaceSyncService(u.backend(), &u); });
}

UserSession::UserSession(QString uid, AuthCubit* auth, SettingsSource settings, QObject* parent)
    : QObject(parent), m_uid(std::move(uid)), m_auth(auth), m_settings(std::move(settings)) {
    setObjectName(QStringLiteral("userSession"));
    // `idTokenSource` copies `m_auth`, which the initialiser list has already set.
    m_backend = new BackendSession(idTokenSource(), this);
    registerUserHolders(*this);
    // The backend keeps a copy of the user's canvas choice.
    if (SettingsCubit* s = this->settings()) {
        // With the session as context the connection goes when it is destroyed; the `m_ended`
        // check covers the time between its end and its destruction.
        connect(s, &SettingsCubit::uiCanvasToggled, this, [this](bool enabled) {
            if (!m_ended)
                m_backend->client<AccountApi>().updatePreferences(enabled);
        });
    }
}

// Runs while the backend session and the holders, all children of this object, still exist;
// `QObject` deletes them only afterwards. After an earlier `end` this does nothing.
UserSession::~UserSession() {
    end();
}

// The returned function holds only weak pointers, so it may outlive the session; calling it then
// fails with "Not signed in."
IdTokenSource UserSession::idTokenSource() {
    QPointer<UserSession> self(this);
    QPointer<AuthCubit> auth = m_auth;
    return [self, auth] { return tokenOf(self, auth); };
}

// After the wait only `self` may be used, because `this` may have been destroyed meanwhile. A
// failure is logged and does not reach the caller.
QCoro::Task<void> UserSession::handTokenToApi() {
    QPointer<UserSession> self(this);
    QPointer<AuthCubit> auth = m_auth;
    try {
        const QString token = co_await tokenOf(self, auth);
        if (!self || self->hasEnded())
            co_return;
        self->m_backend->setToken(token);
    } catch (const std::exception& e) {
        DebugLog::line(QStringLiteral("Error setting API token: ") + errorText(e));
    }
}

// The pointer is good only until the table grows.
UserSession::Entry* UserSession::entryOf(std::type_index type) {
    for (Entry& e : m_entries)
        if (e.type == type)
            return &e;
    return nullptr;
}

const UserSession::Entry* UserSession::entryOf(std::type_index type) const {
    for (const Entry& e : m_entries)
        if (e.type == type)
            return &e;
    return nullptr;
}

// Returns null for a type that was not registered. The first request makes the holder, and its
// factory may come back here: asking for `ChatCubit` first makes `HomeCubit`, `AgentsCubit` and
// `CanvasCubit` if they are not there yet.
void* UserSession::holderOf(std::type_index type) {
    Entry* entry = entryOf(type);
    if (!entry)
        return nullptr;
    if (!entry->made) {
        // Making a holder may make the ones it leans on first, which may grow the table's
        // storage: the entry is found again afterwards.
        QObject* made = entry->make(*this);
        entry = entryOf(type);
        entry->made = made;
    }
    return entry->asHolder(entry->made);
}

// Asks without making anything, unlike `holderOf`.
bool UserSession::hasCreatedOf(std::type_index type) const {
    const Entry* entry = entryOf(type);
    return entry && entry->made;
}

void UserSession::provideTo(QWidget* host) {
    ProviderSet* p = ProviderSet::ensure(host);
    // The host may outlive the session; a lookup after that gets null from these functions.
    QPointer<UserSession> self(this);
    p->provideLazy<BackendSession>([self](QObject*) { return self ? &self->backend() : nullptr; });
    for (const Entry& entry : m_entries)
        entry.provide(p, self);
    // Replies send their actions (UI-block buttons, plan requests) into the chat.
    p->provideLazy<ReplyActions>([self](QObject* owner) -> ReplyActions* {
        // The actions object belongs to the `owner` passed in, not to the session, while the chat
        // it sends to is the session's own, made here if need be.
        return self ? new ChatReplyActions(self->holder<ChatCubit>(), owner) : nullptr;
    });
}

void UserSession::end() {
    if (m_ended)
        return;
    // Set before anything is closed, so that token requests made during the shutdown are refused
    // and a nested call returns at once.
    m_ended = true;
    DebugLog::line(QStringLiteral("[UserSession] session ended"));
    // The holders first, so that what the backend session's end still completes finds them
    // closed and writes nothing; the last registered first, since holders lean on earlier ones.
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
        // Holders that were never made are null here and are skipped, as are those that are not a
        // `CubitBase`. With home, chat and notes made, the order is notes, chat, home.
        if (auto* holder = qobject_cast<CubitBase*>(it->made.data()))
            holder->close();
    }
    m_backend->end();
}

} // namespace ks::inline main

#include "moc_user_session.cpp"
