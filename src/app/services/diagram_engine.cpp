#include "services/diagram_engine.h"

#include "shared/debug_log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QOpenGLContext>
#include <QSurfaceFormat>

// Qt GUI's own setter of the application-wide shared GL context: exported, but declared only
// in its private headers.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace ks::inline services {

namespace {

// The GL context the web engine's GPU work shares with the application. Qt makes it while the
// application starts when asked to (Qt::AA_ShareOpenGLContexts), which loads the GL driver
// before the first frame (~85 ms with a software renderer); it is made here instead, before
// the engine's library is loaded, which is what the engine checks for.
void ensureSharedGlContext() {
    if (QOpenGLContext::globalShareContext())
        return;
    auto* context = new QOpenGLContext;
    context->setFormat(QSurfaceFormat::defaultFormat());
    if (!context->create()) {
        // The engine then composites in software.
        DebugLog::line("[DiagramEngine]", QStringLiteral("no GL context to share with the web engine"));
        delete context;
        return;
    }
    qt_gl_set_global_share_context(context);
    // After the engine's own clean-up, which is registered later and so runs first.
    qAddPostRoutine([] {
        QOpenGLContext* shared = QOpenGLContext::globalShareContext();
        qt_gl_set_global_share_context(nullptr);
        delete shared;
    });
}

const KsWebEngineApi* g_testApi = nullptr;
const KsWebEngineApi* g_api = nullptr;

} // namespace

QString DiagramEngine::libraryPath() {
    const QString name = QStringLiteral("libks_web_engine.so");
    // Installed next to the program; the build tree's copy serves the programs and tests
    // run from their build folders.
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(name);
    if (QFileInfo::exists(beside))
        return beside;
#ifdef KS_WEB_ENGINE_BUILD_PATH
    return QStringLiteral(KS_WEB_ENGINE_BUILD_PATH);
#else
    return beside;
#endif
}

const KsWebEngineApi* DiagramEngine::api() {
    if (g_testApi)
        return g_testApi;
    if (g_api)
        return g_api;
    ensureSharedGlContext();
    // Never unloaded: web views and the engine's threads live until the process ends.
    auto* library = new QLibrary(libraryPath());
    library->setLoadHints(QLibrary::PreventUnloadHint);
    using Entry = const KsWebEngineApi* (*)();
    const auto entry = reinterpret_cast<Entry>(library->resolve(KS_WEB_ENGINE_ENTRY));
    if (!entry) {
        DebugLog::line("[DiagramEngine]",
                       QStringLiteral("web engine not available: ") + library->errorString());
        delete library;
        return nullptr;
    }
    const KsWebEngineApi* api = entry();
    if (!api || api->version != kKsWebEngineApiVersion) {
        DebugLog::line("[DiagramEngine]",
                       QStringLiteral("web engine library has another version: ") + library->fileName());
        return nullptr;
    }
    g_api = api;
    return g_api;
}

bool DiagramEngine::isLoaded() {
    return g_testApi || g_api;
}

void DiagramEngine::setApiForTesting(const KsWebEngineApi* api) {
    g_testApi = api;
}

} // namespace ks::inline services
