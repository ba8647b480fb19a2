#pragma once

#include <QObject>

namespace ks::inline onboarding {

// What the start gates remember for one user: whether each gate had its turn, and whether the
// user turned the engine set-up down. Kept per user id for the whole run (the sign-in gate
// holds them and hands each session its user's), so signing out and in again does not bring
// the gates back, while another user signing in gets their turn.
class OnboardingMarks : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool providerGateActed = false;
    bool engineGateActed = false;
    bool engineConsentDeclined = false;
};

} // namespace ks::inline onboarding
