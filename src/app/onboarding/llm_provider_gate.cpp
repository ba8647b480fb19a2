#include "onboarding/llm_provider_gate.h"

#include "api/ks_ai_apis.h"
#include "auth/auth_cubit.h"
#include "settings/confirm_dialog.h"
#include "settings/llm_profiles_cubit.h"
#include "settings/llm_selection_events.h"
#include "settings/settings_cubit.h"
#include "settings/settings_page.h"
#include "settings/settings_ui.h"
#include "shared/cubit.h"
#include "shared/debug_log.h"
#include "shared/errors.h"
#include "theme/theme_cubit.h"
#include "ui/provider_set.h"

#include <QCoro/QCoroSignal>
#include <QPointer>

namespace ks::inline onboarding {

namespace {
bool g_acted = false;
}

LlmProviderGate::LlmProviderGate(QWidget* child, QWidget* parent) : OnboardingGate(child, &g_acted, parent) {
    setObjectName(QStringLiteral("llmProviderGate"));
}

bool LlmProviderGate::hasActed() {
    return g_acted;
}

void LlmProviderGate::resetForTests() {
    g_acted = false;
}

void LlmProviderGate::_act() {
    _checkProfiles();
}

QCoro::Task<void> LlmProviderGate::_checkProfiles() {
    QPointer<LlmProviderGate> self(this);
    const quint64 askedAt = LlmProfilesCubit::mirrorWrites();
    QSet<QString> keys;
    try {
        const std::vector<Json> profiles = co_await KsAiApis::fetchLlmProfilesOrThrow();
        for (const Json& profile : profiles)
            keys.insert(LlmProfileEntry::fromJson(profile).provider);
    } catch (const std::exception& e) {
        DebugLog::line(QStringLiteral("[LlmProviderGate] could not check the provider profiles: ") +
                       errorText(e));
        co_return;
    }
    // What this machine remembers of a profile the backend no longer has would let the
    // composer offer a provider the chat is then refused with.
    if (co_await LlmProfilesCubit::forgetStaleMirror(keys, askedAt))
        LlmSelectionEvents::instance().bumpPrefs();
    if (!keys.isEmpty() || !self || !self->isVisible())
        co_return;
    co_await self->_promptForProvider();
}

QCoro::Task<void> LlmProviderGate::_promptForProvider() {
    QPointer<LlmProviderGate> self(this);
    ConfirmRequest request;
    request.icon = settingsUi::kKey;
    request.title = QStringLiteral("Choose your AI provider");
    request.paragraphs = {
        QStringLiteral("Kestrova runs on your own AI provider, so your conversations and API key "
                       "stay under your account — nothing is billed to anyone else."),
        QStringLiteral("Add OpenAI, OpenRouter, Groq, Ollama, or any OpenAI-compatible endpoint "
                       "to get started.")};
    request.noText = QStringLiteral("Later");
    request.yesText = QStringLiteral("Add a provider");
    const bool yes = co_await askConfirmation(this, request);
    if (!yes || !self || !self->isVisible())
        co_return;
    const SettingsPageDeps deps{lookup<SettingsCubit>(self), lookup<ThemeCubit>(self),
                                lookup<AuthCubit>(self)};
    QPointer<SettingsPage> page = SettingsPage::pushFullPage(self, deps, QStringLiteral("providers"));
    if (page)
        co_await qCoro(page.data(), &QObject::destroyed);
}

} // namespace ks::inline onboarding
