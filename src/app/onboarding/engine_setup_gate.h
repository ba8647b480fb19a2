#pragma once

#include "onboarding/onboarding_gate.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace ks::inline services {
enum class EngineState;
}

namespace ks::inline onboarding {

// Around the home view: once per signed-in user, after its first frame, it checks the local
// container engine and quietly finishes what it can (starts the sandbox, or offers the
// restart an install left pending). It also owns the on-demand set-up flow (consent, install
// with progress, failure and restart dialogs) that `ensureInstalled` starts from anywhere.
class EngineSetupGate : public OnboardingGate {
    Q_OBJECT
public:
    EngineSetupGate(OnboardingMarks& marks, QWidget* child, QWidget* parent = nullptr);
    ~EngineSetupGate() override;

    // True when the engine is (now) usable. Asks for consent at most until the signed-in user
    // declines once.
    static QCoro::Task<bool> ensureInstalled(QWidget* context);

    // The dialogs' object names, for whoever answers them.
    static constexpr const char* kConsentName = "engineConsentDialog";
    static constexpr const char* kProgressName = "engineProgressDialog";
    static constexpr const char* kRestartName = "engineRestartDialog";
    static constexpr const char* kFailureName = "engineFailureDialog";

protected:
    void _act() override;

private:
    QCoro::Task<void> startupCheck();
    QCoro::Task<bool> runOnDemand(services::EngineState state);
    // True when the engine was installed and the sandbox provisioned and answering.
    QCoro::Task<bool> installWithProgress();
    QCoro::Task<void> tellRebootNeeded();
    QCoro::Task<void> tellFailed(QString detail);
};

} // namespace ks::inline onboarding
