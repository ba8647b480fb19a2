#include "services/mermaid_diagram_renderer.h"

#include "services/mermaid_render_service.h"

QCoro::Task<QString> MermaidDiagramRenderer::renderSvg(QString diagram) {
    QCoro::Task<QString> render = MermaidRenderService::instance().renderSvg(diagram);
    co_return co_await std::move(render);
}

QCoro::Task<QString> MermaidDiagramRenderer::renderPngBase64(QString diagram) {
    QCoro::Task<QString> render = MermaidRenderService::instance().renderPngBase64(diagram);
    co_return co_await std::move(render);
}
