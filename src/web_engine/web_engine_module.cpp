// Entry points of the web engine library, loaded at run time by DiagramEngine.
#include "services/diagram_engine.h"
#include "web_diagram_surface.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <unistd.h>

namespace ks::inline web_engine {

namespace {

const QUrl kHostPage(QStringLiteral("qrc:/ks_web_engine/mermaid_learn.html"));

// Diagram pages load only their own files from the program's resources (and data: images of
// the rendered SVG); nothing reaches the network or the disk.
class LocalOnlyInterceptor : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        const QUrl url = info.requestUrl();
        const QString path = url.path();
        const bool own =
            url.scheme() == QLatin1String("qrc") && (path.startsWith(QLatin1String("/ks_web_engine/")) ||
                                                     path == QLatin1String("/qtwebchannel/qwebchannel.js"));
        if (!own && url.scheme() != QLatin1String("data"))
            info.block(true);
    }
};

void prepareEnvironment() {
    // Chromium refuses to start its sandbox as root; running as root at all is the
    // developer's choice, so the sandbox is given up only then.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // All diagram pages are one site: they share one renderer process instead of starting a
    // Chromium process per diagram.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--process-per-site"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", (flags + " --process-per-site").trimmed());
}

QWebEngineProfile* profile() {
    static QWebEngineProfile* shared = [] {
        // Off the record: nothing of a diagram page is written to disk.
        auto* p = new QWebEngineProfile(qApp);
        p->setUrlRequestInterceptor(new LocalOnlyInterceptor(p));
        p->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        QWebEngineSettings* s = p->settings();
        s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
        s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
        return p;
    }();
    return shared;
}

DiagramWebSurface* createSurface(bool offscreen, QWidget* parent) {
    return new WebDiagramSurface(profile(), kHostPage, offscreen, parent);
}

QUrl hostPageUrl() {
    return kHostPage;
}

void warmUp() {
    static QPointer<QWebEnginePage> warm;
    static bool done = false;
    if (done)
        return;
    done = true;
    // Not a child of the profile: a profile must outlive its pages, and children go only after
    // their parent's own destructor ran. The page goes as the program quits, before the profile.
    warm = new QWebEnginePage(profile());
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, warm, [] { delete warm.data(); });
    warm->load(kHostPage);
}

const KsWebEngineApi kApi{kKsWebEngineApiVersion, &createSurface, &hostPageUrl, &warmUp};

} // namespace

extern "C" Q_DECL_EXPORT const KsWebEngineApi* ks_web_engine_api() {
    static const bool prepared = [] {
        prepareEnvironment();
        return true;
    }();
    Q_UNUSED(prepared);
    return &kApi;
}

} // namespace ks::inline web_engine
