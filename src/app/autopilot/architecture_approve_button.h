#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

namespace ks::inline project {
class ProjectCubit;
}

namespace ks::inline autopilot {

class BusyButton;

// "Architecture ready for review": the card that approves the architecture once the spine is
// frozen; it goes when a refresh reports the architecture done.
class ArchitectureApproveButton : public QWidget {
    Q_OBJECT
public:
    ArchitectureApproveButton(ProjectCubit* projects, QString projectId, bool dark,
                              QWidget* parent = nullptr);
    BusyButton* approveButton() const { return m_button; }
    QCoro::Task<void> approve();

private:
    QPointer<ProjectCubit> m_projects;
    QString m_projectId;
    BusyButton* m_button;
};

} // namespace ks::inline autopilot
