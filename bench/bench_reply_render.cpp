// The reply view while a long reply streams: a 20,000-token reply fed token by token with a
// frame every two tokens (about 120 tokens a second), each frame rendering, laying out and
// painting the bottom of the reply. Prints the cost per token over the first and the last
// 1,000 tokens, the worst frame, the streamed total against a one-shot render of the same
// text, and the time to highlight a 2,000-line file on the worker while the UI thread runs.
#include "chat/llm_response_widget.h"
#include "widgets/code_highlighter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <cstdio>
#include <ctime>

using namespace ks;

namespace {

double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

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

void frame(LLMResponseWidget& view, QImage& canvas) {
    view.flushPending();
    const int h = view.heightForWidth(700);
    view.resize(700, h);
    QPainter p(&canvas);
    canvas.fill(Qt::white);
    view.render(&p, QPoint(), QRegion(0, qMax(0, h - 600), 700, 600));
}

void streamShape(const char* name, bool lineBreaks, int tokenCount) {
    const QString reply = longReply(tokenCount, lineBreaks);
    const QStringList tokens = tokensOf(reply);
    QImage canvas(700, 600, QImage::Format_ARGB32_Premultiplied);
    LLMResponseWidget view;
    QList<double> perToken;
    double worstFrame = 0;
    QString soFar;
    const double start = threadCpuMs();
    double frameStart = start;
    for (int i = 0; i < tokens.size(); ++i) {
        const double t0 = threadCpuMs();
        soFar += tokens[i];
        view.setContent(soFar);
        if (i % 2 == 1) {
            frame(view, canvas);
            const double now = threadCpuMs();
            worstFrame = qMax(worstFrame, now - frameStart);
            frameStart = now;
        }
        perToken << threadCpuMs() - t0;
    }
    frame(view, canvas);
    const double streamed = threadCpuMs() - start;

    const double o0 = threadCpuMs();
    LLMResponseWidget oneShot;
    oneShot.setContent(reply);
    frame(oneShot, canvas);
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

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // KS_BENCH_TOKENS shortens the run (the figures to compare are ratios within one run).
    const int tokens = qEnvironmentVariableIntValue("KS_BENCH_TOKENS") > 0
                           ? qEnvironmentVariableIntValue("KS_BENCH_TOKENS")
                           : 20000;
    if (qEnvironmentVariableIsEmpty("KS_BENCH_SKIP_STREAM")) {
        streamShape("paragraphs", true, tokens);
        streamShape("one long paragraph", false, tokens);
    }
    highlightWhileUiRuns();
    return 0;
}
