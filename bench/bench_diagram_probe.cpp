// Diagram figures, run by hand under a virtual X display (bench/diagram_probe.sh): N replies
// with a different diagram each arrive one after another in one window, as in a chat; the
// probe times each from its view's creation to its picture, and reports the first (the
// engine starts for it), the second, the warm ones and the last, as ratios to the first, with
// the longest stall of the UI thread while the engine starts, the memory (PSS) of the
// program and its Chromium processes, and the off-screen SVG and PNG. Not a Google
// Benchmark: the first diagram is a first-time cost that a loop would hide.
#include "services/diagram_engine.h"
#include "services/mermaid_page.h"
#include "services/mermaid_render_service.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "widgets/mermaid_renderer.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

using namespace ks;

namespace {

// A diagram of another shape for every reply: no two draw the same picture.
QString diagramNumber(int i) {
    switch (i % 4) {
    case 0:
        return QStringLiteral("flowchart LR\n  A%1[Request %1] --> B{Cached?}\n  B -->|yes| C[Answer]\n"
                              "  B -->|no| D[Render]\n  D --> C\n")
            .arg(i);
    case 1:
        return QStringLiteral("sequenceDiagram\n  participant U as User %1\n  participant K as Kestrova\n"
                              "  U->>K: Draw step %1\n  K-->>U: Diagram\n  Note right of K: drawn locally\n")
            .arg(i);
    case 2:
        return QStringLiteral("classDiagram\n  class Reply%1 {\n    +String text\n    +render()\n  }\n"
                              "  Reply%1 <|-- Diagram%1\n")
            .arg(i);
    default:
        return QStringLiteral("stateDiagram-v2\n  [*] --> Waiting%1\n  Waiting%1 --> Drawing : turn\n"
                              "  Drawing --> Shown : picture\n  Shown --> [*]\n")
            .arg(i);
    }
}

// The "Rss:" or "Pss:" total of a process, in kB.
qint64 memoryKb(int pid, const QByteArray& field) {
    QFile f(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

struct TreeMemory {
    qint64 rssKb = 0; // counts pages shared between the processes once per process
    qint64 pssKb = 0; // shares them out: the memory the tree really adds
    int processes = 0;
};

// This process and every process below it (the web engine's Chromium processes).
TreeMemory treeMemory() {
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
    TreeMemory total;
    for (auto it = parent.cbegin(); it != parent.cend(); ++it) {
        int p = it.key();
        while (p > 1 && p != self)
            p = parent.value(p, 0);
        if (p == self) {
            total.rssKb += memoryKb(it.key(), "Rss:");
            total.pssKb += memoryKb(it.key(), "Pss:");
            ++total.processes;
        }
    }
    return total;
}

void printMemory(const char* when, const TreeMemory& m, const TreeMemory& base) {
    std::printf("%-36s PSS %7lld kB (+%lld)  RSS %7lld kB  in %d process(es)\n", when, m.pssKb,
                m.pssKb - base.pssKb, m.rssKb, m.processes);
}

// Waits without polling: the flag is set by a callback that an event delivers.
void spinUntil(const bool& flag) {
    while (!flag)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The longest time the UI thread did not get to a 5 ms timer, while it runs.
class StallMeter : public QObject {
public:
    StallMeter() {
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this,
                [this] { m_longest = std::max(m_longest, m_since.restart()); });
    }
    void start() {
        m_longest = 0;
        m_since.start();
        m_timer.start();
    }
    qint64 stop() {
        m_timer.stop();
        return std::max(m_longest, m_since.elapsed());
    }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
};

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

double median(QList<double> values) {
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int countAt = static_cast<int>(args.indexOf(QStringLiteral("--diagrams")));
    const int count = countAt > 0 ? std::max(2, args.value(countAt + 1).toInt()) : 12;
    const int outAt = static_cast<int>(args.indexOf(QStringLiteral("--out")));
    const QString outDir = outAt > 0 ? args.value(outAt + 1) : QString();
    const bool dark = args.contains(QStringLiteral("--dark"));
    AppliedTheme::instance().apply(AppTheme::build(dark, 900));

    // The chat: replies in a scrolling column, each a line of text and its diagram.
    QScrollArea window;
    window.resize(820, 900);
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setAlignment(Qt::AlignTop);
    window.setWidget(column);
    window.setWidgetResizable(true);
    window.show();
    settle(500);
    const TreeMemory base = treeMemory();
    printMemory("window, no diagram:", base, base);

    QList<double> times;
    StallMeter stall;
    qint64 firstStall = 0;
    for (int i = 0; i < count; ++i) {
        bool drawn = false;
        QElapsedTimer clock;
        if (i == 0)
            stall.start();
        clock.start();
        layout->addWidget(new QLabel(QStringLiteral("Reply %1: here is the diagram.").arg(i + 1), column));
        auto* diagram = MermaidRenderer::forCodeBlock(diagramNumber(i), dark, column);
        MermaidRenderer::Config config = diagram->config();
        config.onRenderSuccess = [&drawn] { drawn = true; };
        config.onRenderError = [&drawn](const QString& message) {
            std::printf("diagram failed: %s\n", qPrintable(message));
            drawn = true;
        };
        diagram->setConfig(config);
        layout->addWidget(diagram);
        window.verticalScrollBar()->setValue(window.verticalScrollBar()->maximum());
        spinUntil(drawn);
        times << clock.nsecsElapsed() / 1e6;
        if (i == 0) {
            firstStall = stall.stop();
            settle(300);
            printMemory("after the first diagram:", treeMemory(), base);
        }
        std::printf("diagram %2d: %7.1f ms\n", i + 1, times.last());
    }
    settle(500);
    printMemory(qPrintable(QStringLiteral("with %1 diagrams:").arg(count)), treeMemory(), base);
    // Scrolled back through the whole chat a page at a time, as a reader does: every diagram
    // comes on screen again, and those that left it let their pictures go.
    QScrollBar* bar = window.verticalScrollBar();
    for (int at = bar->maximum(); at > 0; at -= bar->pageStep()) {
        bar->setValue(at);
        settle(150);
    }
    bar->setValue(0);
    settle(MermaidRenderer::kDropAfterMs + 1000);
    const TreeMemory scrolled = treeMemory();
    printMemory(qPrintable(QStringLiteral("%1 diagrams, scrolled through:").arg(count)), scrolled, base);
    const qint64 appOnly = memoryKb(int(QCoreApplication::applicationPid()), "Pss:");
    std::printf("the chat's own process: %lld kB PSS, ÷ the chat with none: %.2f\n",
                static_cast<long long>(appOnly), double(appOnly) / double(std::max<qint64>(1, base.pssKb)));
    std::printf("with the diagram host: ÷ the chat with none: %.2f\n",
                double(scrolled.pssKb) / double(std::max<qint64>(1, base.pssKb)));
    // Once no diagram was drawn for a while the host ends, and its memory with it.
    settle(MermaidPage::kIdleMs + 2000);
    const TreeMemory idle = treeMemory();
    printMemory("after the host's idle end:", idle, base);
    std::printf("after the host's idle end ÷ the chat with none: %.2f\n",
                double(idle.pssKb) / double(std::max<qint64>(1, base.pssKb)));

    const double first = times.first();
    const double warm = median(times.mid(1));
    std::printf("first diagram (engine starts): %.1f ms, longest UI-thread stall meanwhile %lld ms "
                "(÷ a 16 ms frame: %.2f)\n",
                first, static_cast<long long>(firstStall), double(firstStall) / 16.0);
    std::printf("second ÷ first: %.3f (%.1f ms)\n", times[1] / first, times[1]);
    std::printf("warm ÷ first: %.3f (median of diagrams 2..%d: %.1f ms)\n", warm / first, count, warm);
    std::printf("last ÷ first: %.3f (diagram %d: %.1f ms)\n", times.last() / first, count, times.last());
    std::printf("last ÷ second: %.3f (diagram %d: %.1f ms)\n", times.last() / times[1], count, times.last());

    QElapsedTimer svg;
    svg.start();
    const QString markup = run(MermaidRenderService::instance().renderSvg(diagramNumber(0)));
    std::printf("off-screen SVG: %.1f ms (%lld characters)\n", svg.nsecsElapsed() / 1e6,
                static_cast<long long>(markup.size()));
    QElapsedTimer png;
    png.start();
    const QString base64 = run(MermaidRenderService::instance().renderPngBase64(diagramNumber(1)));
    const QImage image = QImage::fromData(QByteArray::fromBase64(base64.toLatin1()), "PNG");
    std::printf("off-screen PNG: %.1f ms (%dx%d)\n", png.nsecsElapsed() / 1e6, image.width(), image.height());
    if (!outDir.isEmpty()) {
        window.verticalScrollBar()->setValue(0);
        settle(300);
        window.grab().save(outDir + QStringLiteral("/diagrams_%1.png").arg(dark ? "dark" : "light"));
        image.save(outDir + QStringLiteral("/diagram_offscreen.png"));
        std::printf("saved into %s\n", qPrintable(outDir));
    }
    return 0;
}
