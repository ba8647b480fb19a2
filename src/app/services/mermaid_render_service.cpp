#include "services/mermaid_render_service.h"

#include "services/diagram_engine.h"
#include "services/mermaid_theme.h"
#include "shared/app_services.h"
#include "shared/clock.h"
#include "shared/json.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>
#include <cmath>

namespace ks::inline services {

namespace {

constexpr int kLimitMs = 30'000;
constexpr int kSettleMs = 120;

// One request's web view and what its page has answered so far.
class RenderJob : public QObject {
    Q_OBJECT
public:
    ~RenderJob() override {
        // A view being torn down inside one of its own callbacks must outlive it.
        if (view) {
            surface->setHandlers({});
            view->deleteLater();
        }
    }

    // Waits until `flag` is set or `msecs` of the clock pass; gives the flag.
    QCoro::Task<bool> waitFor(bool RenderJob::*flag, int msecs) {
        if (this->*flag)
            co_return true;
        KsTimer* timer = Clock::instance().createTimer(this);
        timer->setSingleShot(true);
        bool timedOut = false;
        connect(timer, &KsTimer::timeout, this, [this, &timedOut] {
            timedOut = true;
            Q_EMIT settled();
        });
        timer->start(msecs);
        while (!(this->*flag) && !timedOut)
            co_await qCoro(this, &RenderJob::settled);
        delete timer;
        co_return this->*flag;
    }

    // Runs a script in the page; none when the view is gone or does not answer in time.
    QCoro::Task<std::optional<QVariant>> evaluate(QString script) {
        if (!view)
            co_return std::nullopt;
        hasResult = false;
        QPointer<RenderJob> self(this);
        std::function<void(const QVariant&)> done = [self](const QVariant& value) {
            if (!self)
                return;
            self->result = value;
            self->hasResult = true;
            Q_EMIT self->settled();
        };
        surface->evaluate(script, std::move(done));
        const bool answered = co_await waitFor(&RenderJob::hasResult, kLimitMs);
        if (!answered)
            co_return std::nullopt;
        co_return result;
    }

    DiagramWebSurface* surface = nullptr;
    QPointer<QWidget> view;
    bool ready = false;
    bool rendered = false;
    std::optional<QString> failure;
    bool hasResult = false;
    QVariant result;

Q_SIGNALS:
    void settled();
};

QString scriptText(const QVariant& value) {
    if (!value.isValid() || value.isNull())
        return {};
    return value.toString();
}

QString jsonText(const Json& value) {
    return QString::fromUtf8(json::dump(value));
}

} // namespace

QString MermaidRenderException::toString() const {
    return message.isEmpty() ? QStringLiteral("Mermaid render failed.") : message;
}

MermaidRenderService& MermaidRenderService::instance() {
    return AppServices::current().get<MermaidRenderService>();
}

QCoro::Task<QString> MermaidRenderService::renderSvg(QString source) {
    return queued(std::move(source), false);
}

QCoro::Task<QString> MermaidRenderService::renderPngBase64(QString source) {
    return queued(std::move(source), true);
}

QString MermaidRenderService::themeVarsJson() {
    return jsonText(MermaidTheme::themeVars(false));
}

QString MermaidRenderService::svgScript() {
    return QStringLiteral(R"JS((function () {
  var holder = document.getElementById('d');
  var svg = holder ? holder.querySelector('svg') : null;
  if (!svg) return '';
  svg.style.transform = '';
  var box = svg.viewBox && svg.viewBox.baseVal;
  if (box && box.width && box.height) {
    svg.setAttribute('width', String(box.width));
    svg.setAttribute('height', String(box.height));
  }
  if (!svg.getAttribute('xmlns')) svg.setAttribute('xmlns', 'http://www.w3.org/2000/svg');
  return svg.outerHTML;
})())JS");
}

QString MermaidRenderService::measureScript() {
    return QStringLiteral(R"JS((function () {
  var holder = document.getElementById('d');
  var svg = holder ? holder.querySelector('svg') : null;
  if (!svg) return null;
  var r = svg.getBoundingClientRect();
  var cw = Math.ceil(r.width) + 48, ch = Math.ceil(r.height) + 48;
  if (cw / ch > 3.0) ch = Math.ceil(cw / 3.0);
  document.body.style.margin = '0';
  document.body.style.background = '#ffffff';
  var s = holder.style;
  s.margin = '0'; s.width = cw + 'px'; s.height = ch + 'px'; s.background = '#ffffff';
  s.display = 'flex'; s.alignItems = 'center'; s.justifyContent = 'center'; s.overflow = 'hidden';
  return JSON.stringify({ w: cw, h: ch });
})())JS");
}

QCoro::Task<QString> MermaidRenderService::queued(QString source, bool png) {
    const quint64 ticket = m_nextTicket++;
    while (m_serving != ticket)
        co_await qCoro(this, &MermaidRenderService::turnPassed);
    // The next request's turn comes whether this one returns or throws.
    struct Turn {
        MermaidRenderService* service;
        ~Turn() { service->passTurn(); }
    } turn{this};
    co_return co_await render(std::move(source), png);
}

void MermaidRenderService::passTurn() {
    ++m_serving;
    // From the event loop: the next request must not start inside this one's unwinding.
    QMetaObject::invokeMethod(
        this, [this] { Q_EMIT turnPassed(); }, Qt::QueuedConnection);
}

QCoro::Task<QString> MermaidRenderService::render(QString source, bool png) {
    if (source.trimmed().isEmpty())
        throw MermaidRenderException(QStringLiteral("Diagram source is empty."));
    const std::optional<QUrl> page = MermaidAssets::hostPage();
    const KsWebEngineApi* engine = DiagramEngine::api();
    if (!page || !engine)
        throw MermaidRenderException(QStringLiteral("Mermaid host page could not be prepared."));

    // Disposed (with its view) on every way out of this routine.
    auto job = std::make_unique<RenderJob>();
    job->surface = engine->createSurface(true, nullptr);
    job->view = job->surface->widget();
    QPointer<RenderJob> guard(job.get());
    DiagramWebSurface::Handlers handlers;
    handlers.onMermaidReady = [guard] {
        if (guard && !guard->ready) {
            guard->ready = true;
            Q_EMIT guard->settled();
        }
    };
    handlers.onMermaidRender = [guard](const QJsonValue& ok, const QJsonValue& message) {
        if (!guard || guard->rendered)
            return;
        if (!(ok.isBool() && ok.toBool()))
            guard->failure = message.isString() ? message.toString() : message.toVariant().toString();
        guard->rendered = true;
        Q_EMIT guard->settled();
    };
    job->surface->setHandlers(std::move(handlers));
    job->view->resize(1600, 1200);
    job->view->show();
    job->surface->loadPage(*page);

    if (!co_await job->waitFor(&RenderJob::ready, kLimitMs))
        throw MermaidRenderException(QStringLiteral("Mermaid host page did not load."));
    if (!job->view)
        throw MermaidRenderException(QStringLiteral("Headless WebView has no controller."));

    Json svgConfig = Json::object();
    svgConfig["htmlLabels"] = false;
    svgConfig["flowchart"] = Json::object({{"htmlLabels", false}});
    const QString script = QStringLiteral("window.__ksRender(") + jsonText(Json(json::toStd(source))) +
                           QStringLiteral(", ") + themeVarsJson() + QStringLiteral(", ") +
                           jsonText(Json("rgb(255,255,255)")) + QStringLiteral(", ") +
                           jsonText(MermaidTheme::cssVars(false)) + QStringLiteral(", ") +
                           (png ? QStringLiteral("null") : jsonText(svgConfig)) + QStringLiteral(");");
    job->surface->evaluate(script, nullptr);
    if (!co_await job->waitFor(&RenderJob::rendered, kLimitMs))
        throw MermaidRenderException(QStringLiteral("Mermaid render timed out."));
    if (job->failure)
        throw MermaidRenderException(*job->failure);

    const std::optional<QVariant> svgResult = co_await job->evaluate(svgScript());
    const QString svg = svgResult ? scriptText(*svgResult) : QString();
    if (svg.trimmed().isEmpty())
        throw MermaidRenderException(QStringLiteral("Mermaid produced no SVG."));
    if (!png)
        co_return svg;

    const std::optional<QVariant> measured = co_await job->evaluate(measureScript());
    const QString size = measured ? scriptText(*measured) : QString();
    if (size.trimmed().isEmpty())
        throw MermaidRenderException(QStringLiteral("Could not measure the rendered diagram."));
    const QJsonObject box = QJsonDocument::fromJson(size.toUtf8()).object();
    const int w = box.value(QStringLiteral("w")).toInt();
    const int h = box.value(QStringLiteral("h")).toInt();
    if (w <= 0 || h <= 0)
        throw MermaidRenderException(QStringLiteral("Could not measure the rendered diagram."));
    job->view->resize(w, h);
    co_await Clock::instance().delay(kSettleMs);
    if (!job->view)
        throw MermaidRenderException(QStringLiteral("Headless WebView has no controller."));
    const QByteArray shot = job->surface->capturePng(QRect(0, 0, w, h));
    if (shot.isEmpty())
        throw MermaidRenderException(QStringLiteral("The diagram could not be captured as PNG."));
    co_return QString::fromLatin1(shot.toBase64());
}

} // namespace ks::inline services

#include "mermaid_render_service.moc"
