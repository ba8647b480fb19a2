#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace ks::inline plans {

// Runs one plan command of the project holder and, when the backend refuses it, says so with
// `failure` and the reason ("Delete failed: …") in the message area of `anchor`'s window, taken
// before the request so that the message outlives a view the refresh replaces. True on success.
QCoro::Task<bool> runPlanCommand(QWidget* anchor, QString failure, QCoro::Task<void> command);

} // namespace ks::inline plans
