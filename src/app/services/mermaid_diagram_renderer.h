#pragma once

#include "services/callback_providers.h"

// Diagrams for the desktop bridge, drawn by the off-screen Mermaid renderer.
class MermaidDiagramRenderer : public DiagramRenderer {
public:
    QCoro::Task<QString> renderSvg(QString diagram) override;
    QCoro::Task<QString> renderPngBase64(QString diagram) override;
};
