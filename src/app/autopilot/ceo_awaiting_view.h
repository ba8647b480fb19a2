#pragma once

#include "autopilot/ceo_view.h"

#include <QPointer>
#include <QString>
#include <functional>

class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace ks::inline project {
class ProjectCubit;
}

namespace ks::inline autopilot {

class ArchitectureApproveButton;
class BusyButton;
class CeoDecisions;

// The iteration awaiting the user's decision: its summary, "Approve & Execute" and "Reject",
// the autopilot's activity and the topics covered so far. A refresh changes only the parts
// whose inputs changed: the decision buttons, the architecture card and any command under way
// in them stay while the step awaits.
class CeoAwaitingView : public CeoView {
    Q_OBJECT
public:
    CeoAwaitingView(ProjectCubit* projects, QString projectId, CeoDecisions* decisions, bool dark,
                    QWidget* parent = nullptr);
    void setInputs(const AutopilotState& status, const std::vector<ProgressLog>& logs) override;

    QPushButton* approveButton() const;
    QPushButton* rejectButton() const { return m_reject; }
    // The architecture card while the spine is frozen and the architecture not yet approved.
    ArchitectureApproveButton* architectureCard() const { return m_architecture; }
    void showRejectSheet();

private:
    // One part of the column, made again only when what it shows changes.
    struct Section {
        QWidget* holder = nullptr;
        QString shows;
    };
    Section section(QWidget* body);
    // Fills `part` with what `make` builds when `shows` differs from what it holds.
    void refill(Section& part, const QString& shows, const std::function<QWidget*(QWidget*)>& make);
    void onBusy(bool busy);
    QWidget* summaryCard(const AutopilotState& status, QWidget* parent) const;
    QWidget* activityList(const std::vector<ProgressLog>& activity, QWidget* parent) const;

    QPointer<ProjectCubit> m_projects;
    QString m_projectId;
    QPointer<CeoDecisions> m_decisions;
    bool m_dark;
    AutopilotState m_status;
    QScrollArea* m_scroll;
    QVBoxLayout* m_column;
    Section m_spine;
    QPointer<ArchitectureApproveButton> m_architecture;
    Section m_summary;
    Section m_activity;
    Section m_topics;
    BusyButton* m_approve = nullptr;
    QPushButton* m_reject = nullptr;
};

} // namespace ks::inline autopilot
