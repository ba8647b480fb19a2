#pragma once

#include "services/callback_providers.h"

namespace ks::inline services {

// The callback server's diagram route, answered by the off-screen diagram renderer.
class MermaidDiagramRenderer : public DiagramRenderer {
public:
    QCoro::Task<QString> renderSvg(QString diagram) override;
    QCoro::Task<QString> renderPngBase64(QString diagram) override;
};

} // namespace ks::inline services
