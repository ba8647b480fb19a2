#pragma once

#include "services/diagram_web_surface.h"

#include <QString>
#include <QUrl>

namespace ks::inline services {

// The table of entry points of the web engine library. Bump `version` whenever it changes:
// an older library next to a newer program is refused instead of called wrongly.
struct KsWebEngineApi {
    int version;
    // A web view for the diagram host page, never shown on a screen: it lays out and
    // paints all the same.
    DiagramWebSurface* (*createSurface)();
    // The address of the diagram host page, served from the library's resources.
    QUrl (*hostPageUrl)();
};
inline constexpr int kKsWebEngineApiVersion = 3;
#define KS_WEB_ENGINE_ENTRY "ks_web_engine_api"

// Loads the web engine library on first need. Linking Qt WebEngine into the program would
// put its ~150 MB of Chromium on the start-up path; here nothing of it is loaded or
// initialised before the first diagram is wanted.
class DiagramEngine {
public:
    // The loaded library's entry points, or none when it cannot be found or loaded (logged
    // once per attempt). Later calls retry.
    static const KsWebEngineApi* api();
    static bool isLoaded();

    // Tests put a stand-in engine here (null: back to the library).
    static void setApiForTesting(const KsWebEngineApi* api);

private:
    static QString libraryPath();
};

} // namespace ks::inline services
