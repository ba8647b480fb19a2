// Hostile replies and files, each shown the way the app shows it (a reply view, a file preview)
// in a child process of this program: a crash or a hang is a failed row, not a dead test
// program. A row passes when the child has rendered, laid out and painted its input, its
// images have settled, and it has quit, all before the deadline (a hang guard, not a speed
// goal: the benchmark measures speed).
#include "project/host_file_preview.h"
#include "support/fake_diagram_engine.h"
#include "support/hostile_text.h"
#include "transcript/llm_response_widget.h"
#include "widgets/code_highlighter.h"
#include "widgets/mermaid_renderer.h"
#include "widgets/reply_diagrams.h"
#include "widgets/sandbox_inline_image.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace ks;
using namespace ks::testing::hostile_text;

namespace {

const char* const kRowEnv = "KS_HOSTILE_ROW";
const char* const kDirEnv = "KS_HOSTILE_DIR";
constexpr int kDeadlineMs = 90'000;

QString repeat(const QString& piece, int times) {
    return piece.repeated(times);
}

QString yamlBomb() {
    QString y = QStringLiteral(
        "```yaml\nwidget: column\nchildren:\n  - &a [\"lol\",\"lol\",\"lol\",\"lol\",\"lol\"]\n");
    QString prev = QStringLiteral("a");
    for (char c = 'b'; c <= 'j'; ++c) {
        const QString name(QChar::fromLatin1(c));
        y += QStringLiteral("  - &%1 [*%2,*%2,*%2,*%2,*%2,*%2,*%2,*%2,*%2]\n").arg(name, prev);
        prev = name;
    }
    return y + QStringLiteral("```\n");
}

QString sourceLines(int lines) {
    QString code;
    for (int i = 0; i < lines; ++i)
        code += QStringLiteral("def f%1(x):\n    return [x * %1 for x in range(%1) if x %% 3 == 0]\n").arg(i);
    return code;
}

// What a row shows: a reply's text, or a file's name and content.
struct Input {
    QString reply;
    QString fileName;
    QString file;
    bool warmHighlighter = false; // the highlighter is busy with the file when the program quits
};

// Only the child builds the inputs: some need a pipe or FIFO of its own.
Input inputFor(const QString& row, const QString& dir) {
    if (row == "deep quotes")
        return {repeat(">", 10'000) + " x", {}, {}};
    if (row == "deep emphasis")
        return {repeat("*", 50'000) + "x" + repeat("*", 50'000), {}, {}};
    if (row == "deep lists")
        return {repeat("- ", 10'000) + "x", {}, {}};
    if (row == "deep quoted lists")
        return {repeat("> 1. ", 5'000) + "x", {}, {}};
    if (row == "deep links")
        return {repeat("[", 20'000) + "x" + repeat("](u)", 20'000), {}, {}};
    if (row == "long word")
        return {QString(400'000, QLatin1Char('w')), {}, {}};
    if (row == "long inline code")
        return {"`" + QString(400'000, QLatin1Char('c')) + "`", {}, {}};
    if (row == "fence flood")
        return {repeat("```{", 25'000) + repeat("}", 25'000), {}, {}};
    if (row == "fence flood with json")
        return {repeat("```json\n{\"a\":", 10'000) + repeat("}", 10'000), {}, {}};
    if (row == "empty fences")
        return {repeat("```\n```\n", 5'000), {}, {}};
    if (row == "wide table")
        return {wideTable(5'000), {}, {}};
    if (row == "huge UI block")
        return {hugeUiBlock(4'000'000), {}, {}};
    if (row == "YAML bomb")
        return {yamlBomb(), {}, {}};
    if (row == "pipe image") {
        int fds[2];
        if (::pipe(fds) != 0)
            qFatal("no pipe");
        // Both ends stay open in this process: a read would wait for a writer that never writes.
        return {QStringLiteral("See [Image: /proc/self/fd/%1] here").arg(fds[0]), {}, {}};
    }
    if (row == "FIFO image") {
        const QString fifo = dir + "/picture.png";
        if (::mkfifo(QFile::encodeName(fifo).constData(), 0600) != 0)
            qFatal("no FIFO");
        return {"See [Image: " + fifo + "] here", {}, {}};
    }
    if (row == "device image")
        return {"[Image: /dev/zero]", {}, {}};
    if (row == "file: deep quotes")
        return {{}, "notes.md", repeat(">", 10'000) + " x"};
    if (row == "file: one-word markdown")
        return {{}, "word.md", QString(2 * 1024 * 1024, QLatin1Char('m'))};
    if (row == "file: wide table")
        return {{}, "table.md", wideTable(5'000)};
    if (row == "file: 20,000 lines, then quit")
        return {{}, "long.py", sourceLines(20'000), true};
    qFatal("unknown row %s", qPrintable(row));
    return {};
}

bool imagesSettled(const QWidget& root) {
    for (const SandboxInlineImage* image : root.findChildren<SandboxInlineImage*>())
        if (image->status() == SandboxInlineImage::Status::Loading)
            return false;
    return true;
}

int runChild(int argc, char** argv, const QString& row) {
    QApplication app(argc, argv);
    useFakeDiagramEngine();
    ReplyDiagrams::setFactory([](const QString& source, bool dark, QWidget* parent) -> QWidget* {
        return MermaidRenderer::forCodeBlock(source, dark, parent);
    });
    const Input input = inputFor(row, qEnvironmentVariable(kDirEnv));
    if (input.warmHighlighter) {
        // The engine is loaded first, so the long file is being highlighted when the program
        // quits rather than still queued.
        QSignalSpy warm(&CodeHighlighter::shared(), &CodeHighlighter::highlighted);
        CodeHighlighter::shared().request(QStringLiteral("python"), QStringLiteral("x = 1\n"));
        if (!warm.wait(60'000))
            return 4;
    }
    QWidget window;
    window.resize(760, 900);
    auto* column = new QVBoxLayout(&window);
    if (input.fileName.isEmpty()) {
        auto* view = new LLMResponseWidget(QString(), std::nullopt, &window);
        view->setLayoutWidth(740);
        view->setContent(input.reply);
        column->addWidget(view);
    } else {
        auto* preview = new FilePreview(false, {}, &window);
        preview->setFile({input.fileName, "/p/" + input.fileName, false, input.file.size()}, input.file,
                         std::nullopt, false);
        column->addWidget(preview);
    }
    window.show();
    QElapsedTimer waited;
    waited.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        window.grab(); // lays out and paints all of it, not only what a screen would show
    } while (!imagesSettled(window) && waited.elapsed() < 30'000);
    if (!imagesSettled(window))
        return 3;
    if (input.warmHighlighter)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    // Quitting destroys the highlighter with the application.
    return 0;
}

} // namespace

class TstHostileInputs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rendersAndQuits_data() {
        QTest::addColumn<QString>("row");
        for (const char* row : {"deep quotes",
                                "deep emphasis",
                                "deep lists",
                                "deep quoted lists",
                                "deep links",
                                "long word",
                                "long inline code",
                                "fence flood",
                                "fence flood with json",
                                "empty fences",
                                "wide table",
                                "huge UI block",
                                "YAML bomb",
                                "pipe image",
                                "FIFO image",
                                "device image",
                                "file: deep quotes",
                                "file: one-word markdown",
                                "file: wide table",
                                "file: 20,000 lines, then quit"})
            QTest::newRow(row) << QString::fromLatin1(row);
    }

    void rendersAndQuits() {
        QFETCH(QString, row);
        QTemporaryDir dir;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kRowEnv, row);
        env.insert(kDirEnv, dir.path());
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted());
        if (!child.waitForFinished(kDeadlineMs)) {
            child.kill();
            child.waitForFinished();
            QFAIL("the child was still busy at the deadline");
        }
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
    }
};

int main(int argc, char** argv) {
    const QString row = qEnvironmentVariable(kRowEnv);
    if (!row.isEmpty())
        return runChild(argc, argv, row);
    QCoreApplication app(argc, argv);
    TstHostileInputs test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hostile_inputs.moc"
