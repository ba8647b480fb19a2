#pragma once

#include "services/diagram_engine.h"
#include "services/diagram_web_surface.h"

#include <QColor>
#include <QSize>
#include <QStringList>
#include <QUrl>
#include <QWidget>

namespace ks::inline testing {

// A diagram page that runs no browser: it records what it is asked and, while `autoAnswer`
// is on, answers like the real page from the event loop: ready after loading, a render is ok
// unless its source holds "BROKEN" (or never answered when it holds "HANG"), a diagram
// measures `natural` with its smallest text `smallestText` (0: none said), and a picture is a
// PNG of that size times the factor, filled with
// `fill` (the page's own colours are not drawn). Diagram views can be tested without
// starting the engine.
class FakeDiagramSurface : public QWidget, public DiagramWebSurface {
public:
    explicit FakeDiagramSurface(QWidget* parent = nullptr);
    QWidget* widget() override { return this; }
    void setHandlers(Handlers h) override { handlers = std::move(h); }
    void loadPage(const QUrl& url) override;
    void evaluate(const QString& script, std::function<void(const QVariant&)> done) override;
    void killRenderer() override;

    // The page made last, or null before the first.
    static FakeDiagramSurface* last();
    static void forgetLast();
    // The render calls (window.__ksRender) this page was asked, in order.
    QStringList renders() const;

    Handlers handlers;
    QUrl loaded;
    QStringList scripts;
    bool autoAnswer = true;
    QSizeF natural{200, 100};
    double smallestText = 0;
    QColor fill = Qt::darkCyan;
    // Renderers ended, by every fake page of the process.
    static int kills;
};

// Makes every diagram view of this process use FakeDiagramSurface.
void useFakeDiagramEngine();
// The page address the fake engine hands out.
QUrl fakeDiagramPageUrl();

} // namespace ks::inline testing
