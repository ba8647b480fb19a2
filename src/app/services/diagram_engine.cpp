/*
 * Finds the diagram host program and hands out the table of functions through which surfaces on it
 * are made. A table set for tests wins over the real one, which is given out once the host program
 * is seen to be executable.
 */
#include "services/diagram_engine.h"

#include "services/diagram_process_surface.h"
#include "shared/debug_log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace ks::inline services {

namespace {

const KsWebEngineApi* g_testApi = nullptr;
const KsWebEngineApi* g_api = nullptr;

DiagramWebSurface* createProcessSurface() {
    return new DiagramProcessSurface(DiagramEngine::hostProgram());
}

QUrl hostPage() {
    return QUrl(QStringLiteral("qrc:/ks_web_engine/mermaid_learn.html"));
}

const KsWebEngineApi kProcessApi{kKsWebEngineApiVersion, &createProcessSurface, &hostPage};

} // namespace

QString DiagramEngine::hostProgram() {
    const QString name = QStringLiteral("ks_diagram_host");
    // Installed next to the program; the build tree's copy serves the programs and tests
    // run from their build folders.
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(name);
    if (QFileInfo(beside).isExecutable())
        return beside;
#ifdef KS_DIAGRAM_HOST_BUILD_PATH
    return QStringLiteral(KS_DIAGRAM_HOST_BUILD_PATH);
#else
    // Returned even when nothing executable is there: api() checks the path again and logs it.
    return beside;
#endif
}

const KsWebEngineApi* DiagramEngine::api() {
    if (g_testApi)
        return g_testApi;
    if (g_api)
        return g_api;
    if (!QFileInfo(hostProgram()).isExecutable()) {
        DebugLog::line("[DiagramEngine]", QStringLiteral("diagram host not available: ") + hostProgram());
        return nullptr;
    }
    // Only success is remembered, so after a failure the next call looks at the disk again.
    g_api = &kProcessApi;
    return g_api;
}

bool DiagramEngine::isLoaded() {
    // True after api() has found the host program, or while a test table is set; it starts no
    // lookup itself.
    return g_testApi || g_api;
}

void DiagramEngine::setApiForTesting(const KsWebEngineApi* api) {
    g_testApi = api;
}

} // namespace ks::inline services
