/*
 * Runs one diagram request at a time on the shared MermaidPage and reads the result back as text.
 * A request waits for its turn, checks that the page is ready, has it draw the source, then takes
 * the SVG markup out of the element with id d; a PNG request goes on to size that same element and
 * photograph it. Each step relies on what the one before left in the page, so the turn is held
 * until the coroutine ends. A step that yields nothing usable ends the request with a
 * MermaidRenderException.
 */
#include "services/mermaid_render_service.h"

#include "services/mermaid_assets.h"
#include "shared/app_services.h"
#include "shared/json.h"
#include "theme/fixed_colours.h"
#include "theme/mermaid_theme.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace ks::inline services {

namespace {

QString scriptText(const QVariant& value) {
    // A script that found no diagram answers null, which becomes an empty string here, so callers
    // need only one test for "nothing came back".
    if (!value.isValid() || value.isNull())
        return {};
    return value.toString();
}

// JSON text is also a JavaScript expression, so a dumped string arrives in the script already
// quoted and escaped. Diagram source with quotes or line breaks would otherwise end the literal
// early.
QString specText(const Json& value) {
    return QString::fromUtf8(json::dump(value));
}

} // namespace

QString MermaidRenderException::toString() const {
    return message.isEmpty() ? QStringLiteral("Mermaid render failed.") : message;
}

MermaidRenderService::MermaidRenderService(AppServices& services) : m_page(services.get<MermaidPage>()) {}

MermaidRenderService& MermaidRenderService::instance() {
    return AppServices::current().get<MermaidRenderService>();
}

QCoro::Task<QString> MermaidRenderService::renderSvg(QString source) {
    return render(std::move(source), false);
}

QCoro::Task<QString> MermaidRenderService::renderPngBase64(QString source) {
    return render(std::move(source), true);
}

QString MermaidRenderService::themeVarsJson() {
    return specText(MermaidTheme::themeVars(false));
}

// Changes the live drawing as well as reading it: the transform is cleared, and a viewBox of 320
// by 200 becomes width 320 and height 200, so the markup keeps its natural size outside the page.
// The xmlns attribute is needed once the markup stands alone as an SVG file. measureScript() has
// to run after this, or it would measure a drawing that is still transformed.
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

// Leaves 24 pixels around the drawing and caps the shape at three to one by adding height. A
// drawing of 900.2 by 120 gives 949 by 168, which is too wide, so the height becomes 317. A tall
// drawing is left as it is. arg() fills both %1 marks with the paper colour; any other percent
// sign followed by a digit would be taken for a mark too.
QString MermaidRenderService::measureScript() {
    return QStringLiteral(R"JS((function () {
  var holder = document.getElementById('d');
  var svg = holder ? holder.querySelector('svg') : null;
  if (!svg) return null;
  var r = svg.getBoundingClientRect();
  var cw = Math.ceil(r.width) + 48, ch = Math.ceil(r.height) + 48;
  if (cw / ch > 3.0) ch = Math.ceil(cw / 3.0);
  document.body.style.margin = '0';
  document.body.style.background = '%1';
  var s = holder.style;
  s.margin = '0'; s.width = cw + 'px'; s.height = ch + 'px'; s.background = '%1';
  s.display = 'flex'; s.alignItems = 'center'; s.justifyContent = 'center'; s.overflow = 'hidden';
  return JSON.stringify({ w: cw, h: ch });
})())JS")
        .arg(paper().name());
}

QCoro::Task<QString> MermaidRenderService::render(QString source, bool png) {
    // Every request takes its turn on the page in the order it was made; diagrams on screen
    // may go between them.
    const std::function<int()> rank = [] { return 1; };
    const std::unique_ptr<MermaidPage::Turn> turn = co_await m_page.turn(rank);
    if (!turn)
        throw MermaidRenderException(QStringLiteral("Mermaid render failed."));
    // Tested only after the turn has come, so an empty request fails in its own place in the queue
    // and not ahead of earlier ones.
    if (source.trimmed().isEmpty())
        throw MermaidRenderException(QStringLiteral("Diagram source is empty."));
    if (!MermaidAssets::hostPage())
        throw MermaidRenderException(QStringLiteral("Mermaid host page could not be prepared."));
    // The limit applies to each step, not to the request: an SVG passes three such waits (up to 90
    // seconds), a PNG five (up to 150), and the wait for the turn comes on top.
    if (!co_await turn->ready(kLimitMs))
        throw MermaidRenderException(QStringLiteral("Mermaid host page did not load."));

    // With HTML labels Mermaid puts text into foreignObject elements, which many SVG viewers do
    // not show. Plain SVG text is asked for in both places that hold the setting; a PNG is painted
    // by the page itself and passes null instead.
    Json svgConfig = Json::object();
    svgConfig["htmlLabels"] = false;
    svgConfig["flowchart"] = Json::object({{"htmlLabels", false}});
    const QString script = QStringLiteral("window.__ksRender(") + specText(Json(json::toStd(source))) +
                           QStringLiteral(", ") + themeVarsJson() + QStringLiteral(", ") +
                           specText(Json(json::toStd(MermaidTheme::backgroundCss(paper())))) +
                           QStringLiteral(", ") + specText(MermaidTheme::cssVars(false)) +
                           QStringLiteral(", ") + (png ? QStringLiteral("null") : specText(svgConfig)) +
                           QStringLiteral(");");
    const MermaidPage::RenderAnswer answer = co_await turn->render(script, kLimitMs);
    if (answer.lost)
        throw MermaidRenderException(QStringLiteral("Headless WebView has no controller."));
    if (answer.timedOut)
        throw MermaidRenderException(QStringLiteral("Mermaid render timed out."));
    if (!answer.ok)
        throw MermaidRenderException(answer.message);

    const std::optional<QVariant> svgResult = co_await turn->evaluate(svgScript(), kLimitMs);
    const QString svg = svgResult ? scriptText(*svgResult) : QString();
    if (svg.trimmed().isEmpty())
        throw MermaidRenderException(QStringLiteral("Mermaid produced no SVG."));
    if (!png)
        co_return svg;

    const std::optional<QVariant> measured = co_await turn->evaluate(measureScript(), kLimitMs);
    const QString size = measured ? scriptText(*measured) : QString();
    if (size.trimmed().isEmpty())
        throw MermaidRenderException(QStringLiteral("Could not measure the rendered diagram."));
    // Text that is not a JSON object parses to an empty one, and a missing number reads as 0, so
    // the check below catches both.
    const QJsonObject box = QJsonDocument::fromJson(size.toUtf8()).object();
    const int w = box.value(QStringLiteral("w")).toInt();
    const int h = box.value(QStringLiteral("h")).toInt();
    if (w <= 0 || h <= 0)
        throw MermaidRenderException(QStringLiteral("Could not measure the rendered diagram."));
    // The measured area painted by the page itself, one pixel per logical pixel: no screen
    // is read, so nothing waits for the screen to settle.
    const std::optional<MermaidPage::Shot> shot = co_await turn->picture(0, 1, kLimitMs);
    if (!shot || shot->png.isEmpty())
        throw MermaidRenderException(QStringLiteral("The diagram could not be captured as PNG."));
    co_return QString::fromLatin1(shot->png.toBase64());
}

} // namespace ks::inline services
