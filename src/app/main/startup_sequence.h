#pragma once

#include <QCoro/QCoroTask>

namespace ks::inline main {

class StartupServices;

// The entry routine's fixed order: ready and show the window, install the process-wide
// services, start the local services and the update schedule, then run the root view.
namespace StartupSequence {
// Fails only when a step that must not fail does (the window manager): the caller decides.
QCoro::Task<void> run(StartupServices& services);
} // namespace StartupSequence

} // namespace ks::inline main
