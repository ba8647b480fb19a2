/*
 * Looks up the signed-in user's provider profiles and, when there are none, offers to add one. The
 * base class calls _act() on the gate's one turn, which starts _checkProfiles(); an empty answer
 * leads on to _promptForProvider(), and a yes there opens the providers page. Both coroutines can
 * still be waiting when the gate is destroyed, so after a wait they reach it through a QPointer.
 */
#include "onboarding/llm_provider_gate.h"

#include "api/backend_session.h"
#include "api/profile_api.h"
#include "settings_state/llm_profile_entry.h"
#include "shared/cubit.h"
#include "shared/debug_log.h"
#include "shared/errors.h"
#include "ui/confirm_dialog.h"
#include "ui/provider_set.h"
#include "ui/settings_ui.h"

#include <QCoro/QCoroSignal>
#include <QPointer>

namespace ks::inline onboarding {

LlmProviderGate::LlmProviderGate(OnboardingMarks& marks, ProvidersOpener openProviders, QWidget* child,
                                 QWidget* parent)
    : OnboardingGate(child, marks, &OnboardingMarks::providerGateActed, parent),
      m_openProviders(std::move(openProviders)) {
    setObjectName(QStringLiteral("llmProviderGate"));
}

void LlmProviderGate::_act() {
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle.
    _checkProfiles();
}

QCoro::Task<void> LlmProviderGate::_checkProfiles() {
    QPointer<LlmProviderGate> self(this);
    QSet<QString> keys;
    try {
        // The signed-in user's session, provided to the gate chain.
        BackendSession* backend = lookup<BackendSession>(this);
        if (!backend)
            throw PlainException(BackendSession::endedText());
        ProfileApi& api = backend->client<ProfileApi>();
        const std::vector<Json> profiles = co_await api.fetchLlmProfilesOrThrow();
        // The set serves as a yes or no: two profiles of one provider leave one key, and one key
        // is enough to skip the prompt.
        for (const Json& profile : profiles)
            keys.insert(LlmProfileEntry::fromJson(profile).provider);
    } catch (const std::exception& e) {
        DebugLog::line(QStringLiteral("[LlmProviderGate] could not check the provider profiles: ") +
                       errorText(e));
        co_return;
    }
    // The gate may have been destroyed or hidden during the fetch. The null test stands before
    // isVisible(), so a dead gate is not followed.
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
    if (!yes || !self || !self->isVisible() || !self->m_openProviders)
        co_return;
    QPointer<QWidget> page = self->m_openProviders(self);
    // The flow ends with the page, not with its opening; a null page leaves nothing to wait for.
    if (page)
        co_await qCoro(page.data(), &QObject::destroyed);
}

} // namespace ks::inline onboarding

#include "moc_llm_provider_gate.cpp"
