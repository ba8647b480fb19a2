/*
 * Looks up the host page's address through the web engine's API, giving none when api() returns
 * null.
 */
#include "services/mermaid_assets.h"

#include "services/diagram_engine.h"

namespace ks::inline services {

namespace MermaidAssets {

std::optional<QUrl> hostPage() {
    const KsWebEngineApi* engine = DiagramEngine::api();
    if (!engine)
        return std::nullopt;
    return engine->hostPageUrl();
}

} // namespace MermaidAssets

} // namespace ks::inline services
