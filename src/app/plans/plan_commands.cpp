/*
 * Awaits a plan command and turns a thrown std::exception into false plus an error message in the
 * anchor's window, if that window still exists.
 */
#include "plans/plan_commands.h"

#include "shared/errors.h"
#include "shared/shown_error.h"
#include "ui/snack.h"

#include <exception>

namespace ks::inline plans {

// `failure` is held by value because it is read after the await.
QCoro::Task<bool> runPlanCommand(QWidget* anchor, QString failure, QCoro::Task<void> command) {
    QPointer<QWidget> window = anchor ? anchor->window() : nullptr;
    QString reason;
    try {
        co_await std::move(command);
        co_return true;
    } catch (const std::exception& e) {
        reason = shownErrorText(e);
    }
    if (window)
        Snack::show(window, failure + QStringLiteral(": ") + reason, 5000, true);
    co_return false;
}

} // namespace ks::inline plans
