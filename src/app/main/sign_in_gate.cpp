#include "main/sign_in_gate.h"

#include "agents_state/agents_cubit.h"
#include "api/backend_session.h"
#include "auth/auth_cubit.h"
#include "chat_history_state/chat_history_cubit.h"
#include "chat_state/chat_cubit.h"
#include "groups_state/board_meeting_cubit.h"
#include "home_state/canvas_cubit.h"
#include "home_state/home_cubit.h"
#include "home_state/notes_cubit.h"
#include "main/home_widget.h"
#include "main/sign_in_view_factory.h"
#include "onboarding/engine_setup_gate.h"
#include "onboarding/llm_provider_gate.h"
#include "onboarding_state/onboarding_marks.h"
#include "project_state/project_cubit.h"
#include "project_state/project_indexing_cubit.h"
#include "project_state/project_workspace_sync_service.h"
#include "settings/settings_page.h"
#include "settings_state/llm_profiles_cubit.h"
#include "settings_state/settings_cubit.h"
#include "shared/cubit.h"
#include "theme/theme_cubit.h"

#include <QVBoxLayout>

namespace ks::inline main {

namespace {

// The home view's holders, made when the home asks for them: the user's from their session,
// the application's own beside them; none once the session has ended.
HomeWidget::HoldersSource homeHolders(QPointer<UserSession> session, QPointer<AuthCubit> auth,
                                      UserSession::SettingsSource settings, QPointer<ThemeCubit> theme) {
    return [session, auth, settings, theme]() -> std::optional<DesktopHomeLayout::Holders> {
        if (!session || session->hasEnded())
            return std::nullopt;
        DesktopHomeLayout::Holders holders(session->backend());
        holders.auth = auth;
        holders.settings = settings ? settings() : nullptr;
        holders.theme = theme;
        holders.home = session->holder<HomeCubit>();
        holders.chat = session->holder<ChatCubit>();
        holders.canvas = session->holder<CanvasCubit>();
        holders.meetings = session->holder<BoardMeetingCubit>();
        holders.agents = session->holder<AgentsCubit>();
        holders.chatHistory = session->holder<ChatHistoryCubit>();
        holders.projects = session->holder<ProjectCubit>();
        holders.indexing = session->holder<ProjectIndexingCubit>();
        holders.userNotes = session->holder<NotesCubit>();
        holders.workspaceSync = session->holder<ProjectWorkspaceSyncService>();
        holders.profiles = session->holder<LlmProfilesCubit>();
        return holders;
    };
}

} // namespace

SignInGate::SignInGate(AuthCubit* auth, UserSession::SettingsSource settings, ThemeCubit* theme,
                       QWidget* parent)
    : QWidget(parent), m_auth(auth), m_settings(std::move(settings)), m_theme(theme) {
    setObjectName(QStringLiteral("signInGate"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (m_auth)
        connect(m_auth, &CubitBase::stateChanged, this, &SignInGate::run);
}

void SignInGate::run() {
    const std::optional<AuthUser> user = m_auth ? m_auth->currentUser() : std::nullopt;
    if (m_session && (!user || user->uid != m_session->uid()))
        endSession();

    if (user) {
        if (!m_session) {
            m_session = new UserSession(user->uid, m_auth, m_settings, this);
            OnboardingMarks*& marks = m_marks[user->uid];
            if (!marks)
                marks = new OnboardingMarks(this);
            m_session->registerHolder<OnboardingMarks>([marks](UserSession&) { return marks; });
        }
        m_session->handTokenToApi();
        showPage(true);
    } else {
        showPage(false);
    }
}

void SignInGate::endSession() {
    UserSession* ended = m_session;
    m_session = nullptr;
    ended->end();
    Q_EMIT userScopeEnded();
    // The pages showed the ended session's holders; the next user gets pages of their own.
    if (m_page && m_pageIsChain) {
        m_page->hide();
        m_page->deleteLater();
        m_page = nullptr;
    }
    // Later, as the pages: the change may come from inside a handler of one of its holders.
    ended->deleteLater();
}

QWidget* pushProviderSettings(QWidget* host) {
    SettingsPageDeps deps;
    deps.settings = lookup<SettingsCubit>(host);
    deps.theme = lookup<ThemeCubit>(host);
    deps.auth = lookup<AuthCubit>(host);
    deps.profiles = lookup<LlmProfilesCubit>(host);
    // The user's backend session, which the sections that ask the backend (the code index's
    // embedding model) go through; without it they show themselves unavailable.
    deps.backend = lookup<BackendSession>(host);
    return SettingsPage::pushFullPage(host, deps, QStringLiteral("providers"));
}

void SignInGate::showPage(bool gateChain) {
    if (m_page && m_pageIsChain == gateChain)
        return;
    if (m_page) {
        // Later: the switch may come from inside a handler of the page being replaced.
        m_page->hide();
        m_page->deleteLater();
    }
    QWidget* page = nullptr;
    if (gateChain) {
        OnboardingMarks& marks = *m_session->holder<OnboardingMarks>();
        page = new LlmProviderGate(
            marks, pushProviderSettings,
            new EngineSetupGate(marks, new HomeWidget(homeHolders(m_session, m_auth, m_settings, m_theme))));
        // What the user does on the pages (a send from a reply card, a file attached from the
        // project) finds the session's holders above it.
        m_session->provideTo(page);
    } else {
        page = makeSignInView(m_auth, m_theme, nullptr);
    }
    page->setParent(this);
    layout()->addWidget(page);
    page->show();
    m_page = page;
    m_pageIsChain = gateChain;
}

} // namespace ks::inline main

#include "moc_sign_in_gate.cpp"
