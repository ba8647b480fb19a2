#pragma once

#include "services/diagram_web_surface.h"

#include <QString>
#include <QUrl>
#include <optional>

class QWidget;

namespace ks::inline services {

// The table of entry points of the web engine library. Bump `version` whenever it changes:
// an older library next to a newer program is refused instead of called wrongly.
struct KsWebEngineApi {
    int version;
    // A web view for the diagram host page. Off-screen views are never shown on a screen
    // but lay out, paint and can be captured.
    DiagramWebSurface* (*createSurface)(bool offscreen, QWidget* parent);
    // The address of the diagram host page, served from the library's resources.
    QUrl (*hostPageUrl)();
    // Starts the engine and keeps one hidden page on the host page, so that later views
    // share a running renderer with the library already parsed.
    void (*warmUp)();
};
inline constexpr int kKsWebEngineApiVersion = 1;
#define KS_WEB_ENGINE_ENTRY "ks_web_engine_api"

// Loads the web engine library on first need. Linking Qt WebEngine into the program would
// put its ~150 MB of Chromium on the start-up path; here nothing of it is loaded or
// initialised before a diagram is wanted or the shell asks for the warm-up after its first
// frame.
class DiagramEngine {
public:
    // The loaded library's entry points, or none when it cannot be found or loaded (logged
    // once per attempt). Later calls retry.
    static const KsWebEngineApi* api();
    static bool isLoaded();

    // Loads the library and warms the engine; does nothing when it is already warm.
    static void warmUp();

    // Tests put a stand-in engine here (null: back to the library).
    static void setApiForTesting(const KsWebEngineApi* api);

private:
    static QString libraryPath();
};

} // namespace ks::inline services
