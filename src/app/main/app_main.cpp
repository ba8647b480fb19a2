#include "main/app_main.h"

#include "main/app_startup_services.h"
#include "main/startup_probe.h"
#include "main/startup_sequence.h"
#include "services/diagram_engine.h"
#include "services/window_manager.h"
#include "shared/debug_log.h"
#include "shared/errors.h"
#include "widgets/markdown_views.h"
#include "widgets/mermaid_renderer.h"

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

// Warms the diagram engine a moment after the home screen's first frame: loading Chromium
// stalls the UI thread for a while, which must never delay a frame the user waits for, and
// a signed-out user never pays for it.
class DiagramWarmUp : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->objectName() == QLatin1String("homeWidget")) {
            qApp->removeEventFilter(this);
            QTimer::singleShot(1500, qApp, [] { DiagramEngine::warmUp(); });
            deleteLater();
        }
        return false;
    }
};

} // namespace

int appMain(int argc, char** argv) {
    // The web engine, loaded later from a library, shares its GL context with the
    // application's; this must be set before the application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // Mermaid code blocks of replies become live diagrams.
    ReplyDiagrams::setFactory([](const QString& source, bool dark, QWidget* parent) -> QWidget* {
        return MermaidRenderer::forCodeBlock(source, dark, parent);
    });
    if (qEnvironmentVariableIsEmpty("KS_NO_DIAGRAM_WARMUP"))
        app.installEventFilter(new DiagramWarmUp());
    StartupProbe::installIfRequested();
    // Destroying the main window (the orderly quit) ends the message loop.
    QObject::connect(&WindowManager::instance(), &WindowManager::windowDestroyed, &app,
                     [] { QCoreApplication::exit(0); });
    AppStartupServices services;
    // From inside the message loop, so that a failure can end it.
    QTimer::singleShot(0, &app, [&services] { startUp(services); });
    return app.exec();
}
