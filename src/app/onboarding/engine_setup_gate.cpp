#include "onboarding/engine_setup_gate.h"

namespace ks::inline onboarding {

namespace {
bool g_acted = false;
}

EngineSetupGate::EngineSetupGate(QWidget* child, QWidget* parent) : OnboardingGate(child, &g_acted, parent) {
    setObjectName(QStringLiteral("engineSetupGate"));
}

bool EngineSetupGate::hasActed() {
    return g_acted;
}

void EngineSetupGate::resetForTests() {
    g_acted = false;
}

} // namespace ks::inline onboarding
