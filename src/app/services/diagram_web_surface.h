#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QRect>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <functional>

class QWidget;

namespace ks::inline services {

// One embedded web view on the diagram host page, as the diagram view and the off-screen
// renderer see it. The web engine lives in a library loaded at run time (DiagramEngine), so
// this seam is plain C++: no Qt WebEngine type crosses it, and tests can stand in for it.
class DiagramWebSurface {
public:
    // Called on the UI thread. The page calls "onMermaidReady" once its library and channel
    // are up and "onMermaidRender" with (ok, message) after every render.
    struct Handlers {
        std::function<void()> onMermaidReady;
        std::function<void(const QJsonValue& ok, const QJsonValue& message)> onMermaidRender;
        std::function<void(bool ok)> onLoadFinished;
    };

    virtual ~DiagramWebSurface() = default;

    // The view itself; deleting it deletes the surface.
    virtual QWidget* widget() = 0;
    virtual void setHandlers(Handlers handlers) = 0;
    virtual void loadPage(const QUrl& url) = 0;
    // Runs `script` in the page; `done` (optional) receives its result, unless the surface
    // is gone by then.
    virtual void evaluate(const QString& script, std::function<void(const QVariant&)> done) = 0;
    // A picture of `rect` (logical pixels) of what the view shows, as PNG; empty on failure.
    virtual QByteArray capturePng(const QRect& rect) = 0;
};

} // namespace ks::inline services
