#include "onboarding/onboarding_gate.h"

#include <QTimer>
#include <QVBoxLayout>

namespace ks::inline onboarding {

OnboardingGate::OnboardingGate(QWidget* child, bool* actedFlag, QWidget* parent)
    : QWidget(parent), m_acted(actedFlag) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child, 1);
    if (*m_acted)
        return;
    QTimer::singleShot(0, this, [this] {
        if (*m_acted)
            return;
        *m_acted = true;
        _act();
    });
}

} // namespace ks::inline onboarding

#include "moc_onboarding_gate.cpp"
