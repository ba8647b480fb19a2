#pragma once

#include "models/autopilot_state.h"
#include "models/project.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class QStackedLayout;
class QVBoxLayout;

namespace ks::inline project {
class ProjectCubit;
}
namespace ks::inline workspace {
class TabPoller;
}

namespace ks::inline autopilot {

class CeoApprovalBanner;
class CeoDecisions;
class CeoView;

// The classic autopilot of the open project: one view per status of the loop as the project
// holder last read it, and a poll of its own that keeps that status fresh (30 s while idle,
// 10 s while the loop works or waits on the user, none once it has completed or failed).
// Every command goes through the project holder and ends in a refresh.
class AutopilotPanel : public QWidget {
    Q_OBJECT
public:
    enum class View { Spinner, Idle, Running, AwaitingApproval, Completed, Failed, Blocked };
    Q_ENUM(View)

    AutopilotPanel(ProjectCubit* projects, Project project, bool dark, QWidget* parent = nullptr);
    ~AutopilotPanel() override;

    View view() const { return m_view; }
    CeoView* currentView() const { return m_current; }
    CeoApprovalBanner* banner() const { return m_banner; }
    // The period the poll runs with, none without a poll.
    std::optional<int> pollPeriodMs() const { return m_period; }

    // The view for a status (none: the project is loaded without one).
    static View viewFor(const std::optional<AutopilotState>& status);
    // The poll period a status wants; none stops polling.
    static std::optional<int> periodFor(const std::optional<AutopilotState>& status);

private:
    void onState();
    void syncTimer(const std::optional<AutopilotState>& status);
    void tick();

    QPointer<ProjectCubit> m_projects;
    Project m_project;
    bool m_dark;
    QVBoxLayout* m_column;
    View m_view = View::Spinner;
    QWidget* m_spinner = nullptr;
    CeoView* m_current = nullptr;
    CeoApprovalBanner* m_banner = nullptr;
    CeoDecisions* m_decisions = nullptr;
    QPointer<TabPoller> m_timer;
    std::optional<int> m_period;
};

} // namespace ks::inline autopilot
