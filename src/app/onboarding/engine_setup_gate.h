#pragma once

#include "onboarding/onboarding_gate.h"

namespace ks::inline onboarding {

// Once per process it checks the local container engine; the check and the sandbox
// provisioning come with the local machine services.
class EngineSetupGate : public OnboardingGate {
    Q_OBJECT
public:
    explicit EngineSetupGate(QWidget* child, QWidget* parent = nullptr);

    static bool hasActed();
    static void resetForTests();

protected:
    void _act() override {}
};

} // namespace ks::inline onboarding
