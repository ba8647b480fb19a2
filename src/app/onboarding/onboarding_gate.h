#pragma once

#include <QWidget>

namespace ks::inline onboarding {

// A view that shows its child unchanged and acts once per process, after its first frame.
// The flag is process-wide and owned by each kind of gate: a second sign-in shows the gate
// again, but it does not act again.
class OnboardingGate : public QWidget {
    Q_OBJECT
protected:
    OnboardingGate(QWidget* child, bool* actedFlag, QWidget* parent);
    // What the gate does on its one turn.
    virtual void _act() = 0;

private:
    bool* m_acted;
};

} // namespace ks::inline onboarding
