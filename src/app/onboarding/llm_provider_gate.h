#pragma once

#include "onboarding/onboarding_gate.h"

// Once per process it checks that the user has an AI provider configured; the check and
// its prompt come with the provider settings.
class LlmProviderGate : public OnboardingGate {
    Q_OBJECT
public:
    explicit LlmProviderGate(QWidget* child, QWidget* parent = nullptr);

    static bool hasActed();
    static void resetForTests();

protected:
    void _act() override {}
};
