#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

namespace ks::inline project {
class ProjectCubit;
}

namespace ks::inline autopilot {

// The classic autopilot's decisions, naming what the user saw: the iteration decided on (and
// the items approved for installation), so that the backend refuses a decision on an
// iteration that has moved on meanwhile. Each ends, as every autopilot command does, in a
// silent refresh of the project; a failure reaches the caller and skips the refresh.
namespace CeoCommands {
QCoro::Task<void> approveIteration(ProjectCubit& projects, QString projectId, qint64 iterationNumber);
QCoro::Task<void> rejectIteration(ProjectCubit& projects, QString projectId, QString notes,
                                  qint64 iterationNumber);
QCoro::Task<void> approveEnvSetup(ProjectCubit& projects, QString projectId, qint64 iterationNumber,
                                  QStringList installables);
} // namespace CeoCommands

} // namespace ks::inline autopilot
