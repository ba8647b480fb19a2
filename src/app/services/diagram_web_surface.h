#pragma once

#include <QJsonValue>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <functional>

class QWidget;

namespace ks::inline services {

// One web view on the diagram host page, as the diagram renderers see it. The web engine
// lives in a library loaded at run time (DiagramEngine), so this seam is plain C++: no Qt
// WebEngine type crosses it, and tests can stand in for it.
class DiagramWebSurface {
public:
    // Called on the UI thread. The page calls "onMermaidReady" once its library and channel
    // are up, "onMermaidRender" with (ok, message) after every render and "onMermaidPicture"
    // with (PNG data address, JSON text) after every picture.
    struct Handlers {
        std::function<void()> onMermaidReady;
        std::function<void(const QJsonValue& ok, const QJsonValue& message)> onMermaidRender;
        std::function<void(const QString& png, const QString& info)> onMermaidPicture;
        std::function<void(bool ok)> onLoadFinished;
        // The page's renderer process ended (killed, crashed or out of memory).
        std::function<void()> onRendererGone;
    };

    virtual ~DiagramWebSurface() = default;

    // The view itself; deleting it deletes the surface.
    virtual QWidget* widget() = 0;
    virtual void setHandlers(Handlers handlers) = 0;
    virtual void loadPage(const QUrl& url) = 0;
    // Runs `script` in the page; `done` (optional) receives its result, unless the surface
    // is gone by then.
    virtual void evaluate(const QString& script, std::function<void(const QVariant&)> done) = 0;
    // Ends the page's renderer process: a script that never returns holds it.
    virtual void killRenderer() = 0;
};

} // namespace ks::inline services
