// The preview of host files: which body shows for which file and state, the header's buttons,
// raw view, source colours, and the stand-alone panel reading real files. A stand-in web
// engine takes the diagrams, so no browser engine starts.
#include "project/host_file_preview.h"
#include "project/host_file_preview_panel.h"
#include "project/host_files.h"
#include "support/fake_diagram_engine.h"
#include "theme/app_theme.h"
#include "ui/snack.h"
#include "widgets/code_block_view.h"
#include "widgets/code_highlighter.h"
#include "widgets/highlight_theme.h"
#include "widgets/mermaid_renderer.h"
#include "widgets/reply_diagrams.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolButton>
#include <QtTest>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {

using Body = FilePreview::Body;

// The local QFile closes when it goes out of scope, which flushes the bytes to disk, so the
// returned path can be read at once. Empty input still creates a file, of zero length.
QString write(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.path() + "/" + name;
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

} // namespace

// Most tests feed a FilePreview directly through setFile, with content, error and loading flag
// chosen by hand; standAlonePanel goes through HostFilePreviewPanel and real files instead. Each
// test builds its own widgets. What they share is process-wide: the diagram factory and engine set
// in initTestCase, the clipboard and the last snack text.
class TstHostFilePreview : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the tests, so both hooks are in place before a preview builds its first
    // diagram. The factory hands a diagram's source and theme to MermaidRenderer::forCodeBlock and
    // gives the result the caller's parent.
    void initTestCase() {
        useFakeDiagramEngine();
        ReplyDiagrams::setFactory([](const QString& source, bool dark, QWidget* parent) -> QWidget* {
            return MermaidRenderer::forCodeBlock(source, dark, parent);
        });
    }
    // Both hooks outlive the widgets that used them, so they are cleared here; otherwise code
    // running later in the same process would still meet this class's factory and engine.
    void cleanupTestCase() {
        ReplyDiagrams::setFactory({});
        DiagramEngine::setApiForTesting(nullptr);
    }

    // The kind and the language are separate answers. Dockerfile and notes.txt are Source without
    // a language, so Source alone does not mean that the text gets colours, and a diagram file has
    // no language either. README.MD checks that the case of the extension does not matter.
    void previewKinds_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("language"); // empty: none
        QTest::newRow("markdown in capitals")
            << "README.MD" << int(HostFiles::PreviewKind::Markdown) << "markdown";
        QTest::newRow("long markdown key")
            << "x.markdown" << int(HostFiles::PreviewKind::Markdown) << "markdown";
        QTest::newRow("diagram file") << "flow.mmd" << int(HostFiles::PreviewKind::Diagram) << "";
        QTest::newRow("no extension") << "Dockerfile" << int(HostFiles::PreviewKind::Source) << "";
        QTest::newRow("text") << "notes.txt" << int(HostFiles::PreviewKind::Source) << "";
        QTest::newRow("python") << "main.py" << int(HostFiles::PreviewKind::Source) << "python";
        QTest::newRow("jsx") << "a.jsx" << int(HostFiles::PreviewKind::Source) << "javascript";
        QTest::newRow("gradle") << "build.gradle" << int(HostFiles::PreviewKind::Source) << "groovy";
        QTest::newRow("cfg") << "setup.cfg" << int(HostFiles::PreviewKind::Source) << "ini";
        QTest::newRow("cmd") << "run.cmd" << int(HostFiles::PreviewKind::Source) << "dos";
        QTest::newRow("ps1") << "x.ps1" << int(HostFiles::PreviewKind::Source) << "powershell";
        QTest::newRow("header") << "a.h" << int(HostFiles::PreviewKind::Source) << "cpp";
        QTest::newRow("csharp") << "a.cs" << int(HostFiles::PreviewKind::Source) << "csharp";
    }
    void previewKinds() {
        QFETCH(QString, name);
        QFETCH(int, kind);
        QFETCH(QString, language);
        QCOMPARE(int(HostFiles::previewKind(name)), kind);
        // A missing language becomes a null QString, which compares equal to the empty string in
        // the table.
        QCOMPARE(HostFiles::previewLanguage(name).value_or(QString()), language);
    }

    // The rows fix an order of precedence: loading beats an error, an error beats content, and the
    // file's name picks the body only once content is there. "-" stands for no content because an
    // empty string is a real case: a.txt with "-" shows Nothing and has no copy button, while
    // a.txt with "" shows an empty Source body that can be copied.
    void bodyDecisions_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("content"); // "-" for none
        QTest::addColumn<QString>("error");   // empty for none
        QTest::addColumn<bool>("loading");
        QTest::addColumn<int>("body");
        QTest::addColumn<bool>("copy");
        QTest::addColumn<bool>("toggle");
        QTest::newRow("loading") << "a.md"
                                 << "-"
                                 << "" << true << int(Body::Spinner) << false << false;
        QTest::newRow("loading wins over an error") << "a.md"
                                                    << "-"
                                                    << "bad" << true << int(Body::Spinner) << false << false;
        QTest::newRow("error") << "a.png"
                               << "-"
                               << "Binary file" << false << int(Body::Error) << false << false;
        QTest::newRow("no content") << "a.txt"
                                    << "-"
                                    << "" << false << int(Body::Nothing) << false << false;
        QTest::newRow("empty text file") << "a.txt"
                                         << ""
                                         << "" << false << int(Body::Source) << true << false;
        QTest::newRow("markdown") << "README.MD"
                                  << "# hi"
                                  << "" << false << int(Body::Markdown) << true << true;
        QTest::newRow("diagram") << "flow.mmd"
                                 << "graph TD; A-->B"
                                 << "" << false << int(Body::Diagram) << true << true;
        QTest::newRow("source") << "main.py"
                                << "x = 1"
                                << "" << false << int(Body::Source) << true << false;
    }
    void bodyDecisions() {
        QFETCH(QString, name);
        QFETCH(QString, content);
        QFETCH(QString, error);
        QFETCH(bool, loading);
        QFETCH(int, body);
        QFETCH(bool, copy);
        QFETCH(bool, toggle);
        FilePreview preview(true, {});
        preview.resize(600, 500);
        preview.show();
        // The size of 10 is the same in each row, so the "10B" checked below must appear whatever
        // the body is, even beside the spinner or an error.
        preview.setFile({name, "/x/" + name, false, 10},
                        content == "-" ? std::nullopt : std::optional<QString>(content),
                        error.isEmpty() ? std::nullopt : std::optional<QString>(error), loading);
        FilePreview::TestAccess t(preview);
        QCOMPARE(int(t.body()), body);
        QCOMPARE(t.copyShown(), copy);
        QCOMPARE(t.toggleShown(), toggle);
        QCOMPARE(t.sizeText(), "10B");
    }

    // Follows one preview through several files and toggles. The TestAccess made before the first
    // setFile is used to the end, so it has to read the preview's present state and not a copy
    // taken when it was built.
    void rawToggle() {
        FilePreview preview(false, {});
        preview.resize(600, 500);
        preview.show();
        FilePreview::TestAccess t(preview);
        preview.setFile({"README.MD", "/p/README.MD", false, 4}, QString("# hi"), std::nullopt, false);
        QCOMPARE(t.body(), Body::Markdown);
        QCOMPARE(t.toggleTip(), "Show Raw Source");
        preview.toggleRawView();
        QCOMPARE(t.body(), Body::Source);
        QCOMPARE(t.toggleTip(), "Show Rendered Preview");
        // The raw source keeps markdown highlighting; a diagram's raw source has none.
        auto* source = qobject_cast<QPlainTextEdit*>(t.bodyView());
        // The cast gives null when the body is another kind of widget, so this check has to come
        // before the pointer is used.
        QVERIFY(source);
        QCOMPARE(source->toPlainText(), "# hi");
        // The palette's text colour tells the two kinds of source view apart: text with a language
        // takes the highlight theme's foreground, and text without one takes the app's own colour,
        // as checked for the diagram below.
        QCOMPARE(source->palette().color(QPalette::Text), HighlightTheme::atomOneLight().foreground());
        // New content for the same path keeps raw view; another path turns it off.
        preview.setFile({"README.MD", "/p/README.MD", false, 5}, QString("# hi!"), std::nullopt, false);
        QVERIFY(preview.rawView());
        preview.setFile({"flow.mmd", "/p/flow.mmd", false, 5}, QString("graph TD"), std::nullopt, false);
        QVERIFY(!preview.rawView());
        QCOMPARE(t.body(), Body::Diagram);
        // For a diagram file the body is the renderer itself, so a cast is enough. In a markdown
        // body the renderers are children and have to be searched for.
        auto* diagram = qobject_cast<MermaidRenderer*>(t.bodyView());
        QVERIFY(diagram);
        QVERIFY(diagram->config().expand);
        QCOMPARE(diagram->config().backgroundColor, AppTheme::codeBg(false));
        preview.toggleRawView();
        // Toggling swaps the body for another widget, so the pointer is fetched again; the one
        // from the markdown file must not be used any more.
        source = qobject_cast<QPlainTextEdit*>(t.bodyView());
        QVERIFY(source);
        QCOMPARE(source->palette().color(QPalette::Text), AppTheme::withAlpha(Qt::black, 0.87));

        // Raw view is on here, and the copy yields the file's own text.
        preview.copyContent();
        QCOMPARE(QApplication::clipboard()->text(), "graph TD");
        QCOMPARE(Snack::lastText(), "Copied file content to clipboard");
    }

    // Checks the text colour of a file without a language in both themes, then a Python file,
    // whose colours arrive in a second step.
    void plainAndHighlightedSource() {
        for (bool dark : {true, false}) {
            FilePreview preview(dark, {});
            preview.resize(600, 400);
            preview.show();
            preview.setFile({"Dockerfile", "/p/Dockerfile", false, 8}, QString("FROM x\n"), std::nullopt,
                            false);
            auto* source = qobject_cast<QPlainTextEdit*>(FilePreview::TestAccess(preview).bodyView());
            QVERIFY(source);
            QCOMPARE(source->palette().color(QPalette::Text),
                     dark ? AppTheme::withAlpha(Qt::white, 0.70) : AppTheme::withAlpha(Qt::black, 0.87));
        }
        // The text shows at once; the colours come from the highlighter's worker later.
        FilePreview preview(true, {});
        preview.resize(600, 400);
        preview.show();
        const QString code = "def main():\n    return 42  # answer\n";
        preview.setFile({"main.py", "/p/main.py", false, 8}, code, std::nullopt, false);
        auto* source = qobject_cast<QPlainTextEdit*>(FilePreview::TestAccess(preview).bodyView());
        QCOMPARE(source->toPlainText(), code);
        // The base colour is already the highlight theme's before any token is coloured, so this
        // can be checked without waiting.
        QCOMPARE(source->palette().color(QPalette::Text), HighlightTheme::atomOneDark().foreground());
        // The highlighter's colours end up as format ranges on each block's layout. The first
        // line, "def main():", holds a keyword, so an empty list there means that the worker's
        // result has not been applied yet.
        QTRY_VERIFY_WITH_TIMEOUT(!source->document()->firstBlock().layout()->formats().isEmpty(), 30000);
    }

    // The text has two fenced blocks that must take different roads: mermaid becomes a
    // MermaidRenderer and python a CodeBlockView. Exactly one of each shows that the diagram's
    // source is not listed as code as well.
    void markdownWithDiagram() {
        FilePreview preview(true, {});
        preview.resize(700, 900);
        preview.show();
        const QString md = "# Plan\n\n```mermaid\ngraph TD; A-->B\n```\n\n```python\nprint(1)\n```\n";
        preview.setFile({"plan.md", "/p/plan.md", false, 60}, md, std::nullopt, false);
        QWidget* body = FilePreview::TestAccess(preview).bodyView();
        const QList<MermaidRenderer*> diagrams = body->findChildren<MermaidRenderer*>();
        QCOMPARE(diagrams.size(), 1);
        // Trimmed, so that a line break left from the fence does not matter.
        QCOMPARE(diagrams.first()->config().source.trimmed(), "graph TD; A-->B");
        QCOMPARE(diagrams.first()->config().height, 360);
        const QList<CodeBlockView*> blocks = body->findChildren<CodeBlockView*>();
        QCOMPARE(blocks.size(), 1);
        QCOMPARE(blocks.first()->language(), "python");
    }

    void standAlonePanel() {
        QTemporaryDir dir;
        const QString text = write(dir, "notes.txt", "hello\n");
        const QString empty = write(dir, "empty.txt", "");
        // The length is given because the bytes contain zeros: 8 up to the first line's end, 4
        // more with three zeros, and the 4 letters IHDR make 16. Without it the array would stop
        // at the first zero, after 8 bytes.
        const QString png = write(dir, "photo.png", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
        // One byte over the limit, the smallest size that must be refused.
        const QString big = write(dir, "big.log", QByteArray(HostFiles::kPreviewLimit + 1, 'a'));
        // Declared before the panel because the panel's callback refers to it, so it is destroyed
        // after the panel.
        bool closed = false;
        HostFilePreviewPanel panel(text, false, [&] { closed = true; });
        panel.resize(600, 400);
        panel.show();
        HostFilePreviewPanel::TestAccess t(panel);
        // The file is read after the constructor returns, so the preview is not touched until the
        // panel shows it.
        QTRY_VERIFY(t.showsPreview());
        // This access object stays bound to one FilePreview through the setPath calls below, so
        // the panel has to reuse that widget and not replace it.
        FilePreview::TestAccess p(*t.preview());
        QCOMPARE(t.preview()->entry().name, "notes.txt");
        QCOMPARE(p.sizeText(), "6B");
        QCOMPARE(p.body(), Body::Source);

        struct Case {
            QString path;
            Body body;
            QString size;
            bool copy;
        };
        // An empty file is still text and can be copied, while the PNG and the oversized log end
        // in an error without a copy button. The PNG's header is expected to read 0B, not the 16
        // bytes written; the log's shows its size, with the extra byte lost in rounding.
        for (const Case& c : {Case{empty, Body::Source, "0B", true}, Case{png, Body::Error, "0B", false},
                              Case{big, Body::Error, "2.0M", false}}) {
            panel.setPath(c.path);
            // Waits for the entry's path, since showsPreview() may still be true from the file
            // before. The checks after it do not wait, so the body and header must change together
            // with the entry.
            QTRY_COMPARE(t.preview()->entry().path, c.path);
            QCOMPARE(p.body(), c.body);
            QCOMPARE(p.sizeText(), c.size);
            QCOMPARE(p.copyShown(), c.copy);
        }
        // The log was the last case of the loop, so this label holds the message for a file over
        // the limit.
        auto* error = t.preview()->findChild<QLabel*>("hostErrorView");
        QVERIFY(error);
        QVERIFY(error->text().contains("too large to preview"));

        // A path that does not exist still gets an entry with its name, so the header can say
        // which file failed.
        panel.setPath(dir.path() + "/gone.txt");
        QTRY_COMPARE(t.preview()->entry().name, "gone.txt");
        QCOMPARE(p.body(), Body::Error);
        // click() calls the connected slots before it returns, so the flag can be checked without
        // waiting.
        t.preview()->findChild<QToolButton*>("previewClose")->click();
        QVERIFY(closed);
    }
};

KS_TEST_MAIN(TstHostFilePreview)
} // namespace KS_TEST_UNIT

#include "tst_host_file_preview.moc"
