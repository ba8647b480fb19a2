#pragma once

#include "services/diagram_web_surface.h"

#include <QString>
#include <QUrl>

namespace ks::inline services {

// The table of entry points of the diagram engine. Tests stand in for it.
struct KsWebEngineApi {
    int version;
    // A surface on the diagram host page, never shown on a screen: it lays out and paints
    // all the same.
    DiagramWebSurface* (*createSurface)();
    // The address of the diagram host page, served from the host's resources.
    QUrl (*hostPageUrl)();
};
inline constexpr int kKsWebEngineApiVersion = 4;

// The diagram engine runs in a program of its own (ks_diagram_host), started on first need.
// Qt WebEngine in the application would put Chromium's start (hundreds of milliseconds of the
// UI thread) in front of the first diagram and its memory into the application for good; the
// host starts beside the application while the diagram's placeholder shows, and goes when the
// application ends it.
class DiagramEngine {
public:
    // The engine's entry points, or none when the host program is missing (logged once per
    // attempt). Later calls retry.
    static const KsWebEngineApi* api();
    // Something asked for the engine in this run.
    static bool isLoaded();

    // Tests put a stand-in engine here (null: back to the host program).
    static void setApiForTesting(const KsWebEngineApi* api);

    // Where the host program is: beside the application, or the build tree's copy.
    static QString hostProgram();
};

} // namespace ks::inline services
