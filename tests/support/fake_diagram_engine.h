#pragma once

#include "services/diagram_engine.h"
#include "services/diagram_web_surface.h"

#include <QColor>
#include <QStringList>
#include <QUrl>
#include <QWidget>

namespace ks::inline testing {

// A diagram page that runs nothing and records what the view asks of it, so diagram views can
// be tested without starting the browser engine.
class FakeDiagramSurface : public QWidget, public DiagramWebSurface {
public:
    using QWidget::QWidget;
    QWidget* widget() override { return this; }
    void setHandlers(Handlers h) override { handlers = std::move(h); }
    void loadPage(const QUrl& url) override { loaded = url; }
    void evaluate(const QString& script, std::function<void(const QVariant&)>) override { scripts << script; }
    QByteArray capturePng(const QRect&) override { return {}; }
    void setPageBackground(const QColor& color) override { pageBackground = color; }

    // The page made last, or null before the first.
    static FakeDiagramSurface* last();
    static void forgetLast();

    Handlers handlers;
    QColor pageBackground;
    QUrl loaded;
    QStringList scripts;
};

// Makes every diagram view of this process use FakeDiagramSurface.
void useFakeDiagramEngine();
// The page address the fake engine hands out.
QUrl fakeDiagramPageUrl();

} // namespace ks::inline testing
