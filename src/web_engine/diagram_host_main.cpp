// The diagram host: a program of its own that holds the web engine and the diagram host page,
// started by the application when it first needs a diagram. Starting Chromium takes hundreds
// of milliseconds of its thread and keeps a few hundred megabytes; here neither is the
// application's, and the application ends the host when it has no use for it.
//
// It talks over its standard input and output, one message to a line of compact JSON text:
//   in:  {"load": url}, {"eval": script, "id": n} (n > 0: answer with the result), {"kill": 1}
//   out: {"ready": 1}, {"render": [ok, message]}, {"loaded": ok}, {"gone": 1},
//        {"result": n, "value": v}, and {"picture": info, "bytes": n} followed by the n bytes
//        of the picture's data address (raw, not quoted: several megabytes).
// The host ends when its input closes or the application ends.
#include "web_diagram_surface.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickWindow>
#include <QSocketNotifier>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <csignal>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace ks::inline web_engine {

namespace {

const QUrl kHostPage(QStringLiteral("qrc:/ks_web_engine/mermaid_learn.html"));
// Big enough that a diagram fits it whole: the page checks what stands behind each text.
constexpr int kViewWidth = 1600;
constexpr int kViewHeight = 1200;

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

// Adds a Chromium switch, unless the environment already names it (a developer's own value
// wins).
void addFlag(QByteArray& flags, const QByteArray& flag) {
    const qsizetype value = flag.indexOf('=');
    const QByteArray name = value < 0 ? flag : flag.left(value);
    for (const QByteArray& given : flags.split(' '))
        if (given == name || given.startsWith(name + '='))
            return;
    flags = (flags + ' ' + flag).trimmed();
}

void prepareEnvironment() {
    // Chromium refuses to start its sandbox as root; running as root at all is the
    // developer's choice, so the sandbox is given up only then.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // The host shows nothing on any screen and draws a few static pictures, so it draws them
    // with the processor alone and has no display at all: a graphics driver, the X server's
    // window buffer and a display connection took about 60 MB of the host's memory and
    // nothing was faster for them. Pictures are drawn the same (the same rasteriser paints
    // the page's canvas), and the host behaves the same on every desktop.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    // Should there ever be more than one diagram page, they share one renderer process
    // instead of starting a Chromium process each.
    addFlag(flags, "--process-per-site");
    addFlag(flags, "--disable-gpu");
    addFlag(flags, "--disable-gpu-compositing");
    // The script engine keeps its heaps small rather than fast: after fifty diagrams the
    // renderer's own memory is about 40 MB instead of 110 MB, and the pictures come no later.
    addFlag(flags, "--js-flags=--optimize-for-size");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

QWebEngineProfile* makeProfile(QObject* parent) {
    // Off the record: nothing of a diagram page is written to disk.
    auto* p = new QWebEngineProfile(parent);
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
}

// The application's end of the line: messages out, a whole write each.
class Channel {
public:
    explicit Channel(int fd) : m_fd(fd) {}
    void send(const QJsonObject& message, const QByteArray& tail = {}) {
        QByteArray line = QJsonDocument(message).toJson(QJsonDocument::Compact);
        line += '\n';
        line += tail;
        const char* at = line.constData();
        qsizetype left = line.size();
        while (left > 0) {
            const ssize_t n = ::write(m_fd, at, size_t(left));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // The application is gone.
                QCoreApplication::exit(0);
                return;
            }
            at += n;
            left -= n;
        }
    }

private:
    int m_fd;
};

} // namespace

} // namespace ks::inline web_engine

int main(int argc, char** argv) {
    using namespace ks;
    // Ends with the application, however it ends.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() == 1)
        return 0;
    // Background work, below the application's priority: the engine's start (a few seconds of
    // CPU over the several processes it starts, which inherit this) never keeps the
    // application's UI thread from a core.
    ::setpriority(PRIO_PROCESS, 0, ::getpriority(PRIO_PROCESS, 0) + 10);
    // The protocol has the standard output to itself: whatever the engine prints goes to the
    // error output.
    const int out = ::dup(STDOUT_FILENO);
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    prepareEnvironment();
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    Channel channel(out);

    QWebEngineProfile* profile = makeProfile(&app);
    auto* surface = new WebDiagramSurface(profile, kHostPage);
    DiagramWebSurface::Handlers handlers;
    handlers.onMermaidReady = [&channel] { channel.send({{QStringLiteral("ready"), 1}}); };
    handlers.onMermaidRender = [&channel](const QJsonValue& ok, const QJsonValue& message) {
        channel.send({{QStringLiteral("render"), QJsonArray{ok, message}}});
    };
    handlers.onMermaidPicture = [&channel](const QString& png, const QString& info) {
        const QByteArray bytes = png.toLatin1();
        channel.send({{QStringLiteral("picture"), info}, {QStringLiteral("bytes"), double(bytes.size())}},
                     bytes);
    };
    handlers.onLoadFinished = [&channel](bool ok) { channel.send({{QStringLiteral("loaded"), ok}}); };
    handlers.onRendererGone = [&channel] { channel.send({{QStringLiteral("gone"), 1}}); };
    surface->setHandlers(std::move(handlers));
    surface->resize(kViewWidth, kViewHeight);
    surface->show();

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[65536];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                return;
            input.setEnabled(false);
            QCoreApplication::exit(0);
            return;
        }
        pending.append(buffer, n);
        qsizetype start = 0;
        for (qsizetype end; (end = pending.indexOf('\n', start)) >= 0; start = end + 1) {
            const QJsonObject message =
                QJsonDocument::fromJson(QByteArray::fromRawData(pending.constData() + start, end - start))
                    .object();
            if (message.contains(QStringLiteral("eval"))) {
                const qint64 id = message.value(QStringLiteral("id")).toInteger();
                std::function<void(const QVariant&)> done;
                if (id > 0)
                    done = [&channel, id](const QVariant& value) {
                        channel.send({{QStringLiteral("result"), double(id)},
                                      {QStringLiteral("value"), QJsonValue::fromVariant(value)}});
                    };
                surface->evaluate(message.value(QStringLiteral("eval")).toString(), std::move(done));
            } else if (message.contains(QStringLiteral("load"))) {
                surface->loadPage(QUrl(message.value(QStringLiteral("load")).toString()));
            } else if (message.contains(QStringLiteral("kill"))) {
                surface->killRenderer();
            }
        }
        pending.remove(0, start);
    });
    const int code = app.exec();
    // The page before its profile.
    delete surface;
    return code;
}
