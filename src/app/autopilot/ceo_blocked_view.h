#pragma once

#include "autopilot/ceo_view.h"

#include <QCoro/QCoroTask>
#include <QPointer>

class QVBoxLayout;

namespace ks::inline project {
class ProjectCubit;
}

namespace ks::inline autopilot {

class BusyButton;

// The loop paused for the user: for an environment set-up, exactly what would be installed on
// this machine and "Approve setup & resume"; always a retry once the user has dealt with it.
// Both commands share one busy flag.
class CeoBlockedView : public CeoView {
    Q_OBJECT
public:
    CeoBlockedView(ProjectCubit* projects, QString projectId, bool dark, QWidget* parent = nullptr);
    void setInputs(const AutopilotState& status, const std::vector<ProgressLog>& logs) override;

    BusyButton* approveSetupButton() const { return m_approve; }
    BusyButton* retryButton() const { return m_retry; }
    QString title() const { return m_title; }
    // The installables listed in the install card (empty without one).
    QStringList installables() const { return m_listed; }
    bool isBusy() const { return m_busy; }

    QCoro::Task<void> approveSetup();
    QCoro::Task<void> retry();

private:
    void setBusy(bool busy, BusyButton* which);

    QPointer<ProjectCubit> m_projects;
    QString m_projectId;
    bool m_dark;
    QVBoxLayout* m_column;
    AutopilotState m_status;
    QString m_title;
    QStringList m_listed;
    QString m_signature;
    bool m_busy = false;
    BusyButton* m_busyButton = nullptr;
    BusyButton* m_approve = nullptr;
    BusyButton* m_retry = nullptr;
};

} // namespace ks::inline autopilot
