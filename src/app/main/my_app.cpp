#include "main/my_app.h"

#include "api/backend_session.h"
#include "auth/auth_cubit.h"
#include "auth/auth_repository.h"
#include "chat/chat_input_field.h"
#include "config/env.h"
#include "main/sign_in_gate.h"
#include "services/mcp_server_service.h"
#include "services/project_ui_callback_server.h"
#include "services/sandbox_downloads.h"
#include "settings/settings_page.h"
#include "settings_state/llm_profiles_cubit.h"
#include "settings_state/llm_selection_events.h"
#include "settings_state/settings_cubit.h"
#include "shared/cubit.h"
#include "shared/debug_log.h"
#include "shared/errors.h"
#include "shared/network_image_loader.h"
#include "shared/settings_opener.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "theme/system_appearance.h"
#include "theme/theme_crossfade.h"
#include "theme/theme_cubit.h"
#include "ui/provider_set.h"

#include <QLocale>
#include <QVBoxLayout>

namespace ks::inline main {

namespace {

// The bridge's token action, installed once the sign-in holder exists. It holds it weakly:
// after the root view is gone it answers as if nobody were signed in.
QCoro::Task<QString> bridgeTokenOf(QPointer<AuthCubit> auth) {
    if (!auth || !auth->currentUser())
        co_return QString();
    co_return co_await auth->getIdToken();
}

AuthCubit* createAuthCubit(QObject* owner) {
    auto* repository = new AuthRepository(Env::apiKey(), owner);
    auto* auth = new AuthCubit(repository, owner);
    auth->_init();
    const QPointer<AuthCubit> weak(auth);
    ProjectUiCallbackServer& callbacks = ProjectUiCallbackServer::instance();
    callbacks.setTokenProvider([weak] { return bridgeTokenOf(weak); });
    callbacks.setBridgeStatusHandler(
        [](bool connected) { McpServerService::instance().setReverseConnected(connected); });
    return auth;
}

} // namespace

MyApp::MyApp(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("myApp"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    m_providers = ProviderSet::ensure(this);
    _provideHolders();

    // The theme builder: every theme state, and every change of the desktop's brightness
    // while the mode follows it, rebuilds the shell.
    ThemeCubit* theme = lookup<ThemeCubit>(this);
    connect(theme, &CubitBase::stateChanged, this, &MyApp::_rebuildShell);
    connect(&SystemAppearance::instance(), &SystemAppearance::changed, this, [this, theme] {
        if (theme->state().mode == ThemeMode::System)
            _rebuildShell();
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    ProviderSet* p = m_providers;
    m_gate = new SignInGate(
        p->find<AuthCubit>(), [p] { return p->find<SettingsCubit>(); }, theme, this);
    layout->addWidget(m_gate);
    // The provider screens' changes reach every message composer.
    connect(&LlmSelectionEvents::instance(), &LlmSelectionEvents::prefsChanged, this, [] {
        Observable<int>& notifier = ChatInputField::prefsChangedNotifier();
        notifier.set(notifier.value() + 1);
    });
    connect(&LlmSelectionEvents::instance(), &LlmSelectionEvents::globalModelChanged, this,
            [](const std::optional<QString>& model) { ChatInputField::globalModelNotifier().set(model); });
    // The chat's "Add an AI provider" opens settings as a page of its own.
    connect(p->find<SettingsOpener>(), &SettingsOpener::openRequested, this, [this](const QString& section) {
        UserSession* session = m_gate->session();
        LlmProfilesCubit* profiles = session ? session->holder<LlmProfilesCubit>() : nullptr;
        BackendSession* backend = session ? &session->backend() : nullptr;
        SettingsPage::pushFullPage(this,
                                   {lookup<SettingsCubit>(this), lookup<ThemeCubit>(this),
                                    lookup<AuthCubit>(this), profiles, backend},
                                   section);
    });
    // The bridge's project list and git credentials, and the backend's images, are the
    // signed-in user's: asked through their session, none while nobody is signed in.
    const QPointer<SignInGate> gate(m_gate);
    const auto currentBackend = [gate]() -> BackendSession* {
        UserSession* session = gate ? gate->session() : nullptr;
        return session ? &session->backend() : nullptr;
    };
    ProjectUiCallbackServer::instance().setBackendSource(currentBackend);
    NetworkImageLoader::instance().setAuthorizer([currentBackend](const QUrl& url) {
        return SandboxDownloads::authorizationFor(url, currentBackend());
    });
    // Sandbox files are saved into the folder the settings name, read at each save.
    SandboxDownloads::setConfiguredFolderSource([p] {
        SettingsCubit* settings = p->find<SettingsCubit>();
        return settings ? settings->state().sandboxDownloadPath : QString();
    });
    _rebuildShell();
}

void MyApp::_provideHolders() {
    ProviderSet* p = m_providers;
    // The application's own holders; the signed-in user's holders come with the user's
    // session (see SignInGate).
    p->provideLazy<AuthCubit>([](QObject* owner) { return createAuthCubit(owner); });
    p->provideLazy<SettingsCubit>(
        [](QObject* owner) { return new SettingsCubit(McpServerService::instance(), nullptr, owner); });
    p->provideLazy<ThemeCubit>([](QObject* owner) { return new ThemeCubit(owner); });
    // Screens below ask it for the settings screen.
    p->provide<SettingsOpener>(new SettingsOpener());
}

void MyApp::_rebuildShell() {
    ThemeCubit* theme = lookup<ThemeCubit>(this);
    const bool dark = theme->isDark();
    const double width = window()->width();
    AppliedTheme& applied = AppliedTheme::instance();
    // A theme applied before the shell existed (the start-up frame) is no change to fade.
    if (applied.hasBeenApplied() && m_shellBuilt)
        ThemeCrossfade::start(window());
    m_shellBuilt = true;
    applied.apply(dark ? AppTheme::dark(width) : AppTheme::light(width));
    m_gate->run();
}

} // namespace ks::inline main

#include "moc_my_app.cpp"
