#include "onboarding/onboarding_gate.h"

#include <QTimer>
#include <QVBoxLayout>

namespace ks::inline onboarding {

OnboardingGate::OnboardingGate(QWidget* child, OnboardingMarks& marks, Flag acted, QWidget* parent)
    : QWidget(parent), m_marks(&marks), m_acted(acted) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child, 1);
    if (marks.*m_acted)
        return;
    QTimer::singleShot(0, this, [this] {
        // The session may have ended in between: its gates have nothing left to do.
        if (!m_marks || m_marks->*m_acted)
            return;
        m_marks->*m_acted = true;
        _act();
    });
}

} // namespace ks::inline onboarding

#include "moc_onboarding_gate.cpp"
