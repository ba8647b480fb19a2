#pragma once

#include <QObject>

namespace ks::inline onboarding {

// What the start gates remember for one signed-in user: whether each gate had its turn, and
// whether the user turned the engine set-up down. The user's session owns it, so the next user
// to sign in on this run starts fresh.
class OnboardingMarks : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool providerGateActed = false;
    bool engineGateActed = false;
    bool engineConsentDeclined = false;
};

} // namespace ks::inline onboarding
