// The host file browser on a folder of 10,000 files: time to the first painted frame and the
// cost of scrolling one page; the preview of a 2,000-line source file: time to the first
// painted frame, and how long the UI thread is kept busy while the colours arrive. Each
// figure is measured against a baseline in the same run: the plain Qt way (a QListWidget
// filled from QDir, a QPlainTextEdit with the text).
#include "project/host_file_browser.h"
#include "project/host_file_preview.h"
#include "widget_bench.h"
#include "widgets/code_highlighter.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <benchmark/benchmark.h>

using namespace ks;
using namespace ks::bench;

namespace {
const QString& bigFolder() {
    static QTemporaryDir dir;
    static const bool made = [] {
        for (int i = 0; i < 10000; ++i) {
            QFile f(dir.path() +
                    QStringLiteral("/file_%1.%2").arg(i, 5, 10, QLatin1Char('0')).arg(i % 3 ? "py" : "md"));
            f.open(QIODevice::WriteOnly);
        }
        return true;
    }();
    Q_UNUSED(made);
    static const QString path = dir.path();
    return path;
}

std::unique_ptr<QListWidget> plainList(const QString& folder) {
    auto list = std::make_unique<QListWidget>();
    for (const QFileInfo& info :
         QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        list->addItem(info.fileName());
    return list;
}

std::unique_ptr<HostFileBrowser> browser(const QString& folder) {
    HostFileBrowser::Inputs in;
    in.root = folder;
    in.compact = true;
    return std::make_unique<HostFileBrowser>(in, QString(), nullptr);
}

const QSize kPanel(320, 800);

void BM_ListingFirstPaint(benchmark::State& state) {
    app();
    const QString folder = bigFolder();
    const bool ours = state.range(0) == 1;
    for (auto _ : state) {
        if (ours) {
            auto b = browser(folder);
            b->resize(kPanel);
            b->show();
            while (b->isListing())
                QApplication::processEvents(QEventLoop::WaitForMoreEvents);
            benchmark::DoNotOptimize(b->grab());
        } else {
            auto list = plainList(folder);
            list->resize(kPanel);
            list->show();
            benchmark::DoNotOptimize(list->grab());
        }
        drain();
    }
}
BENCHMARK(BM_ListingFirstPaint)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("browser")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void BM_ListingScrollPage(benchmark::State& state) {
    app();
    const QString folder = bigFolder();
    std::unique_ptr<QWidget> host;
    QAbstractItemView* view = nullptr;
    if (state.range(0) == 1) {
        auto b = browser(folder);
        b->resize(kPanel);
        b->show();
        while (b->isListing())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        view = b->findChild<QListView*>(QStringLiteral("hostFileList"));
        host = std::move(b);
    } else {
        auto list = plainList(folder);
        list->resize(kPanel);
        list->show();
        view = list.get();
        host = std::move(list);
    }
    QScrollBar* bar = view->verticalScrollBar();
    benchmark::DoNotOptimize(host->grab());
    for (auto _ : state) {
        int next = bar->value() + bar->pageStep();
        if (next >= bar->maximum())
            next = 0;
        bar->setValue(next);
        benchmark::DoNotOptimize(view->viewport()->grab());
        drain();
    }
}
BENCHMARK(BM_ListingScrollPage)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("browser")
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(200);

QString sourceFile(int lines, int salt) {
    QString code;
    for (int i = 0; i < lines; ++i)
        code += QStringLiteral("    int value%1 = compute(%2, \"text\"); // step %3\n")
                    .arg(i)
                    .arg(i * 7 + salt)
                    .arg(i);
    return QStringLiteral("#include <vector>\n\nint main() {\n") + code + QStringLiteral("}\n");
}

// Time to the first frame; the preview's text shows before its colours.
void BM_PreviewFirstPaint(benchmark::State& state) {
    app();
    const bool ours = state.range(0) == 1;
    int salt = 0;
    for (auto _ : state) {
        const QString code = sourceFile(2000, salt++); // a new text each time: no cached colours
        if (ours) {
            FilePreview preview(false, {});
            preview.resize(900, 800);
            preview.show();
            preview.setFile({QStringLiteral("main.cpp"), QStringLiteral("/p/main.cpp"), false, code.size()},
                            code, std::nullopt, false);
            benchmark::DoNotOptimize(preview.grab());
        } else {
            QPlainTextEdit edit;
            edit.resize(900, 800);
            edit.show();
            edit.setPlainText(code);
            benchmark::DoNotOptimize(edit.grab());
        }
        drain();
    }
}
BENCHMARK(BM_PreviewFirstPaint)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("preview")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// From the first frame until the colours are on screen; the longest stretch in which the
// UI thread answered no timer is the blocking the user would feel.
void BM_PreviewHighlightArrives(benchmark::State& state) {
    app();
    int salt = 1000;
    double longestGap = 0;
    for (auto _ : state) {
        const QString code = sourceFile(2000, salt++);
        FilePreview preview(false, {});
        preview.resize(900, 800);
        preview.show();
        preview.setFile({QStringLiteral("main.cpp"), QStringLiteral("/p/main.cpp"), false, code.size()}, code,
                        std::nullopt, false);
        preview.grab();
        auto* edit = preview.findChild<QPlainTextEdit*>();
        QElapsedTimer gap;
        gap.start();
        QTimer tick;
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longestGap = std::max(longestGap, double(gap.nsecsElapsed()) / 1e6);
            gap.restart();
        });
        tick.start();
        while (edit->document()->firstBlock().layout()->formats().isEmpty())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        benchmark::DoNotOptimize(preview.grab());
        drain();
    }
    state.counters["longest_ui_gap_ms"] = longestGap;
}
BENCHMARK(BM_PreviewHighlightArrives)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace

BENCHMARK_MAIN();
