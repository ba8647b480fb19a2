// Diagram figures, run by hand under a virtual X display (bench/diagram_probe.sh): time to
// load the web engine library, to the first diagram on a cold engine, to a diagram once the
// engine is warm, off-screen SVG and PNG, and the memory (PSS) the engine adds to the
// program and its Chromium processes. Not a Google Benchmark: each figure is a first-time
// cost that a loop would hide.
#include "ks_ui_kit/ks_ui_renderer.h"
#include "services/diagram_engine.h"
#include "services/mermaid_render_service.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "widgets/mermaid_renderer.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>

using namespace ks;

namespace {

const QString kSource = QStringLiteral(
    "flowchart LR\n  A[Request] --> B{Cached?}\n  B -->|yes| C[Answer]\n  B -->|no| D[Render]\n  D --> C\n");

qint64 pssKb(int pid) {
    QFile f(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("Pss:"))
            return line.mid(4).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// This process and every process below it.
std::pair<qint64, int> treePssKb() {
    QHash<int, int> parent;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const int pid = entry.toInt(&ok);
        if (!ok)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        parent[pid] = fields.value(1).toInt();
    }
    const int self = static_cast<int>(QCoreApplication::applicationPid());
    qint64 total = 0;
    int processes = 0;
    for (auto it = parent.cbegin(); it != parent.cend(); ++it) {
        int p = it.key();
        while (p > 1 && p != self)
            p = parent.value(p, 0);
        if (p == self) {
            total += pssKb(it.key());
            ++processes;
        }
    }
    return {total, processes};
}

void spinUntil(const bool& flag) {
    while (!flag)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

void settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

double showDiagram(QList<MermaidRenderer*>& views) {
    bool done = false;
    QElapsedTimer t;
    t.start();
    auto* view =
        new MermaidRenderer({kSource, false, 360, false, QColor(Qt::white), {}, [&done] { done = true; }});
    view->resize(600, 360);
    view->show();
    spinUntil(done);
    views << view;
    return t.nsecsElapsed() / 1e6;
}

template <typename T> T run(QCoro::Task<T> task) {
    std::optional<T> result;
    bool done = false;
    [](QCoro::Task<T> task, std::optional<T>* out, bool* finished) -> QCoro::Task<void> {
        *out = co_await std::move(task);
        *finished = true;
    }(std::move(task), &result, &done);
    spinUntil(done);
    return *result;
}

const char* kUiBlock = R"({"__type":"ks_ui","widget":"card","title":"Plan the trip","children":[
  {"widget":"text","content":"How many days, and which pace suits you?"},
  {"widget":"spacer","height":8},
  {"widget":"slider","id":"days","label":"Days","min":1,"max":14,"value":5,"step":1},
  {"widget":"chip_group","id":"pace","question":"Pace","options":["Relaxed","Balanced","Packed"],"multiSelect":false},
  {"widget":"row","wrap":true,"children":[{"widget":"badge","label":"draft","color":"warning"},{"widget":"badge","label":"neutral","color":"neutral"},{"widget":"mystery"}]},
  {"widget":"spacer","height":8},
  {"widget":"row","children":[{"widget":"button","label":"Plan it","action":"send_template:Plan {days} days, {pace} pace"},
                              {"widget":"button","label":"Not now","variant":"secondary"}]}]})";

// The diagram view (as a reply code block) and a UI block, in the light and the dark theme.
void screenshots(const QString& dir) {
    const QString sequence = QStringLiteral(
        "sequenceDiagram\n  participant U as User\n  participant K as Kestrova\n  U->>K: Draw the flow\n"
        "  K-->>U: Diagram\n  Note right of K: rendered locally\n");
    for (bool dark : {false, true}) {
        AppliedTheme::instance().apply(AppTheme::build(dark, 900));
        QWidget frame;
        frame.setAutoFillBackground(true);
        frame.resize(720, 820);
        auto* layout = new QVBoxLayout(&frame);
        layout->setContentsMargins(16, 16, 16, 16);
        bool done = false;
        auto* diagram = MermaidRenderer::forCodeBlock(sequence, dark, &frame);
        MermaidRenderer::Config config = diagram->config();
        config.onRenderSuccess = [&done] { done = true; };
        diagram->setConfig(config);
        layout->addWidget(diagram);
        layout->addSpacing(12);
        layout->addWidget(new KsUiRenderer(
            json::parse(QByteArray(kUiBlock)), [](const QString&) {}, &frame));
        layout->addStretch();
        frame.show();
        spinUntil(done);
        settle(800);
        const QString name =
            dir + (dark ? QStringLiteral("/diagram_dark.png") : QStringLiteral("/diagram_light.png"));
        frame.grab().save(name);
        std::printf("saved %s\n", qPrintable(name));
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const bool warmFirst = app.arguments().contains(QStringLiteral("--warm-first"));
    const int shots = static_cast<int>(app.arguments().indexOf(QStringLiteral("--shots")));
    if (shots > 0) {
        screenshots(app.arguments().value(shots + 1, QStringLiteral(".")));
        return 0;
    }
    settle(300);
    const auto [basePss, baseProcs] = treePssKb();
    std::printf("before the engine: %lld kB PSS in %d process(es)\n", basePss, baseProcs);

    QElapsedTimer load;
    load.start();
    if (!DiagramEngine::api())
        return 1;
    std::printf("web engine library load: %.1f ms\n", load.nsecsElapsed() / 1e6);

    QList<MermaidRenderer*> views;
    if (warmFirst) {
        QElapsedTimer warm;
        warm.start();
        DiagramEngine::warmUp();
        std::printf("warm-up call: %.1f ms (UI thread)\n", warm.nsecsElapsed() / 1e6);
        settle(3000);
        std::printf("first diagram after warm-up: %.1f ms\n", showDiagram(views));
    } else {
        std::printf("first diagram, cold engine: %.1f ms\n", showDiagram(views));
    }
    std::printf("second diagram: %.1f ms\n", showDiagram(views));
    std::printf("third diagram: %.1f ms\n", showDiagram(views));
    settle(500);
    const auto [viewsPss, viewsProcs] = treePssKb();
    std::printf("with 3 diagrams shown: %lld kB PSS in %d process(es), +%lld kB\n", viewsPss, viewsProcs,
                viewsPss - basePss);

    QElapsedTimer svg;
    svg.start();
    const QString markup = run(MermaidRenderService::instance().renderSvg(kSource));
    std::printf("off-screen SVG: %.1f ms (%lld characters)\n", svg.nsecsElapsed() / 1e6,
                static_cast<long long>(markup.size()));
    QElapsedTimer png;
    png.start();
    const QString base64 = run(MermaidRenderService::instance().renderPngBase64(kSource));
    std::printf("off-screen PNG: %.1f ms (%lld base64 characters)\n", png.nsecsElapsed() / 1e6,
                static_cast<long long>(base64.size()));
    qDeleteAll(views);
    return 0;
}
