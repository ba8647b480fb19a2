// How long hostile replies and files hold the UI thread, against a plain input of the same size
// in the same run: each input is set on a reply view (or a markdown file preview) in a 740 px
// window, then laid out and painted whole. Every measurement runs in a child process of this
// program with a time limit, so an input that crashes or never returns is reported as such
// instead of ending the run. Prints one line per input: milliseconds, the plain input's
// milliseconds, and their ratio; then the worst ratio of the replies and of the files.
#include "project/host_file_preview.h"
#include "support/hostile_text.h"
#include "transcript/llm_response_widget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QVBoxLayout>
#include <cstdio>

using namespace ks;
using namespace ks::testing::hostile_text;

namespace {

const char* const kCaseEnv = "KS_BENCH_CASE";
constexpr int kLimitMs = 180'000;

// Prose of the given length: the baseline every input is compared with.
QString plain(qsizetype size) {
    QString text;
    int word = 0;
    while (text.size() < size)
        text += (++word % 120 == 0 ? QStringLiteral("word.\n\n") : QStringLiteral("word "));
    text.truncate(size);
    return text;
}

struct Case {
    const char* name;
    bool file;
    QString (*make)();
};

const QList<Case>& cases() {
    static const QList<Case> all = {
        {"deep quotes (10,000 >)", false, [] { return QStringLiteral(">").repeated(10'000) + " x"; }},
        {"deep emphasis (50,000 *)", false,
         [] { return QStringLiteral("*").repeated(50'000) + "x" + QStringLiteral("*").repeated(50'000); }},
        {"deep lists (10,000)", false, [] { return QStringLiteral("- ").repeated(10'000) + "x"; }},
        {"long word (400 KB)", false, [] { return QString(400'000, QLatin1Char('w')); }},
        {"fence flood (100 KB)", false,
         [] { return QStringLiteral("```{").repeated(20'000) + QStringLiteral("}").repeated(20'000); }},
        {"wide table (5,000 columns)", false, [] { return wideTable(5'000); }},
        {"huge UI block (4 MB)", false, [] { return hugeUiBlock(4'000'000); }},
        {"file: deep quotes", true, [] { return QStringLiteral(">").repeated(10'000) + " x"; }},
        {"file: one word (2 MiB)", true, [] { return QString(2 * 1024 * 1024, QLatin1Char('m')); }},
        {"file: wide table", true, [] { return wideTable(5'000); }},
    };
    return all;
}

// Milliseconds to show `text` and lay it out and paint it whole.
double show(const QString& text, bool file) {
    QWidget window;
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.resize(760, 900);
    auto* column = new QVBoxLayout(&window);
    QElapsedTimer timer;
    timer.start();
    if (file) {
        auto* preview = new FilePreview(false, {}, &window);
        preview->setFile({"bench.md", "/p/bench.md", false, text.size()}, text, std::nullopt, false);
        column->addWidget(preview);
    } else {
        auto* view = new LLMResponseWidget(QString(), std::nullopt, &window);
        view->setLayoutWidth(740);
        view->setContent(text);
        view->flushPending(); // what the next frame would render
        column->addWidget(view);
    }
    window.show();
    QCoreApplication::processEvents();
    window.grab();
    return double(timer.nsecsElapsed()) / 1e6;
}

int child(int argc, char** argv, int index) {
    QApplication app(argc, argv);
    const Case& c = cases().at(index);
    const QString text = c.make();
    show(plain(2000), c.file); // fonts, styles and the first window paid once
    const double hostile = show(text, c.file);
    const double baseline = show(plain(text.size()), c.file);
    std::printf("%.1f %.1f %lld\n", hostile, baseline, static_cast<long long>(text.size()));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsSet(kCaseEnv))
        return child(argc, argv, qEnvironmentVariableIntValue(kCaseEnv));
    QCoreApplication app(argc, argv);
    double worstReply = 0;
    double worstFile = 0;
    std::printf("%-30s %10s %10s %12s %8s\n", "input", "chars", "ms", "plain ms", "ratio");
    for (int i = 0; i < cases().size(); ++i) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kCaseEnv, QString::number(i));
        if (!env.contains("QT_QPA_PLATFORM"))
            env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        p.start(QCoreApplication::applicationFilePath(), {});
        const bool done = p.waitForFinished(kLimitMs);
        const QList<QByteArray> out = p.readAllStandardOutput().trimmed().split(' ');
        const char* name = cases().at(i).name;
        if (!done) {
            p.kill();
            p.waitForFinished();
            std::printf("%-30s %10s %10s %12s %8s\n", name, "-", "> limit", "-", "-");
            (cases().at(i).file ? worstFile : worstReply) = 1e9;
            continue;
        }
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0 || out.size() != 3) {
            std::printf("%-30s %10s %10s %12s %8s\n", name, "-", "crashed", "-", "-");
            (cases().at(i).file ? worstFile : worstReply) = 1e9;
            continue;
        }
        const double ms = out[0].toDouble();
        const double base = out[1].toDouble();
        const double ratio = ms / qMax(base, 0.1);
        std::printf("%-30s %10s %10.1f %12.1f %8.2f\n", name, out[2].constData(), ms, base, ratio);
        double& worst = cases().at(i).file ? worstFile : worstReply;
        worst = qMax(worst, ratio);
    }
    std::printf("worst reply ratio %.2f, worst file ratio %.2f (1e9: crashed or over the limit)\n",
                worstReply, worstFile);
    return 0;
}
