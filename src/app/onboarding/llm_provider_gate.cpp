#include "onboarding/llm_provider_gate.h"

namespace {
bool g_acted = false;
}

LlmProviderGate::LlmProviderGate(QWidget* child, QWidget* parent) : OnboardingGate(child, &g_acted, parent) {
    setObjectName(QStringLiteral("llmProviderGate"));
}

bool LlmProviderGate::hasActed() { return g_acted; }

void LlmProviderGate::resetForTests() { g_acted = false; }
