#include "main/app_main.h"

#include "main/app_startup_services.h"
#include "main/startup_probe.h"
#include "main/startup_sequence.h"
#include "services/window_manager.h"
#include "shared/debug_log.h"
#include "shared/errors.h"

#include <QApplication>
#include <QTimer>

namespace {

// When the window manager itself fails, there is no window to show anything in: the
// failure is logged and the program ends.
QCoro::Task<void> startUp(StartupServices& services) {
    try {
        co_await StartupSequence::run(services);
    } catch (const std::exception& e) {
        DebugLog::line("[main]", QStringLiteral("Start-up failed: ") + errorText(e));
        QCoreApplication::exit(1);
    }
}

} // namespace

int appMain(int argc, char** argv) {
    QApplication app(argc, argv);
    StartupProbe::installIfRequested();
    // Destroying the main window (the orderly quit) ends the message loop.
    QObject::connect(&WindowManager::instance(), &WindowManager::windowDestroyed, &app,
                     [] { QCoreApplication::exit(0); });
    AppStartupServices services;
    // From inside the message loop, so that a failure can end it.
    QTimer::singleShot(0, &app, [&services] { startUp(services); });
    return app.exec();
}
