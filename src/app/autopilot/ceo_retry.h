#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace ks::inline project {
class ProjectCubit;
}

namespace ks::inline autopilot {

// Retries the classic autopilot. A failure is told through `messageArea` (the window, taken
// before the request), so it reaches the user even when the view that asked has been
// replaced meanwhile.
QCoro::Task<void> retryWithMessage(QPointer<ProjectCubit> projects, QString projectId,
                                   QPointer<QWidget> messageArea);

} // namespace ks::inline autopilot
