#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QPushButton;

namespace ks::inline project {
class ProjectCubit;
}

namespace ks::inline plans {

// "AI Proposal" with Reject and Approve: the user's decision on a plan the AI proposed. While
// the decision is on its way only a spinner shows; a refused one brings the buttons back.
class PlanApprovalBar : public QWidget {
    Q_OBJECT
public:
    // `ask`: confirm each decision in a dialog first (the viewer does, the card does not).
    PlanApprovalBar(ProjectCubit* projects, QString projectId, QString planId, QString title, bool ask,
                    QWidget* parent = nullptr);

    bool isBusy() const { return m_busy; }
    QPushButton* approveButton() const { return m_approve; }
    QPushButton* rejectButton() const { return m_reject; }
    QCoro::Task<void> approve();
    QCoro::Task<void> reject();

private:
    QCoro::Task<void> decide(bool approve);
    void setBusy(bool busy);

    QPointer<ProjectCubit> m_projects;
    QString m_projectId;
    QString m_planId;
    QString m_title;
    bool m_ask;
    bool m_busy = false;
    QWidget* m_row;
    QWidget* m_spinner = nullptr;
    QHBoxLayout* m_stack = nullptr;
    QPushButton* m_approve;
    QPushButton* m_reject;
};

} // namespace ks::inline plans
