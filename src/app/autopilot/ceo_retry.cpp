/*
 * Asks the project cubit for a retry and turns a failure into a snack. The coroutine holds its
 * arguments by value, so they outlive the wait, and the guarded pointers read null once their
 * objects are gone.
 */
#include "autopilot/ceo_retry.h"

#include "project_state/project_cubit.h"
#include "shared/errors.h"
#include "shared/shown_error.h"
#include "ui/snack.h"

namespace ks::inline autopilot {

QCoro::Task<void> retryWithMessage(QPointer<ProjectCubit> projects, QString projectId,
                                   QPointer<QWidget> messageArea) {
    if (!projects)
        co_return;
    std::optional<QString> failure;
    std::optional<QString> declined;
    try {
        co_await projects->retryAutopilot(projectId);
    } catch (const RefusedException& e) {
        // A refusal is shown in its own words; other exceptions get the "Failed to retry" prefix.
        declined = e.message;
    } catch (const std::exception& e) {
        failure = shownErrorText(e);
    }
    if (declined && messageArea)
        Snack::show(messageArea, *declined, 5000);
    if (failure && messageArea)
        Snack::show(messageArea, QStringLiteral("Failed to retry Autopilot: ") + *failure, 4000, true);
}

} // namespace ks::inline autopilot
