#include "web_diagram_surface.h"

#include <QJsonValue>
#include <QPointer>
#include <QWebChannel>
#include <QWebEnginePage>
#include <csignal>
#include <sys/types.h>

namespace ks::inline web_engine {

namespace {

// What the page may call on the application. Handlers run on the UI thread.
class HostBridge : public QObject {
    Q_OBJECT
public:
    explicit HostBridge(DiagramWebSurface::Handlers* handlers, QObject* parent)
        : QObject(parent), m_handlers(handlers) {}

public Q_SLOTS:
    void onMermaidReady() {
        if (m_handlers->onMermaidReady)
            m_handlers->onMermaidReady();
    }
    void onMermaidRender(const QJsonValue& ok, const QJsonValue& message) {
        if (m_handlers->onMermaidRender)
            m_handlers->onMermaidRender(ok, message);
    }
    void onMermaidPicture(const QString& png, const QString& info) {
        if (m_handlers->onMermaidPicture)
            m_handlers->onMermaidPicture(png, info);
    }

private:
    DiagramWebSurface::Handlers* m_handlers;
};

// The host page never leaves itself: links in a diagram, scripts and redirects cannot take
// the view anywhere else, and new windows are never opened (createWindow stays null).
class HostPage : public QWebEnginePage {
public:
    HostPage(QWebEngineProfile* profile, QUrl hostPage, QObject* parent)
        : QWebEnginePage(profile, parent), m_hostPage(std::move(hostPage)) {}

protected:
    // Script errors of the page are the only trace of a broken host page.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                  const QString& source) override {
        if (level != InfoMessageLevel)
            qWarning("[MermaidPage] %s:%d: %s", qPrintable(source), line, qPrintable(message));
    }
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
        return isMainFrame && url.adjusted(QUrl::RemoveFragment) == m_hostPage;
    }

private:
    QUrl m_hostPage;
};

} // namespace

WebDiagramSurface::WebDiagramSurface(QWebEngineProfile* profile, const QUrl& hostPage)
    : QWebEngineView(static_cast<QWidget*>(nullptr)) {
    auto* page = new HostPage(profile, hostPage, this);
    auto* channel = new QWebChannel(page);
    channel->registerObject(QStringLiteral("ksHost"), new HostBridge(&m_handlers, channel));
    page->setWebChannel(channel);
    // colour: the page diagrams are drawn and exported on; this program links no theme.
    page->setBackgroundColor(Qt::white);
    setPage(page);
    setContextMenuPolicy(Qt::NoContextMenu);
    // A window of its own, far outside every screen: the page lays out, paints and runs its
    // animation frames as a shown page does, and nothing of the engine enters the
    // application's windows. The window manager never sees it (it would frame it and put it
    // over the application), it takes neither focus nor input, and it is left out of the
    // taskbar. Not mapping it at all is not enough: the engine maps its window all the same.
    setAttribute(Qt::WA_DontShowOnScreen);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                   Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput);
    move(-20'000, -20'000);
    connect(this, &QWebEngineView::loadFinished, this, [this](bool ok) {
        if (m_handlers.onLoadFinished)
            m_handlers.onLoadFinished(ok);
    });
    connect(page, &QWebEnginePage::renderProcessTerminated, this, [this] {
        if (m_handlers.onRendererGone)
            m_handlers.onRendererGone();
    });
}

void WebDiagramSurface::setHandlers(Handlers handlers) {
    m_handlers = std::move(handlers);
}

void WebDiagramSurface::loadPage(const QUrl& url) {
    QWebEngineView::load(url);
}

void WebDiagramSurface::evaluate(const QString& script, std::function<void(const QVariant&)> done) {
    if (!done) {
        page()->runJavaScript(script);
        return;
    }
    QPointer<WebDiagramSurface> self(this);
    page()->runJavaScript(script, [self, done = std::move(done)](const QVariant& result) {
        if (self)
            done(result);
    });
}

void WebDiagramSurface::killRenderer() {
    const qint64 pid = page()->renderProcessPid();
    if (pid > 0)
        ::kill(static_cast<pid_t>(pid), SIGKILL);
}

} // namespace ks::inline web_engine

#include "moc_web_diagram_surface.cpp"
#include "web_diagram_surface.moc"
