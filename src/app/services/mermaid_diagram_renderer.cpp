/*
 * Hands both kinds of diagram request to the shared MermaidRenderService, moving the source text
 * along; the service's own task is returned unchanged.
 */
#include "services/mermaid_diagram_renderer.h"

#include "services/mermaid_render_service.h"

namespace ks::inline services {

QCoro::Task<QString> MermaidDiagramRenderer::renderSvg(QString diagram) {
    return MermaidRenderService::instance().renderSvg(std::move(diagram));
}

QCoro::Task<QString> MermaidDiagramRenderer::renderPngBase64(QString diagram) {
    return MermaidRenderService::instance().renderPngBase64(std::move(diagram));
}

} // namespace ks::inline services
