#pragma once

#include "onboarding_state/onboarding_marks.h"

#include <QPointer>
#include <QWidget>

namespace ks::inline onboarding {

// A view that shows its child unchanged and acts once per signed-in user, after its first frame.
// Each kind of gate keeps its flag in the user's marks: the gate built again for the same user
// does not act again, the next user's gate does.
class OnboardingGate : public QWidget {
    Q_OBJECT
protected:
    using Flag = bool OnboardingMarks::*;
    OnboardingGate(QWidget* child, OnboardingMarks& marks, Flag acted, QWidget* parent);
    // What the gate does on its one turn.
    virtual void _act() = 0;

    // The user's marks; null once the user's session is gone.
    OnboardingMarks* marks() const { return m_marks; }

private:
    QPointer<OnboardingMarks> m_marks;
    Flag m_acted;
};

} // namespace ks::inline onboarding
