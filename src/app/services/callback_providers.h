#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace ks::inline services {

// Renders diagrams for the desktop bridge; the shell installs the off-screen renderer. Each
// fails with the render's error.
class DiagramRenderer {
public:
    virtual ~DiagramRenderer() = default;
    virtual QCoro::Task<QString> renderSvg(QString diagram) = 0;
    virtual QCoro::Task<QString> renderPngBase64(QString diagram) = 0;
};

} // namespace ks::inline services
