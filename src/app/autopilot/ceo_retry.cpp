#include "autopilot/ceo_retry.h"

#include "project_state/project_cubit.h"
#include "shared/errors.h"
#include "ui/snack.h"

namespace ks::inline autopilot {

QCoro::Task<void> retryWithMessage(QPointer<ProjectCubit> projects, QString projectId,
                                   QPointer<QWidget> messageArea) {
    if (!projects)
        co_return;
    std::optional<QString> failure;
    try {
        co_await projects->retryAutopilot(projectId);
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (failure && messageArea)
        Snack::show(messageArea, QStringLiteral("Failed to retry Autopilot: ") + *failure, 4000, true);
}

} // namespace ks::inline autopilot
