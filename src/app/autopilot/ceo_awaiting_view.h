#pragma once

#include "autopilot/ceo_view.h"

#include <QPointer>
#include <QString>

class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace ks::inline project {
class ProjectCubit;
}

namespace ks::inline autopilot {

class BusyButton;
class CeoDecisions;

// The iteration awaiting the user's decision: its summary, "Approve & Execute" and "Reject",
// the autopilot's activity and the topics covered so far.
class CeoAwaitingView : public CeoView {
    Q_OBJECT
public:
    CeoAwaitingView(ProjectCubit* projects, QString projectId, CeoDecisions* decisions, bool dark,
                    QWidget* parent = nullptr);
    void setInputs(const AutopilotState& status, const std::vector<ProgressLog>& logs) override;

    QPushButton* approveButton() const;
    QPushButton* rejectButton() const { return m_reject; }
    void showRejectSheet();

private:
    void onBusy(bool busy);

    QPointer<ProjectCubit> m_projects;
    QString m_projectId;
    QPointer<CeoDecisions> m_decisions;
    bool m_dark;
    AutopilotState m_status;
    QScrollArea* m_scroll;
    QVBoxLayout* m_column;
    BusyButton* m_approve = nullptr;
    QPushButton* m_reject = nullptr;
};

} // namespace ks::inline autopilot
