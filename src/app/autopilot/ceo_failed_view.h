#pragma once

#include "autopilot/ceo_view.h"

#include <QCoro/QCoroTask>
#include <QPointer>

class QLabel;

namespace ks::inline project {
class ProjectCubit;
}

namespace ks::inline autopilot {

class BusyButton;

// "Autopilot paused — it hit a problem": the reason the backend gave and "Retry Autopilot".
class CeoFailedView : public CeoView {
    Q_OBJECT
public:
    CeoFailedView(ProjectCubit* projects, QString projectId, bool dark, QWidget* parent = nullptr);
    void setInputs(const AutopilotState& status, const std::vector<ProgressLog>& logs) override;
    BusyButton* retryButton() const { return m_retry; }
    // The reason as shown, or the hint shown instead.
    QString reasonText() const;
    bool showsReasonBox() const;
    QCoro::Task<void> retry();

private:
    QPointer<ProjectCubit> m_projects;
    QString m_projectId;
    bool m_dark;
    QWidget* m_box;
    QLabel* m_reason;
    QLabel* m_hint;
    BusyButton* m_retry;
};

} // namespace ks::inline autopilot
