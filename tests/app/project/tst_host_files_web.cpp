// The split host file browser against the real web engine: a markdown file with a diagram
// block and a diagram file are drawn, in light and dark. With KS_SHOTS_DIR set, each state is
// saved there as a PNG for a person to look at. Runs under a virtual X server.
#include "project/host_file_browser.h"
#include "project/host_file_preview.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "ui/progress_ring.h"
#include "widgets/mermaid_renderer.h"
#include "widgets/reply_diagrams.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>
#include <QtTest>

using namespace ks;

namespace {

// Creates the folders on the way, so callers can write nested paths straight away. A failed
// QVERIFY marks the test as failed but returns from this helper alone; the caller goes on.
void write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

const QByteArray kMarkdown = "# Checkout service\n\n"
                             "The service takes an order and **charges** the card.\n\n"
                             "```mermaid\nflowchart LR\n  A[Cart] --> B{Paid?}\n  B -->|yes| C[Ship]\n"
                             "  B -->|no| D[Retry]\n```\n\n"
                             "- one\n- two\n\n```python\ndef charge(order):\n    return order.total\n```\n";
// The first line is one the highlighter colours, which matters because the test waits for formats
// on the first block.
const QByteArray kSource =
    "#include <vector>\n\n// Sums the values.\nint sum(const std::vector<int>& v) {\n"
    "    int total = 0;\n    for (int x : v)\n        total += x;\n    return total;\n}\n";

// Waits for the root crumb even when no folder for pictures is set, so a run with and without
// pictures goes through the same steps. The wait sits in a lambda because a failed QTRY_VERIFY
// returns from the function around it.
void shoot(QWidget* w, const QString& name) {
    // New crumbs show once the event loop has run.
    [&] {
        QTRY_VERIFY(w->findChild<QWidget*>("crumbRoot") && w->findChild<QWidget*>("crumbRoot")->isVisible());
    }();
    const QString dir = qEnvironmentVariable("KS_SHOTS_DIR");
    if (!dir.isEmpty())
        w->grab().save(dir + "/" + name + ".png");
}

// The diagrams of the preview's current body are drawn.
bool diagramsDrawn(FilePreview* preview) {
    QWidget* body = FilePreview::TestAccess(*preview).bodyView();
    QList<MermaidRenderer*> views = body->findChildren<MermaidRenderer*>();
    // findChildren leaves out the widget it is called on, so the body of a diagram file, which is
    // itself the renderer, is added by hand.
    if (auto* self = qobject_cast<MermaidRenderer*>(body))
        views << self;
    // Without this check an empty list would pass the loop and count as drawn, for instance while
    // the body is still being built.
    if (views.isEmpty())
        return false;
    for (MermaidRenderer* v : views) {
        if (!v->isVisible())
            return false;
        // A ring that still shows means the diagram is being drawn. Visibility is asked relative
        // to the renderer, which was just found visible.
        for (ProgressRing* ring : v->findChildren<ProgressRing*>())
            if (ring->isVisibleTo(v))
                return false;
    }
    return true;
}

} // namespace

// Walks one real browser through folders and files, once per theme, waiting after each step
// because listing, reading, highlighting and drawing all finish later.
class TstHostFilesWeb : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        ReplyDiagrams::setFactory([](const QString& source, bool dark, QWidget* parent) -> QWidget* {
            return MermaidRenderer::forCodeBlock(source, dark, parent);
        });
    }

    void browseAndPreview_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void browseAndPreview() {
        QFETCH(bool, dark);
        // The theme is applied before the browser is built, and the same flag goes into its
        // inputs, so the widgets and the preview start in one theme.
        AppliedTheme::instance().apply(AppTheme::build(dark, 1200));
        QTemporaryDir dir;
        const QString root = dir.path() + "/shop";
        write(root + "/docs/checkout.md", kMarkdown);
        write(root + "/docs/flow.mmd", "flowchart TD\n  A[Start] --> B[Stop]\n");
        write(root + "/src/sum.cpp", kSource);
        write(root + "/.gitignore", "build/\n");
        write(root + "/package.json", "{}\n");
        write(root + "/logo.png", QByteArray("\x89PNG\r\n\x1a\n", 8));
        HostFileBrowser::Inputs in;
        in.root = root;
        in.dark = dark;
        HostFileBrowser browser(in, QString(), nullptr);
        browser.resize(1200, 760);
        browser.show();
        QTRY_VERIFY(!browser.isListing());
        const QString theme = dark ? "dark" : "light";
        shoot(&browser, "browser_root_" + theme);

        // Looks the name up among the entries listed now. An unknown name does nothing, so the
        // listing must have finished before a call, which is why isListing() is awaited after each
        // change of folder.
        auto open = [&](const QString& name) {
            for (const HostFileEntry& e : browser.entries())
                if (e.name == name)
                    browser.activate(e);
        };
        open("src");
        QTRY_VERIFY(!browser.isListing());
        open("sum.cpp");
        // The same preview is used for the files opened later, so it is looked up once.
        auto* preview = browser.findChild<FilePreview*>();
        QTRY_COMPARE(FilePreview::TestAccess(*preview).body(), FilePreview::Body::Source);
        auto* source = qobject_cast<QPlainTextEdit*>(FilePreview::TestAccess(*preview).bodyView());
        QTRY_VERIFY_WITH_TIMEOUT(!source->document()->firstBlock().layout()->formats().isEmpty(), 30000);
        shoot(&browser, "preview_source_" + theme);

        // docs lies beside src, not in it, so the way there leads over the root.
        browser.navigateToRoot();
        QTRY_VERIFY(!browser.isListing());
        open("docs");
        QTRY_VERIFY(!browser.isListing());
        open("checkout.md");
        QTRY_COMPARE(FilePreview::TestAccess(*preview).body(), FilePreview::Body::Markdown);
        // The body's kind changes before its diagrams are ready, hence the second wait. It is long
        // because the web engine may first have to start.
        QTRY_VERIFY_WITH_TIMEOUT(diagramsDrawn(preview), 60000);
        shoot(&browser, "preview_markdown_" + theme);

        // This file is in the docs folder, which is still listed, so no change of folder is
        // needed.
        open("flow.mmd");
        QTRY_COMPARE(FilePreview::TestAccess(*preview).body(), FilePreview::Body::Diagram);
        QTRY_VERIFY_WITH_TIMEOUT(diagramsDrawn(preview), 60000);
        shoot(&browser, "preview_diagram_" + theme);
    }
};

int main(int argc, char** argv) {
    // As in the program: no shared GL context at start; it is made when the engine loads.
    QApplication app(argc, argv);
    TstHostFilesWeb test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_host_files_web.moc"
