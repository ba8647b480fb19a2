/*
 * Shows one child view for the status of the loop and swaps it when the kind of status changes. A
 * state change of the project holder runs onState(), which picks the view, passes it the status
 * and logs, and then sets the poll to match. The poll asks the holder for a silent refresh, whose
 * result arrives as another state change, closing the circle. While the holder has no detail for
 * this project a spinner stands in.
 */
#include "autopilot/autopilot_panel.h"

#include "autopilot/ceo_approval_banner.h"
#include "autopilot/ceo_awaiting_view.h"
#include "autopilot/ceo_blocked_view.h"
#include "autopilot/ceo_completed_view.h"
#include "autopilot/ceo_decisions.h"
#include "autopilot/ceo_failed_view.h"
#include "autopilot/ceo_idle_view.h"
#include "autopilot/ceo_running_view.h"
#include "project_state/project_cubit.h"
#include "shared/clock.h"
#include "ui/progress_ring.h"
#include "workspace/tab_poller.h"

#include <QVBoxLayout>

namespace ks::inline autopilot {

namespace {
constexpr int kIdlePollMs = 30'000;
constexpr int kBusyPollMs = 10'000;
} // namespace

// Several statuses share a view: going from running to executing keeps the same widget. A missing
// status counts as idle.
AutopilotPanel::View AutopilotPanel::viewFor(const std::optional<AutopilotState>& status) {
    if (!status)
        return View::Idle;
    switch (status->statusEnum()) {
    case AutopilotStatus::running:
    case AutopilotStatus::executing:
        return View::Running;
    case AutopilotStatus::awaitingApproval:
        return View::AwaitingApproval;
    case AutopilotStatus::completed:
        return View::Completed;
    case AutopilotStatus::failed:
        return View::Failed;
    case AutopilotStatus::blocked:
        return View::Blocked;
    case AutopilotStatus::idle:
        break;
    }
    return View::Idle;
}

// Goes by the view, so statuses that share one share its period. Running, awaiting approval and
// blocked reach the default and poll every 10 s.
std::optional<int> AutopilotPanel::periodFor(const std::optional<AutopilotState>& status) {
    switch (viewFor(status)) {
    case View::Completed:
    case View::Failed:
        return std::nullopt;
    case View::Idle:
    case View::Spinner:
        return kIdlePollMs;
    default:
        return kBusyPollMs;
    }
}

AutopilotPanel::AutopilotPanel(ProjectCubit* projects, Project project, bool dark, QWidget* parent)
    : QWidget(parent), m_projects(projects), m_project(std::move(project)), m_dark(dark) {
    setObjectName(QStringLiteral("autopilotPanel"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    if (projects)
        connect(projects, &CubitBase::stateChanged, this, &AutopilotPanel::onState);
    // The signal reports later changes only, so the state the holder already has is read once by
    // hand.
    onState();
    // Before the project is loaded the panel polls as for an idle loop.
    if (!m_timer && m_view == View::Spinner)
        syncTimer(std::nullopt);
}

AutopilotPanel::~AutopilotPanel() {
    // The poll's callback uses this panel, so it goes before the members do. The QPointer is null
    // if the poller is already gone, and deleting null does nothing.
    delete m_timer.data();
}

void AutopilotPanel::onState() {
    const auto* detail = m_projects ? std::get_if<ProjectDetailLoaded>(&m_projects->state()) : nullptr;
    if (!detail || detail->project.projectId != m_project.projectId) {
        // Loading, an error or another project: only a spinner, and the poll is left alone.
        if (m_view != View::Spinner) {
            delete m_current;
            m_current = nullptr;
            delete m_banner;
            m_banner = nullptr;
            delete m_decisions;
            m_decisions = nullptr;
            m_view = View::Spinner;
        }
        if (!m_spinner) {
            m_spinner = new QWidget(this);
            auto* l = new QVBoxLayout(m_spinner);
            l->addStretch(1);
            l->addWidget(new ProgressRing(32, 3.0, m_spinner), 0, Qt::AlignCenter);
            l->addStretch(1);
            m_column->addWidget(m_spinner, 1);
        }
        return;
    }
    delete m_spinner;
    m_spinner = nullptr;
    const std::optional<AutopilotState>& status = detail->autopilotStatus;
    const View wanted = viewFor(status);
    // A refresh that leads to the same view only feeds it new inputs, so whatever the view holds
    // of its own survives the poll. After a spinner m_current is null and a view is built in any
    // case.
    if (wanted != m_view || !m_current) {
        // The view and the banner go before m_decisions, because both were handed a pointer to it.
        delete m_current;
        m_current = nullptr;
        delete m_banner;
        m_banner = nullptr;
        delete m_decisions;
        m_decisions = nullptr;
        const QString id = m_project.projectId;
        switch (wanted) {
        case View::Idle:
            m_current = new CeoIdleView(m_projects, id, m_dark, this);
            break;
        case View::Running:
            m_current = new CeoRunningView(m_projects, id, m_dark, this);
            break;
        case View::AwaitingApproval:
            // One decisions object is shared by the banner and the view below it, so it has to
            // exist before either. The banner enters the column first and therefore sits on top.
            m_decisions = new CeoDecisions(m_projects, id, this);
            m_banner = new CeoApprovalBanner(m_decisions, m_dark, this);
            m_column->addWidget(m_banner);
            m_current = new CeoAwaitingView(m_projects, id, m_decisions, m_dark, this);
            break;
        case View::Completed:
            m_current = new CeoCompletedView(m_projects, id, m_dark, this);
            break;
        case View::Failed:
            m_current = new CeoFailedView(m_projects, id, m_dark, this);
            break;
        case View::Blocked:
        // viewFor() does not return Spinner; the label is here to complete the switch.
        case View::Spinner:
            m_current = new CeoBlockedView(m_projects, id, m_dark, this);
            break;
        }
        m_column->addWidget(m_current, 1);
        m_view = wanted;
    }
    // A project loaded without a status passes a default-constructed one on, so the idle view
    // needs no case for none.
    const AutopilotState shown = status.value_or(AutopilotState{});
    if (m_decisions)
        m_decisions->setIteration(shown.iterationNumber);
    if (m_banner)
        m_banner->setStatus(shown);
    m_current->setInputs(shown, detail->logs);
    syncTimer(status);
}

void AutopilotPanel::syncTimer(const std::optional<AutopilotState>& status) {
    const std::optional<int> wanted = periodFor(status);
    if (!wanted) {
        delete m_timer.data();
        m_period.reset();
        return;
    }
    // The same period keeps its timer and its phase; the poll runs while the panel is seen.
    if (m_timer && m_period == wanted)
        return;
    // A changed period needs a new poller: from idle to running, the 30 s one is replaced by one
    // of 10 s.
    delete m_timer.data();
    m_timer = new TabPoller(this, *wanted, [this] { tick(); });
    m_period = wanted;
}

void AutopilotPanel::tick() {
    // Nothing is returned here; onState() picks up what the refresh changes.
    if (m_projects)
        m_projects->refreshDetailSilent(m_project.projectId);
}

} // namespace ks::inline autopilot

#include "moc_autopilot_panel.cpp"
