#pragma once

#include "onboarding/onboarding_gate.h"

#include <QCoro/QCoroTask>

namespace ks::inline onboarding {

// Once per signed-in user, after its first frame, it asks the backend for the user's AI provider
// profiles; when there is none, it invites the user to add one and opens the settings screen
// on its providers. A fetch that fails says nothing: not knowing is not "none".
class LlmProviderGate : public OnboardingGate {
    Q_OBJECT
public:
    LlmProviderGate(OnboardingMarks& marks, QWidget* child, QWidget* parent = nullptr);

    QCoro::Task<void> _checkProfiles();
    QCoro::Task<void> _promptForProvider();

protected:
    void _act() override;
};

} // namespace ks::inline onboarding
