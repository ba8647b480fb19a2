#pragma once

#include "onboarding/onboarding_gate.h"

#include <QCoro/QCoroTask>
#include <functional>

namespace ks::inline onboarding {

// Once per signed-in user, after its first frame, it asks the backend for the user's AI provider
// profiles; when there is none, it invites the user to add one and opens the settings screen
// on its providers. A fetch that fails says nothing: not knowing is not "none".
class LlmProviderGate : public OnboardingGate {
    Q_OBJECT
public:
    // Opens the settings screen on its providers over the whole of `host` and gives it; the
    // screen is destroyed once the user left it. It is another area's: the shell hands it in.
    using ProvidersOpener = std::function<QWidget*(QWidget* host)>;

    LlmProviderGate(OnboardingMarks& marks, ProvidersOpener openProviders, QWidget* child,
                    QWidget* parent = nullptr);

    QCoro::Task<void> _checkProfiles();
    QCoro::Task<void> _promptForProvider();

protected:
    void _act() override;

private:
    ProvidersOpener m_openProviders;
};

} // namespace ks::inline onboarding
