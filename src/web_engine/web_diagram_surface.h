#pragma once

#include "services/diagram_web_surface.h"

#include <QWebEngineView>

class QWebEngineProfile;

namespace ks::inline web_engine {

// The diagram host page in a QWebEngineView that is never shown on a screen, answering
// through a QWebChannel object.
class WebDiagramSurface : public QWebEngineView, public DiagramWebSurface {
    Q_OBJECT
public:
    // Navigation never leaves `hostPage`.
    WebDiagramSurface(QWebEngineProfile* profile, const QUrl& hostPage);

    QWidget* widget() override { return this; }
    void setHandlers(Handlers handlers) override;
    void loadPage(const QUrl& url) override;
    void evaluate(const QString& script, std::function<void(const QVariant&)> done) override;
    void killRenderer() override;

private:
    Handlers m_handlers;
};

} // namespace ks::inline web_engine
