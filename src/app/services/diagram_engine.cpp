#include "services/diagram_engine.h"

#include "shared/debug_log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace ks::inline services {

namespace {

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

void DiagramEngine::warmUp() {
    if (const KsWebEngineApi* engine = api())
        engine->warmUp();
}

void DiagramEngine::setApiForTesting(const KsWebEngineApi* api) {
    g_testApi = api;
}

} // namespace ks::inline services
