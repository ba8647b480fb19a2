// The reply view while a long reply streams: a 20,000-token reply fed token by token with a
// frame every two tokens (about 120 tokens a second), each frame rendering, laying out and
// painting the bottom of the reply in a shown viewport. Prints the cost per token over the first and the last
// 1,000 tokens, the worst frame, the streamed total against a one-shot render of the same
// text, and the time to highlight a 2,000-line file on the worker while the UI thread runs.
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "thread_time.h"
#include "transcript/llm_response_widget.h"
#include "ui/grow_in_place.h"
#include "widgets/code_highlighter.h"
#include "widgets/markdown_body.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <ctime>
#include <utility>

using namespace ks;
using bench::threadCpuMs;

namespace {

// Prose, lists, tables and 30 code blocks in several languages.
QString longReply(int tokens, bool lineBreaks) {
    const QStringList langs = {"python", "cpp", "javascript", "rust", "go", "sql"};
    QString text;
    int count = 0;
    int block = 0;
    const QString nl = lineBreaks ? QStringLiteral("\n") : QStringLiteral(" ");
    while (count < tokens) {
        const int part = block % 6;
        if (part == 0) {
            text += QStringLiteral("## Section %1").arg(block) + nl + nl;
            count += 3;
        }
        for (int i = 0; i < 40; ++i, ++count)
            text += (i % 9 == 0 ? QStringLiteral("**word%1** ") : QStringLiteral("word%1 ")).arg(count);
        text += nl + nl;
        if (part == 2) {
            text += QStringLiteral("- item one") + nl + QStringLiteral("- item two with `code`") + nl + nl;
            count += 10;
        }
        if (part == 3) {
            text += QStringLiteral("| a | b | c |") + nl + QStringLiteral("|---|---|---|") + nl +
                    QStringLiteral("| 1 | 2 | 3 |") + nl + nl;
            count += 20;
        }
        if (block % 4 == 1 && block / 4 < 30) {
            text += QStringLiteral("```") + langs[block % langs.size()] + nl;
            for (int l = 0; l < 6; ++l, count += 8)
                text += QStringLiteral("let value%1 = compute(%1, \"text\");").arg(l) + nl;
            text += QStringLiteral("```") + nl + nl;
        }
        ++block;
    }
    return text;
}

QStringList tokensOf(const QString& text) {
    QStringList out;
    qsizetype start = 0;
    for (qsizetype i = 1; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\n')) {
            out << text.mid(start, i - start);
            start = i;
        }
    }
    return out;
}

// A row of the transcript: it paints the transcript's colour under the reply, so the window
// copies on screen what only moved, as it does for the transcript's rows.
class Row : public QWidget {
public:
    explicit Row(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        GrowInPlace::keepContents(this);
        GrowInPlace::markRow(this);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        for (const QRect& r : event->region())
            paintedPixels += qint64(r.width()) * r.height();
        QPainter(this).fillRect(event->rect(), palette().window());
    }

public:
    qint64 paintedPixels = 0;
};

// Where the time of the frames goes: rendering what arrived, laying it out, painting it.
struct FrameSplit {
    double render = 0;
    double layout = 0;
    double paint = 0;
    qint64 pixels = 0;
    int frames = 0;
};

// The reply sits in a row of a shown 700 x 600 window with its bottom in view, as in the
// transcript while it streams: the row moves up by what the reply grew. Each frame runs the
// posted events as the event loop would: layout requests, deferred deletes and the window's
// paint.
struct Viewport {
    Viewport() {
        host.setAttribute(Qt::WA_DontShowOnScreen);
        host.resize(700, 600);
        row = new Row(&host);
        auto* column = new QVBoxLayout(row);
        column->setContentsMargins(0, 0, 0, 0);
        view = new LLMResponseWidget(QString(), std::nullopt, row);
        view->setLayoutWidth(700);
        column->addWidget(view);
        host.show();
    }
    void frame(FrameSplit* split = nullptr) {
        const double t0 = threadCpuMs();
        view->flushPending();
        const double t1 = threadCpuMs();
        const int h = view->heightForWidth(700);
        row->setGeometry(0, 600 - h, 700, h);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const double t2 = threadCpuMs();
        const qint64 pixels = row->paintedPixels;
        QCoreApplication::processEvents();
        if (split) {
            split->render += t1 - t0;
            split->layout += t2 - t1;
            split->paint += threadCpuMs() - t2;
            split->pixels += row->paintedPixels - pixels;
            ++split->frames;
        }
    }
    QWidget host;
    Row* row;
    LLMResponseWidget* view;
};

void streamShape(const char* name, bool lineBreaks, int tokenCount) {
    const QString reply = longReply(tokenCount, lineBreaks);
    const QStringList tokens = tokensOf(reply);
    QList<double> perToken;
    double worstFrame = 0;
    QString soFar;
    double streamed = 0;
    FrameSplit early;
    FrameSplit late;
    int renders = 0;
    {
        Viewport streaming;
        LLMResponseWidget& view = *streaming.view;
        const double start = threadCpuMs();
        double frameStart = start;
        for (int i = 0; i < tokens.size(); ++i) {
            const double t0 = threadCpuMs();
            soFar += tokens[i];
            view.growContent(soFar);
            if (i % 2 == 1) {
                streaming.frame(i < 1000 ? &early : i >= tokens.size() - 1000 ? &late : nullptr);
                const double now = threadCpuMs();
                worstFrame = qMax(worstFrame, now - frameStart);
                frameStart = now;
            }
            perToken << threadCpuMs() - t0;
        }
        streaming.frame();
        streamed = threadCpuMs() - start;
        for (const MarkdownBody* body : view.markdownBodies())
            renders += body->renders();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    const double o0 = threadCpuMs();
    {
        Viewport oneShot;
        oneShot.view->setContent(reply);
        oneShot.frame();
    }
    const double once = threadCpuMs() - o0;

    const int n = int(perToken.size());
    double first = 0, last = 0;
    for (int i = 0; i < 1000; ++i) {
        first += perToken[i];
        last += perToken[n - 1000 + i];
    }
    std::printf(
        "%-22s tokens %d  total %.0f ms  per token first 1000 %.1f us  last 1000 %.1f us  ratio %.2fx  "
        "worst frame %.1f ms  one-shot %.0f ms  streamed/one-shot %.2fx\n",
        name, n, streamed, first, last, last / first, worstFrame, once, streamed / once);
    std::printf("%-22s markdown rendered %d times in %d frames (the rest took plain text as it came)\n", "",
                renders, int(tokens.size() / 2));
    for (const auto& [when, split] : {std::pair{"first", &early}, std::pair{"last", &late}})
        if (split->frames > 0)
            std::printf(
                "%-22s %s 1000 tokens, per frame: render %.0f us  layout %.0f us  paint and flush %.0f us"
                "  painted %lld px\n",
                "", when, 1e3 * split->render / split->frames, 1e3 * split->layout / split->frames,
                1e3 * split->paint / split->frames, split->pixels / split->frames);
    std::fflush(stdout);
}

void highlightWhileUiRuns() {
    QString code;
    for (int i = 0; i < 2000; ++i)
        code += QStringLiteral("int f%1(int x) { return x * %1; } // line\n").arg(i);
    CodeHighlighter highlighter;
    // Warm the engine so the figure is the highlighting itself.
    highlighter.request(QStringLiteral("cpp"), QStringLiteral("int x;"));
    while (!highlighter.cached(QStringLiteral("cpp"), QStringLiteral("int x;")))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    QElapsedTimer wall;
    wall.start();
    highlighter.request(QStringLiteral("cpp"), code);
    // The UI thread keeps ticking a 16 ms timer meanwhile: its worst gap shows it never waits.
    QElapsedTimer gap;
    gap.start();
    qint64 worstGap = 0;
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        worstGap = qMax(worstGap, gap.restart());
        ++ticks;
    });
    tick.start(16);
    while (!highlighter.cached(QStringLiteral("cpp"), code))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    std::printf(
        "highlight 2000 lines    %lld ms on the worker; UI thread ticked %d times, worst gap %lld ms\n",
        wall.elapsed(), ticks, worstGap);
}

// Pictures of a rich reply while it streams and once complete, in both themes, for comparing
// the look of the streamed reply with the reply rendered at once (KS_BENCH_SHOTS=<folder>).
void shots(const QString& folder) {
    const QString reply =
        QStringLiteral(
            "## Release checklist :rocket:\n\n"
            "Here is where the **release** stands, with `ks_chat` built in *Release* mode and ~~no~~ all "
            "tests green.\n\n"
            "| Area | Owner | State |\n|---|---|---|\n| Chat | Ada | Done |\n| Notes | Lin | Review |\n\n"
            "### Tasks\n\n- [x] Freeze the API\n- [ ] Tag the build\n\n> Ship small, ship often.\n\n"
            "```python\ndef release(version: str) -> bool:\n    print(f\"Releasing {version}\")  # log it\n"
            "    return True\n```\n\n"
            "```cpp\nint main() {\n    return 0;\n}\n```\n\n") +
        QStringLiteral(
            "A long paragraph keeps streaming with **bold words** and `code` in it, sentence after "
            "sentence. ")
            .repeated(30) +
        QStringLiteral("\n\nSee the [release notes](https://example.com/notes) for details :tada:");
    QDir().mkpath(folder);
    for (const bool dark : {false, true}) {
        AppliedTheme::instance().apply(AppTheme::build(dark, 1000));
        for (const bool streamed : {true, false}) {
            QWidget host;
            host.setAttribute(Qt::WA_DontShowOnScreen);
            host.setAutoFillBackground(true);
            QPalette pal = host.palette();
            pal.setColor(QPalette::Window, AppTheme::cardBg(dark));
            host.setPalette(pal);
            auto* view = new LLMResponseWidget(QString(), std::nullopt, &host);
            view->setLayoutWidth(700);
            host.resize(720, 400);
            host.show();
            auto place = [&] {
                view->flushPending();
                const int h = view->heightForWidth(700);
                host.resize(720, h + 20);
                view->setGeometry(10, 10, 700, h);
                QCoreApplication::processEvents();
            };
            const QString name =
                folder + QStringLiteral("/reply-%1-%2")
                             .arg(dark ? "dark" : "light", streamed ? "streamed" : "oneshot");
            if (streamed) {
                QString soFar;
                const QStringList tokens = tokensOf(reply);
                for (int i = 0; i < tokens.size(); ++i) {
                    soFar += tokens[i];
                    view->growContent(soFar);
                    if (i % 2 == 1)
                        place();
                    if (i == tokens.size() / 8) {
                        place();
                        host.grab().save(name + QStringLiteral("-midway.png"));
                    }
                }
            } else {
                view->setContent(reply);
            }
            place();
            // Highlighting runs on the worker: wait for it to land.
            QElapsedTimer wait;
            wait.start();
            while (wait.elapsed() < 3000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            place();
            host.grab().save(name + QStringLiteral(".png"));
        }
    }
}

// A finished reply holding a long fenced block, in its first frame (the block's first screens;
// the rest is read one turn later) and once all of it is in, in both themes: the block's header
// and code must stand where they stay (KS_BENCH_SHOTS=<folder>).
void longBlockShots(const QString& folder) {
    QString code;
    for (int i = 0; i < 400; ++i)
        code += QStringLiteral("    total += weight(item%1) * scale; // line %1\n").arg(i);
    const QString reply =
        QStringLiteral("Here is the whole loop:\n\n```cpp\nfor (const auto& item : items) {\n") + code +
        QStringLiteral("}\n```\n\nThat is all of it.");
    for (const bool dark : {false, true}) {
        AppliedTheme::instance().apply(AppTheme::build(dark, 1000));
        QWidget host;
        host.setAttribute(Qt::WA_DontShowOnScreen);
        host.setAutoFillBackground(true);
        QPalette pal = host.palette();
        pal.setColor(QPalette::Window, AppTheme::cardBg(dark));
        host.setPalette(pal);
        host.resize(720, 420);
        host.show();
        QCoreApplication::processEvents();
        // Measured, placed and shown as the transcript does it; the first frame is painted before
        // any further turn of the event loop.
        auto* view = new LLMResponseWidget(reply, std::nullopt, &host);
        view->setLayoutWidth(700);
        view->setGeometry(10, 10, 700, view->heightForWidth(700));
        view->show();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const QString name = folder + QStringLiteral("/long-block-%1").arg(dark ? "dark" : "light");
        const QImage first = host.grab().toImage();
        QElapsedTimer wait;
        wait.start();
        while (wait.elapsed() < 3000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        view->setGeometry(10, 10, 700, view->heightForWidth(700));
        QCoreApplication::processEvents();
        const QImage settled = host.grab().toImage();
        // Side by side: the first frame on the left, settled on the right.
        QImage both(first.width() * 2 + 10, first.height(), QImage::Format_ARGB32);
        both.fill(Qt::gray);
        QPainter p(&both);
        p.drawImage(0, 0, first);
        p.drawImage(first.width() + 10, 0, settled);
        p.end();
        both.save(name + QStringLiteral(".png"));
    }
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!qEnvironmentVariableIsEmpty("KS_BENCH_SHOTS")) {
        shots(qEnvironmentVariable("KS_BENCH_SHOTS"));
        longBlockShots(qEnvironmentVariable("KS_BENCH_SHOTS"));
        return 0;
    }
    // KS_BENCH_TOKENS shortens the run (the figures to compare are ratios within one run).
    const int tokens = qEnvironmentVariableIntValue("KS_BENCH_TOKENS") > 0
                           ? qEnvironmentVariableIntValue("KS_BENCH_TOKENS")
                           : 20000;
    // KS_BENCH_SHAPE=paragraphs or long runs that shape alone, without the highlighting.
    const QString shape = qEnvironmentVariable("KS_BENCH_SHAPE");
    if (qEnvironmentVariableIsEmpty("KS_BENCH_SKIP_STREAM")) {
        if (shape.isEmpty() || shape == QLatin1String("paragraphs"))
            streamShape("paragraphs", true, tokens);
        if (shape.isEmpty() || shape == QLatin1String("long"))
            streamShape("one long paragraph", false, tokens);
    }
    if (shape.isEmpty())
        highlightWhileUiRuns();
    return 0;
}
