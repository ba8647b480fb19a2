// Highlighting a 2,000-line file through the application's highlighter (its worker thread),
// for several languages: the time with a cold engine (the engine starts with the first
// request) and with a warm one, the worker's own CPU time (which the machine's load does not
// inflate), automatic detection, and the UI thread's side: a 16 ms timer keeps ticking while
// the worker runs (ticks and worst gap); a 2,000-line file in the line-numbered view and a
// 2,000-line block of a reply at open (the first frame, then the longest turn of the event loop
// while the rest of the lines go in, beside the lines put in at once), and colours arriving for
// the block.
// Run by hand (Release): build/release/bench/bench_highlight
#include "perf_control.h"
#include "thread_time.h"
#include "transcript/llm_response_widget.h"
#include "widgets/code_block_view.h"
#include "widgets/code_colours.h"
#include "widgets/code_font.h"
#include "widgets/code_highlighter.h"
#include "widgets/code_text_filler.h"
#include "widgets/highlight_theme.h"
#include "widgets/line_numbered_code_view.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <unistd.h>

using namespace ks;
using bench::threadCpuMs;

namespace {

constexpr int kLines = 2000;

// CPU time of the highlighter's worker thread, read from the kernel by its thread name.
double workerCpuMs() {
    double total = 0;
    const QString base = QStringLiteral("/proc/self/task");
    for (const QString& tid : QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(base + QLatin1Char('/') + tid + QStringLiteral("/comm"));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "CodeHighlighter")
            continue;
        QFile stat(base + QLatin1Char('/') + tid + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        // utime and stime are the 14th and 15th fields of the whole line (11th, 12th here).
        total += (fields.value(11).toDouble() + fields.value(12).toDouble()) * 1000.0 / sysconf(_SC_CLK_TCK);
    }
    return total;
}

// A realistic page of each language, repeated with fresh names up to the line count.
QString sourceOf(const QString& language) {
    QString page;
    if (language == QLatin1String("cpp"))
        page = QStringLiteral("#include <vector>\n"
                              "// Sums the weights of item %1.\n"
                              "template <typename T> struct Box%1 {\n"
                              "    std::vector<T> items;\n"
                              "    double total(double scale = 1.5) const {\n"
                              "        double sum = 0; /* running */\n"
                              "        for (const auto& it : items)\n"
                              "            sum += it.weight * scale + 0x%1;\n"
                              "        return sum > 100 ? sum : -1;\n"
                              "    }\n"
                              "};\n"
                              "static const char* kName%1 = \"box \\\"%1\\\"\";\n");
    else if (language == QLatin1String("python"))
        page = QStringLiteral("import os\n"
                              "from typing import List\n"
                              "\n"
                              "@dataclass\n"
                              "class Item%1(Base):\n"
                              "    \"\"\"One entry %1.\"\"\"\n"
                              "    def total(self, values: List[int], scale=1.5) -> float:\n"
                              "        # running sum\n"
                              "        s = sum(v * scale for v in values if v > %1)\n"
                              "        return s if s else None\n"
                              "name_%1 = f\"item {os.getpid()} %1\"\n");
    else if (language == QLatin1String("javascript"))
        page = QStringLiteral("import { load } from './store.js';\n"
                              "// Loads entry %1 and renders it.\n"
                              "export async function render%1(el, opts = {}) {\n"
                              "  const data = await load(`/api/items/${opts.id ?? %1}`);\n"
                              "  let count = 0;\n"
                              "  for (const row of data.rows) {\n"
                              "    if (row.visible && /^[a-z]+$/i.test(row.name)) count += 1;\n"
                              "  }\n"
                              "  el.textContent = 'rows: ' + count;\n"
                              "  return { count, ok: true };\n"
                              "}\n");
    else if (language == QLatin1String("rust"))
        page = QStringLiteral("use std::collections::HashMap;\n"
                              "/// Entry %1 of the table.\n"
                              "#[derive(Debug, Clone)]\n"
                              "pub struct Entry%1<'a> {\n"
                              "    name: &'a str,\n"
                              "    weights: Vec<f64>,\n"
                              "}\n"
                              "impl<'a> Entry%1<'a> {\n"
                              "    pub fn total(&self) -> Option<f64> {\n"
                              "        let s: f64 = self.weights.iter().map(|w| w * 1.5).sum();\n"
                              "        if s > %1.0 { Some(s) } else { None }\n"
                              "    }\n"
                              "}\n");
    else if (language == QLatin1String("go"))
        page = QStringLiteral("package store\n"
                              "\n"
                              "import \"fmt\"\n"
                              "\n"
                              "// Item%1 is one row.\n"
                              "type Item%1 struct {\n"
                              "\tName    string `json:\"name\"`\n"
                              "\tWeights []float64\n"
                              "}\n"
                              "func (i *Item%1) Total() (float64, error) {\n"
                              "\tsum := 0.0\n"
                              "\tfor _, w := range i.Weights {\n"
                              "\t\tsum += w * 1.5\n"
                              "\t}\n"
                              "\treturn sum, fmt.Errorf(\"item %d\", %1)\n"
                              "}\n");
    else
        page = QStringLiteral("package org.example;\n"
                              "\n"
                              "/** Entry %1 of the table. */\n"
                              "public final class Entry%1 implements Comparable<Entry%1> {\n"
                              "    private final String name = \"entry-%1\";\n"
                              "    @Override\n"
                              "    public int compareTo(Entry%1 other) {\n"
                              "        // by name\n"
                              "        return name.compareTo(other.name) + %1;\n"
                              "    }\n"
                              "}\n");
    QString code;
    int lines = 0;
    for (int n = 0; lines < kLines; ++n) {
        const QString block = QString(page).replace(QStringLiteral("%1"), QString::number(n));
        for (const QString& line : block.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            if (lines++ == kLines)
                break;
            code += line + QLatin1Char('\n');
        }
    }
    return code;
}

struct Figure {
    qint64 wallMs = 0;
    double workerMs = 0;
    double uiMs = 0;
    int ticks = 0;
    qint64 worstGapMs = 0;
    HighlightResult result;
};

// One request through the worker while a 16 ms timer ticks on the UI thread.
Figure highlight(CodeHighlighter& highlighter, const QString& language, const QString& code) {
    Figure f;
    const double cpu0 = workerCpuMs();
    const double ui0 = threadCpuMs();
    QElapsedTimer wall;
    wall.start();
    QElapsedTimer gap;
    gap.start();
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        f.worstGapMs = qMax(f.worstGapMs, gap.restart());
        ++f.ticks;
    });
    tick.start(16);
    // Waits for the answer without polling, so the UI thread's CPU time is its own work.
    QEventLoop loop;
    const QString key = CodeHighlighter::keyOf(language, code);
    QObject::connect(&highlighter, &CodeHighlighter::highlighted, &loop, [&](const QString& k) {
        if (k == key)
            loop.quit();
    });
    highlighter.request(language, code);
    if (!highlighter.cached(language, code))
        loop.exec();
    f.wallMs = wall.elapsed();
    f.workerMs = workerCpuMs() - cpu0;
    f.uiMs = threadCpuMs() - ui0;
    f.result = *highlighter.cached(language, code);
    return f;
}

// The UI thread's longest turn of its event loop while it works towards `until`: the most CPU
// time one pass over the pending events took (timers, posted events, the window's paint), which
// is how long a key press or a frame could have waited. CPU time, which the machine's load does
// not stretch; the waits between passes are not counted.
struct Turns {
    double worstCpuMs = 0;
    qint64 wallMs = 0;
};

Turns longestTurn(const std::function<bool()>& until) {
    Turns t;
    QElapsedTimer wall;
    wall.start();
    while (!until()) {
        const double before = threadCpuMs();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        t.worstCpuMs = qMax(t.worstCpuMs, threadCpuMs() - before);
    }
    t.wallMs = wall.elapsed();
    return t;
}

// The first frame of a view just made: its layout requests handled and the window painted,
// without running the event loop (which would also run the later slices of a long text).
void firstFrame(QWidget* window) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    window->grab();
}

void print(const char* what, const QString& language, const Figure& f) {
    std::printf(
        "%-26s %-11s wall %6lld ms  worker CPU %6.0f ms  spans %6lld  UI CPU %5.0f ms  UI ticks %4d  worst "
        "gap %3lld ms%s\n",
        what, qPrintable(language), f.wallMs, f.workerMs, static_cast<long long>(f.result.spans.size()),
        f.uiMs, f.ticks, f.worstGapMs, f.result.ok ? "" : "  (failed)");
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList languages = {QStringLiteral("cpp"),        QStringLiteral("python"),
                                   QStringLiteral("javascript"), QStringLiteral("rust"),
                                   QStringLiteral("go"),         QStringLiteral("java")};
    QHash<QString, QString> sources;
    for (const QString& l : languages)
        sources[l] = sourceOf(l);
    std::printf("%d lines per file; wall time includes the hand-over to the UI thread\n", kLines);
    // --shots <dir>: the line-numbered view of a short file in the dark and the light theme.
    if (const int at = static_cast<int>(app.arguments().indexOf(QStringLiteral("--shots"))); at > 0) {
        const QString dir = app.arguments().value(at + 1, QStringLiteral("."));
        const QString code =
            sourceOf(QStringLiteral("python")).section(QLatin1Char('\n'), 0, 23) +
            QStringLiteral("\n\n    return [v for v in values if v is not None]  # the end\n");
        CodeHighlighter highlighter;
        for (bool dark : {true, false}) {
            LineNumberedCodeView view(code, QStringLiteral("python"), dark, &highlighter);
            view.resize(720, 460);
            view.show();
            highlight(highlighter, QStringLiteral("python"), code);
            QCoreApplication::processEvents();
            const QString name =
                dir + (dark ? QStringLiteral("/code_view_dark.png") : QStringLiteral("/code_view_light.png"));
            view.grab().save(name);
            std::printf("saved %s\n", qPrintable(name));
        }
        return 0;
    }
    // --view: only the UI thread's share (for profiling it).
    const bool viewOnly = app.arguments().contains(QStringLiteral("--view"));
    CodeHighlighter highlighter;
    if (!viewOnly) {

        // Engine start alone: a new highlighter's first, tiny request.
        {
            CodeHighlighter highlighter;
            print("engine start (tiny file)", QStringLiteral("cpp"),
                  highlight(highlighter, QStringLiteral("cpp"), QStringLiteral("int x;")));
        }
        // Cold: a new highlighter whose first request is the big file.
        const Figure cold = highlight(highlighter, QStringLiteral("cpp"), sources[QStringLiteral("cpp")]);
        print("cold engine, 2000 lines", QStringLiteral("cpp"), cold);
        double warmTotal = 0;
        for (const QString& l : languages) {
            // A changed first line, so the cache does not answer.
            const Figure warm = highlight(highlighter, l, QStringLiteral("\n") + sources[l]);
            warmTotal += warm.workerMs;
            print("warm engine, 2000 lines", l, warm);
        }
        std::printf("warm mean worker CPU per 2000 lines: %.0f ms\n", warmTotal / languages.size());
        for (const QString& l : {QStringLiteral("python"), QStringLiteral("go")}) {
            const Figure detected = highlight(highlighter, QString(), QStringLiteral("\n\n") + sources[l]);
            print("auto-detect, 2000 lines", l + QStringLiteral("->") + detected.result.language, detected);
        }
    } else {
        highlight(highlighter, QStringLiteral("cpp"), sources[QStringLiteral("cpp")]);
    }

    // The UI thread's share once the result is back: the line-numbered view. What the first view
    // of its kind costs once per process (style sheets, fonts, glyphs) is paid by a file in
    // another language first, whose lines are all put in.
    const QString& code = sources[QStringLiteral("cpp")];
    const QString& other = sources[QStringLiteral("python")];
    {
        LineNumberedCodeView warm(other, QStringLiteral("python"), true, &highlighter);
        warm.resize(900, 700);
        warm.show();
        firstFrame(&warm);
        longestTurn([&] { return warm.findChild<CodeTextFiller*>()->done(); });
    }
    double t0 = threadCpuMs();
    LineNumberedCodeView view(code, QStringLiteral("cpp"), true, &highlighter);
    view.resize(900, 700);
    view.show();
    firstFrame(&view);
    std::printf("UI: line-numbered view built and painted %6.1f ms\n", threadCpuMs() - t0);
    const Turns viewRest = longestTurn([&] { return view.findChild<CodeTextFiller*>()->done(); });
    std::printf("UI: the view's remaining lines: longest UI turn %.1f ms of CPU (all in after %lld ms)\n",
                viewRest.worstCpuMs, static_cast<long long>(viewRest.wallMs));
    auto* bar = view.findChild<QScrollArea*>()->verticalScrollBar();
    t0 = threadCpuMs();
    for (int i = 0; i < 20; ++i) {
        bar->setValue(bar->maximum() / 2 + i * 40);
        view.grab();
    }
    std::printf("UI: one scrolled frame of the view         %6.1f ms\n", (threadCpuMs() - t0) / 20);
    // Colours arriving for a 2,000-line block of a reply, the block in a scrolled view as in
    // the transcript: the longest turn of the UI thread from the answer until the block is
    // coloured, beside the way the colours used to go in (the text inserted anew, a run at a
    // time) timed on the same code.
    {
        const QString fresh = QStringLiteral("// fresh\n") + code;
        QScrollArea area;
        area.setWidgetResizable(true);
        area.resize(900, 700);
        area.show();
        QCoreApplication::processEvents();
        auto* warm = new CodeBlockView(other, QStringLiteral("python"), true, true, &highlighter);
        area.setWidget(warm);
        firstFrame(&area);
        longestTurn([&] { return warm->findChild<CodeTextFiller*>()->done(); });
        // The baseline: the 2,000 lines put into a code view at once, as a block used to take
        // them, laid out and painted.
        {
            auto* edit = new QTextEdit;
            edit->setLineWrapMode(QTextEdit::NoWrap);
            QElapsedTimer atOnce;
            atOnce.start();
            const double atOnceCpu = threadCpuMs();
            edit->document()->setDefaultFont(CodeFont::font(12.5));
            QTextCursor cursor(edit->document());
            QTextBlockFormat lines;
            lines.setLineHeight(155, QTextBlockFormat::ProportionalHeight);
            cursor.setBlockFormat(lines);
            cursor.insertText(QStringLiteral("// at once\n") + code);
            edit->setFixedHeight(int(edit->document()->size().height()));
            area.setWidget(edit);
            firstFrame(&area);
            std::printf(
                "UI: baseline, the 2000 lines at once: %lld ms, %.1f ms of CPU (laid out and painted)\n",
                static_cast<long long>(atOnce.elapsed()), threadCpuMs() - atOnceCpu);
        }
        // At open: the block made with its 2,000 lines (still streaming, so uncoloured), put in
        // the view and painted.
        QElapsedTimer opening;
        opening.start();
        const double openCpu = threadCpuMs();
        auto* block = new CodeBlockView(fresh, QStringLiteral("cpp"), true, true, &highlighter);
        area.setWidget(block);
        firstFrame(&area);
        std::printf(
            "UI: a 2000-line reply block at open: %lld ms, %.1f ms of CPU (made, laid out and painted)\n",
            static_cast<long long>(opening.elapsed()), threadCpuMs() - openCpu);
        auto* filler = block->findChild<CodeTextFiller*>();
        const Turns blockRest = longestTurn([&] { return filler->done(); });
        std::printf(
            "UI: the block's remaining lines: longest UI turn %.1f ms of CPU (all in after %lld ms)\n",
            blockRest.worstCpuMs, static_cast<long long>(blockRest.wallMs));
        block->growTo(fresh, false);
        CodeColours* colours = block->findChild<CodeColours*>();
        const Turns colouring = longestTurn([&] { return block->isHighlighted() && colours->done(); });
        std::printf(
            "UI: colours of a 2000-line reply block: longest UI turn %.1f ms of CPU (answer to coloured "
            "%lld ms)\n",
            colouring.worstCpuMs, static_cast<long long>(colouring.wallMs));
        // On the app's own path: a finished reply holding the 2,000 lines in a fence, made (its
        // markdown read, its views built) and its first frame painted. A short reply first pays
        // what the first reply of a process costs (the prose fonts).
        {
            auto* warmReply =
                new LLMResponseWidget(QStringLiteral("Some **prose** first.\n\n```cpp\nint x;\n```\n"));
            area.setWidget(warmReply);
            firstFrame(&area);
            const QString reply = QStringLiteral("Here is the file:\n\n```cpp\n// in a reply\n") + code +
                                  QStringLiteral("```\n\nThat is all of it.");
            // Several openings, each to its end: a loaded machine spreads a single one widely.
            constexpr int kOpenings = 7;
            QList<double> firstCpu, restCpu;
            for (int n = 0; n < kOpenings; ++n) {
                // The reply opened before goes first: dropping its 2,000 lines is not part of
                // opening this one.
                delete area.takeWidget();
                bench::perfControl("enable");
                const double replyCpu = threadCpuMs();
                auto* reply2k = new LLMResponseWidget(reply);
                reply2k->setLayoutWidth(880);
                area.setWidget(reply2k);
                firstFrame(&area);
                firstCpu << threadCpuMs() - replyCpu;
                bench::perfControl("disable");
                // What the first frame and the finished block look like, when asked for.
                const QString shots = qEnvironmentVariable("KS_BENCH_SHOTS");
                if (n == 0 && !shots.isEmpty())
                    area.grab().save(shots + QStringLiteral("-first-frame.png"));
                auto* replyFiller = reply2k->findChild<CodeTextFiller*>();
                auto* replyBlock = reply2k->findChild<CodeBlockView*>();
                // Until the block holds all its lines (they may be read after the first frame)
                // and they are all in.
                const Turns replyRest = longestTurn([&] {
                    return !replyFiller || (replyFiller->done() && replyBlock->code().size() > code.size());
                });
                restCpu << replyRest.worstCpuMs;
                if (n == 0 && !shots.isEmpty())
                    area.grab().save(shots + QStringLiteral("-filled.png"));
            }
            std::sort(firstCpu.begin(), firstCpu.end());
            std::sort(restCpu.begin(), restCpu.end());
            std::printf(
                "UI: a reply holding a 2000-line block, first frame: median %.1f ms of CPU (least %.1f, "
                "most %.1f, of %d)\n",
                firstCpu[kOpenings / 2], firstCpu.first(), firstCpu.last(), kOpenings);
            std::printf(
                "UI: that reply's remaining lines: longest UI turn, median %.1f ms of CPU (most %.1f)\n",
                restCpu[kOpenings / 2], restCpu.last());
        }
        const std::optional<HighlightResult> r = highlighter.cached(QStringLiteral("cpp"), fresh);
        QTextEdit before;
        before.resize(900, 700);
        before.show();
        before.setPlainText(fresh);
        QCoreApplication::processEvents();
        const double old = threadCpuMs();
        QTextDocument* doc = before.document();
        doc->clear();
        doc->setDefaultFont(CodeFont::font(12.5));
        QTextCursor cursor(doc);
        const HighlightTheme& theme = HighlightTheme::atomOneDark();
        QTextCharFormat plain;
        plain.setForeground(theme.foreground());
        int pos = 0;
        for (const HighlightSpan& span : r->spans) {
            if (span.start > pos)
                cursor.insertText(fresh.mid(pos, span.start - pos), plain);
            cursor.insertText(fresh.mid(span.start, span.length), theme.formatFor(span.classes));
            pos = span.start + span.length;
        }
        cursor.insertText(fresh.mid(pos), plain);
        before.repaint();
        const double oldMs = threadCpuMs() - old;
        std::printf("UI: the same colours inserted anew run by run: one turn of %.1f ms of CPU; longest turn "
                    "now / then %.2f\n",
                    oldMs, oldMs > 0 ? colouring.worstCpuMs / oldMs : 0.0);
    }
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM") || line.startsWith("VmRSS"))
                std::printf("%s\n", line.simplified().constData());
    return 0;
}
