/*
 * Sends an approval or a rejection as a coroutine, with one busy flag that turns away a second
 * decision while the first waits. Failures end in the debug log, and the flag is cleared either
 * way.
 */
#include "autopilot/ceo_decisions.h"

#include "autopilot_state/ceo_commands.h"
#include "project_state/project_cubit.h"
#include "shared/debug_log.h"
#include "shared/errors.h"

namespace ks::inline autopilot {

CeoDecisions::CeoDecisions(ProjectCubit* projects, QString projectId, QObject* parent)
    : QObject(parent), m_projects(projects), m_projectId(std::move(projectId)) {}

// The flag is set before the signal, so a slot that asks isBusy() already gets the new value.
void CeoDecisions::setBusy(bool busy) {
    m_busy = busy;
    Q_EMIT busyChanged(busy);
}

QCoro::Task<void> CeoDecisions::approve() {
    QPointer<CeoDecisions> self(this);
    QPointer<ProjectCubit> projects = m_projects;
    if (m_busy || !projects)
        co_return;
    const QString projectId = m_projectId;
    // Read before the wait, since setIteration can change the member meanwhile.
    const qint64 iteration = m_iteration;
    setBusy(true);
    try {
        co_await CeoCommands::approveIteration(*projects, projectId, iteration);
    } catch (const std::exception& e) {
        DebugLog::line(QStringLiteral("[AutopilotPanel] approve failed: ") + errorText(e));
    }
    if (self)
        setBusy(false);
}

QCoro::Task<void> CeoDecisions::reject(QString notes, qint64 iteration) {
    QPointer<CeoDecisions> self(this);
    QPointer<ProjectCubit> projects = m_projects;
    if (m_busy || !projects)
        co_return;
    const QString projectId = m_projectId;
    setBusy(true);
    try {
        co_await CeoCommands::rejectIteration(*projects, projectId, notes, iteration);
    } catch (const std::exception& e) {
        DebugLog::line(QStringLiteral("[AutopilotPanel] reject failed: ") + errorText(e));
    }
    // The object may have been destroyed during the wait; then there is no flag left to clear.
    if (self)
        setBusy(false);
}

} // namespace ks::inline autopilot

#include "moc_ceo_decisions.cpp"
