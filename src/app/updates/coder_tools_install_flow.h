#pragma once

#include "shared/observable.h"
#include "updates_state/coder_tools_service.h"

#include <QCoro/QCoroTask>
#include <functional>
#include <memory>

class QWidget;

namespace ks::inline updates {

using CoderToolsProgressHolder = Observable<CoderToolsProgress>;

// What the user sees of the code-intelligence download: a consent dialog, then a progress sheet
// that follows the install and can be hidden while the download goes on. Failures are left to
// the caller to report.
namespace CoderToolsInstallFlow {

// Asks for consent and, when given, installs with progress; true when the user agreed and the
// client was installed. Stops quietly when `context` is gone before the user answered.
QCoro::Task<bool> run(QWidget* context, CoderToolsService& service);

// Opens the progress sheet over `context`'s window and returns at once; it follows `progress`
// and calls `onClosed` when it closes for any reason. Gives the sheet (to close it).
QWidget* unawaitedShow(QWidget* context, std::shared_ptr<CoderToolsProgressHolder> progress,
                       std::function<void()> onClosed);

} // namespace CoderToolsInstallFlow

} // namespace ks::inline updates
