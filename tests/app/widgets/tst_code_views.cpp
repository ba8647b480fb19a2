#include "transcript/llm_response_widget.h"
#include "widgets/code_block_view.h"
#include "widgets/code_colours.h"
#include "widgets/code_highlighter.h"
#include "widgets/code_text_filler.h"
#include "widgets/highlight_theme.h"
#include "widgets/language_for_path.h"
#include "widgets/line_numbered_code_view.h"
#include "widgets/markdown_body.h"
#include "widgets/resizable_split.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QThread>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {
// The class names of the run that holds `word`, innermost last.
QStringList classesAt(const HighlightResult& r, const QString& code, const QString& word) {
    const int at = int(code.indexOf(word));
    for (const HighlightSpan& s : r.spans)
        if (s.start <= at && at < s.start + s.length) {
            QStringList out;
            for (const QStringList& level : s.classes)
                out << level;
            return out;
        }
    return {};
}
} // namespace

class TstCodeViews : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void languageForPath_data();
    void languageForPath();
    void highlightSpans_data();
    void highlightSpans();
    void unknownLanguageIsPlain();
    void autoDetection_data();
    void autoDetection();
    void highlighterWorksOffTheUiThread();
    void longTextIsHighlightedUpToALineEnd();
    void themesFromTheStyleTables();
    void codeViewLines();
    void codeViewColoursAndLineHeight();
    void coloursAreLaidInSlicesWithoutEditing();
    void streamingFenceAppendsItsNewLines();
    void longCodeGoesInBySlices();
    void longFenceOfAFinishedTextComesAfterItsFirstScreens_data();
    void longFenceOfAFinishedTextComesAfterItsFirstScreens();
    void longLinesShowFromTheirStart();
    void longFenceStandsInItsFirstFrameWhereItSettles_data();
    void longFenceStandsInItsFirstFrameWhereItSettles();
    void split();
};

void TstCodeViews::languageForPath_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("language"); // empty: none
    QTest::newRow("upper-case kotlin") << QStringLiteral("src/Main.KT") << QStringLiteral("kotlin");
    QTest::newRow("no dot") << QStringLiteral("Makefile") << QString();
    QTest::newRow("archive") << QStringLiteral("archive.tar.gz") << QString();
    QTest::newRow("dot in a folder") << QStringLiteral("v1.2/readme") << QString();
    QTest::newRow("header is cpp") << QStringLiteral("a/b.h") << QStringLiteral("cpp");
    QTest::newRow("toml is ini") << QStringLiteral("Cargo.toml") << QStringLiteral("ini");
}

void TstCodeViews::languageForPath() {
    QFETCH(QString, path);
    QFETCH(QString, language);
    QCOMPARE(ks::widgets::languageForPath(path).value_or(QString()), language);
    QVERIFY(isMarkdownPath(QStringLiteral("NOTES.MD")));
    QVERIFY(!isMarkdownPath(QStringLiteral("notes.mdx")));
}

void TstCodeViews::highlightSpans_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("cls");
    QTest::newRow("python keyword") << QStringLiteral("python") << QStringLiteral("def f():\n    return 1\n")
                                    << QStringLiteral("return") << QStringLiteral("hljs-keyword");
    QTest::newRow("js string") << QStringLiteral("javascript") << QStringLiteral("const s = \"hi & <b>\";")
                               << QStringLiteral("\"hi") << QStringLiteral("hljs-string");
    QTest::newRow("cpp keyword") << QStringLiteral("cpp") << QStringLiteral("int f() { return 0; }")
                                 << QStringLiteral("return") << QStringLiteral("hljs-keyword");
    QTest::newRow("cpp comment") << QStringLiteral("cpp") << QStringLiteral("int x; // note\n")
                                 << QStringLiteral("// note") << QStringLiteral("hljs-comment");
    QTest::newRow("alias py") << QStringLiteral("PY") << QStringLiteral("import os")
                              << QStringLiteral("import") << QStringLiteral("hljs-keyword");
}

void TstCodeViews::highlightSpans() {
    QFETCH(QString, language);
    QFETCH(QString, code);
    QFETCH(QString, word);
    QFETCH(QString, cls);
    const HighlightResult r = CodeHighlighter::highlightNow(language, code);
    QVERIFY(r.ok);
    QString all;
    for (const HighlightSpan& s : r.spans)
        all += code.mid(s.start, s.length) + QLatin1Char('=') + s.classes.last().join(QLatin1Char('.')) +
               QLatin1Char(' ');
    QVERIFY2(classesAt(r, code, word).contains(cls), qPrintable(all));
}

void TstCodeViews::unknownLanguageIsPlain() {
    QVERIFY(!CodeHighlighter::highlightNow(QStringLiteral("klingon"), QStringLiteral("x")).ok);
    const HighlightResult plain =
        CodeHighlighter::highlightNow(QStringLiteral("plaintext"), QStringLiteral("a < b"));
    QVERIFY(plain.ok);
    QVERIFY(plain.spans.isEmpty());
}

void TstCodeViews::autoDetection_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QStringList>("languages"); // any of these
    QTest::addColumn<QString>("lastWord");      // highlighted near the end of the text
    QTest::newRow("short c++")
        << QStringLiteral("#include <vector>\nint main() {\n  std::vector<int> v;\n  return 0;\n}\n")
        << QStringList{QStringLiteral("cpp"), QStringLiteral("c")} << QStringLiteral("return");
    // Longer than what detection reads: the language comes from the start, and the whole text
    // is still highlighted with it.
    QString python;
    for (int i = 0; i < 300; ++i)
        python += QStringLiteral("class Item%1(Base):\n    \"\"\"One entry.\"\"\"\n"
                                 "    def total(self, values: List[int]) -> float:\n"
                                 "        return sum(v for v in values if v is not None)\n")
                      .arg(i);
    python += QStringLiteral("import os\n");
    QTest::newRow("long python") << python << QStringList{QStringLiteral("python")}
                                 << QStringLiteral("import");
}

void TstCodeViews::autoDetection() {
    QFETCH(QString, code);
    QFETCH(QStringList, languages);
    QFETCH(QString, lastWord);
    const HighlightResult r = CodeHighlighter::highlightNow(QString(), code);
    QVERIFY(r.ok);
    QVERIFY2(languages.contains(r.language),
             qPrintable(r.language + QStringLiteral(" spans %1").arg(r.spans.size())));
    const int at = int(code.lastIndexOf(lastWord));
    bool coloured = false;
    for (const HighlightSpan& s : r.spans)
        coloured |= s.start <= at && at < s.start + s.length &&
                    s.classes.last().contains(QStringLiteral("hljs-keyword"));
    QVERIFY(coloured);
}

void TstCodeViews::highlighterWorksOffTheUiThread() {
    CodeHighlighter highlighter;
    QString code;
    for (int i = 0; i < 300; ++i)
        code += QStringLiteral("def f%1(x):\n    return x * %1  # n\n").arg(i);
    QSignalSpy spy(&highlighter, &CodeHighlighter::highlighted);
    highlighter.request(QStringLiteral("python"), code);
    QVERIFY(!highlighter.cached(QStringLiteral("python"), code)); // not done on this thread
    QTRY_VERIFY_WITH_TIMEOUT(highlighter.cached(QStringLiteral("python"), code), 60000);
    QCOMPARE(spy.count(), 1);
    // A second request for the same text is answered from the cache.
    highlighter.request(QStringLiteral("python"), code);
    QTest::qWait(0);
    QCOMPARE(spy.count(), 1);
}

// The engine cannot be paused and takes seconds per few thousand lines: a long file is
// highlighted up to a line end near the cap and the rest shows plain, so a preview neither
// keeps the worker for a minute nor makes the program wait for it when it quits.
void TstCodeViews::longTextIsHighlightedUpToALineEnd() {
    CodeHighlighter highlighter;
    QString code;
    for (int i = 0; code.size() < 200'000; ++i)
        code += QStringLiteral("def f%1(x):\n    return x * %1  # n\n").arg(i);
    highlighter.request(QStringLiteral("python"), code);
    QTRY_VERIFY_WITH_TIMEOUT(highlighter.cached(QStringLiteral("python"), code), 120000);
    const HighlightResult r = *highlighter.cached(QStringLiteral("python"), code);
    QVERIFY(r.ok);
    QVERIFY(!r.spans.isEmpty());
    const HighlightSpan& last = r.spans.last();
    const int end = last.start + last.length;
    QVERIFY2(end < 125'000, qPrintable(QString::number(end)));
    QVERIFY(end > 100'000);
}

void TstCodeViews::themesFromTheStyleTables() {
    QCOMPARE(HighlightTheme::atomOneDark().foreground(), QColor(0xAB, 0xB2, 0xBF));
    QCOMPARE(HighlightTheme::atomOneDark().background(), QColor(0x28, 0x2C, 0x34));
    QCOMPARE(HighlightTheme::atomOneLight().foreground(), QColor(0x38, 0x3A, 0x42));
    const QTextCharFormat comment =
        HighlightTheme::atomOneDark().formatFor({{QStringLiteral("hljs-comment")}});
    QCOMPARE(comment.foreground().color(), QColor(0x5C, 0x63, 0x70));
    QVERIFY(comment.fontItalic());
    QCOMPARE(HighlightTheme::atomOneDark().formatFor({{QStringLiteral("hljs-keyword")}}).foreground().color(),
             QColor(0xC6, 0x78, 0xDD));
    // Compound and descendant rules of the GitHub style.
    QCOMPARE(HighlightTheme::github()
                 .formatFor({{QStringLiteral("hljs-title"), QStringLiteral("class_")}})
                 .foreground()
                 .color(),
             QColor(0x6F, 0x42, 0xC1));
    QCOMPARE(HighlightTheme::github()
                 .formatFor({{QStringLiteral("hljs-meta")}, {QStringLiteral("hljs-string")}})
                 .foreground()
                 .color(),
             QColor(0x03, 0x2F, 0x62));
}

void TstCodeViews::codeViewLines() {
    CodeHighlighter highlighter;
    QString code;
    for (int i = 0; i < 99; ++i)
        code += QStringLiteral("x = %1\n").arg(i);
    code.chop(1);
    LineNumberedCodeView view(code, QStringLiteral("python"), true, &highlighter);
    LineNumberedCodeView::TestAccess access(view);
    // The lines past the first screen go in a turn later.
    QTRY_COMPARE(access.lineCount(), 99);
    QCOMPARE(access.gutterWidth(), 32);
    QCOMPARE(LineNumberedCodeView::gutterWidthFor(100), 38);
    QCOMPARE(LineNumberedCodeView::gutterWidthFor(1000), 44);
    QCOMPARE(LineNumberedCodeView::gutterWidthFor(10000), 52);
    // Colours arrive from the worker.
    QTRY_VERIFY_WITH_TIMEOUT(access.colouredRuns(0) > 0, 30000);
    const int computed = access.computations();
    view.setCode(code, QStringLiteral("python"), true);
    QCOMPARE(access.computations(), computed); // nothing changed, nothing recomputed
    view.setCode(code, QStringLiteral("python"), false);
    QCOMPARE(access.computations(), computed + 1);
    // An unknown language shows the code uncoloured, line by line.
    LineNumberedCodeView unknown(QStringLiteral("a\nb"), QStringLiteral("klingon"), false, &highlighter);
    LineNumberedCodeView::TestAccess u(unknown);
    QTRY_VERIFY_WITH_TIMEOUT(highlighter.cached(QStringLiteral("klingon"), QStringLiteral("a\nb")), 30000);
    QCOMPARE(u.lineCount(), 2);
    QCOMPARE(u.colouredRuns(0), 0);
}

// The code column is drawn on the theme's background (not the application's), and lines sit
// 1.65 × 12 apart.
void TstCodeViews::codeViewColoursAndLineHeight() {
    CodeHighlighter highlighter;
    for (bool dark : {true, false}) {
        LineNumberedCodeView view(QStringLiteral("a = 1\nb = 2\nc = 3"), QStringLiteral("python"), dark,
                                  &highlighter);
        view.resize(400, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto* text = view.findChild<QTextEdit*>(QStringLiteral("codeText"));
        QVERIFY(text);
        const QImage shot = text->grab().toImage();
        const HighlightTheme& theme = dark ? HighlightTheme::atomOneDark() : HighlightTheme::atomOneLight();
        QCOMPARE(QColor(shot.pixel(text->width() - 4, 2)), theme.background());
        QTextDocument* doc = text->document();
        const qreal first = doc->documentLayout()->blockBoundingRect(doc->begin()).top();
        const qreal second = doc->documentLayout()->blockBoundingRect(doc->begin().next()).top();
        QCOMPARE(second - first, 20.0);
    }
}

// Colours for thousands of lines are laid a slice at a time across event-loop turns, over
// the text as it stands: the document is never edited, a span over several lines colours its
// part of each, and a newer result takes over.
void TstCodeViews::coloursAreLaidInSlicesWithoutEditing() {
    QStringList lines;
    for (int i = 0; i < 3000; ++i)
        lines << QStringLiteral("let v%1 = %1;").arg(i);
    lines[5] = QStringLiteral("x /* a");
    lines[6] = QString();
    lines[7] = QStringLiteral("c */ y");
    const QString code = lines.join(QLatin1Char('\n'));
    const QList<QStringList> keyword{{QStringLiteral("hljs-keyword")}};
    const QList<QStringList> comment{{QStringLiteral("hljs-comment")}};
    HighlightResult result;
    result.ok = true;
    int at = 0;
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1String("let")))
            result.spans.append({at, 3, keyword});
        else if (line.startsWith(QLatin1String("x")))
            result.spans.append({at + 2, 4 + 1 + 1 + 4, comment}); // "/* a", "", "c */"
        at += int(line.size()) + 1;
    }
    const HighlightTheme& theme = HighlightTheme::atomOneDark();
    const QColor keywordColour = theme.formatFor(keyword).foreground().color();
    const QColor commentColour = theme.formatFor(comment).foreground().color();
    QVERIFY(keywordColour != commentColour);

    QTextEdit edit;
    edit.setPlainText(code);
    QTextDocument* doc = edit.document();
    const int revision = doc->revision();
    auto* colours = new CodeColours(doc);
    // A slice ends at the first clock reading (every 32 lines), however fast the machine.
    colours->setSliceMs(0);
    QSignalSpy finished(colours, &CodeColours::finished);
    auto formatsOf = [doc](int line) { return doc->findBlockByNumber(line).layout()->formats(); };
    colours->apply(code, result, theme);
    QVERIFY(!colours->done());
    QCOMPARE(formatsOf(0).size(), 1);
    QCOMPARE(formatsOf(0).first().start, 0);
    QCOMPARE(formatsOf(0).first().length, 3);
    QCOMPARE(formatsOf(0).first().format.foreground().color(), keywordColour);
    QCOMPARE(formatsOf(5).first().start, 2);
    QCOMPARE(formatsOf(5).first().length, 4);
    QVERIFY(formatsOf(6).isEmpty());
    QCOMPARE(formatsOf(7).first().start, 0);
    QCOMPARE(formatsOf(7).first().length, 4);
    QCOMPARE(formatsOf(7).first().format.foreground().color(), commentColour);
    QVERIFY(formatsOf(2999).isEmpty());
    QTRY_VERIFY(colours->done());
    QCOMPARE(finished.size(), 1);
    QCOMPARE(formatsOf(2999).size(), 1);
    QCOMPARE(doc->revision(), revision);

    // A newer result replaces the one being laid; a short one is laid at once.
    const QString shortCode = lines.mid(0, 10).join(QLatin1Char('\n'));
    HighlightResult plain;
    plain.ok = true;
    colours->apply(shortCode, plain, theme);
    QVERIFY(colours->done());
    QVERIFY(formatsOf(0).isEmpty());
    QCOMPARE(formatsOf(2999).size(), 1);
}

// A fence that streams adds its new lines at the document's end: what is laid out stays.
void TstCodeViews::streamingFenceAppendsItsNewLines() {
    CodeHighlighter highlighter;
    QString code = QStringLiteral("fn main() {\n");
    CodeBlockView view(code, QStringLiteral("rust"), true, false, &highlighter);
    QTextEdit* text = view.findChild<QTextEdit*>(QStringLiteral("codeText"));
    QList<int> changedAt;
    connect(text->document(), &QTextDocument::contentsChange, &view,
            [&](int from, int, int) { changedAt << from; });
    for (int i = 0; i < 20; ++i) {
        const int before = int(view.shownText().size());
        code += QStringLiteral("    let x%1 = %1;\n").arg(i);
        QVERIFY(view.growTo(code, true));
        QVERIFY(!changedAt.isEmpty());
        QVERIFY2(changedAt.last() >= before, "the text was inserted anew");
        changedAt.clear();
    }
    code += QStringLiteral("}\n");
    QVERIFY(view.growTo(code, false));
    QCOMPARE(view.shownText(), code.chopped(1));
    QTRY_VERIFY_WITH_TIMEOUT(view.isHighlighted(), 30000);
    QCOMPARE(view.shownText(), code.chopped(1));
    QVERIFY(!text->document()->firstBlock().layout()->formats().isEmpty());
}

// Thousands of lines go in over several event-loop turns, so the first screen shows at once:
// the block keeps the height it will have, code that streams in meanwhile goes after the lines
// still waiting, colours wait for the last line, and text put in anew drops what waited.
void TstCodeViews::longCodeGoesInBySlices() {
    CodeHighlighter highlighter;
    QString code;
    for (int i = 0; i < 3000; ++i)
        code += QStringLiteral("let v%1 = %1;\n").arg(i);

    CodeBlockView block(code, QStringLiteral("rust"), true, false, &highlighter);
    block.resize(600, 400);
    auto* text = block.findChild<QTextEdit*>(QStringLiteral("codeText"));
    QVERIFY(text->document()->blockCount() < 3000);
    const int height = block.heightForWidth(600);
    QTRY_VERIFY(block.findChild<CodeTextFiller*>()->done());
    QCOMPARE(block.shownText(), code.chopped(1));
    QCOMPARE(block.heightForWidth(600), height);

    CodeBlockView growing(code, QStringLiteral("rust"), true, false, &highlighter);
    const QString closed = code + QStringLiteral("let end = 0;\n");
    QVERIFY(growing.growTo(closed, false));
    QTRY_VERIFY_WITH_TIMEOUT(growing.isHighlighted() && growing.findChild<CodeTextFiller*>()->done(), 30000);
    QCOMPARE(growing.shownText(), closed.chopped(1));
    QTextDocument* doc = growing.findChild<QTextEdit*>(QStringLiteral("codeText"))->document();
    QTRY_VERIFY(!doc->lastBlock().layout()->formats().isEmpty());

    CodeHighlighter fileHighlighter;
    LineNumberedCodeView view(code, QStringLiteral("rust"), true, &fileHighlighter);
    LineNumberedCodeView::TestAccess access(view);
    QVERIFY(access.lineCount() < 3000);
    QTRY_COMPARE(access.lineCount(), 3001);
    QTRY_VERIFY_WITH_TIMEOUT(access.colouredRuns(2999) > 0, 30000);
    // Another file while the first is still going in: only its lines are shown.
    const QString other =
        code.left(code.indexOf(QStringLiteral("let v2000"))) + QStringLiteral("fn last() {}");
    view.setCode(code + QStringLiteral("// again\n"), QStringLiteral("rust"), true);
    view.setCode(other, QStringLiteral("rust"), true);
    auto* otherDoc = view.findChild<QTextEdit*>(QStringLiteral("codeText"))->document();
    // Its first screen at once, not a turn later.
    QCOMPARE(otherDoc->blockCount(), CodeTextFiller::kAtOnceLines + 1);
    QTRY_COMPARE(access.lineCount(), 2001);
    QTRY_VERIFY(view.findChild<CodeTextFiller*>()->done());
    QCOMPARE(otherDoc->lastBlock().text(), QStringLiteral("fn last() {}"));
    QCOMPARE(otherDoc->blockCount(), 2001);
}

void TstCodeViews::longFenceOfAFinishedTextComesAfterItsFirstScreens_data() {
    QTest::addColumn<QString>("text");
    QString lines;
    for (int i = 0; i < 400; ++i)
        lines += QStringLiteral("let v%1 = %1; // **not bold** [x]\n").arg(i);
    const QString fence = QStringLiteral("```rust\n") + lines + QStringLiteral("```\n");
    QTest::newRow("alone") << fence;
    QTest::newRow("prose around, a definition after")
        << QStringLiteral("Here is **the file**, see [x]:\n\n") + fence +
               QStringLiteral("\nThat is *all*.\n\n[x]: https://a.test\n");
    QTest::newRow("a short block first") << QStringLiteral("```\nshort\n```\n\n") + fence;
    QTest::newRow("never closed") << QStringLiteral("Text\n\n```rust\n") + lines;
    QTest::newRow("a closing line far down")
        << QStringLiteral("```\n") + lines + QStringLiteral("````\n") + lines;
}

// A finished text whose long block is read after its first frame ends as the same text
// rendered whole: as a reply that streamed and ended.
void TstCodeViews::longFenceOfAFinishedTextComesAfterItsFirstScreens() {
    QFETCH(QString, text);
    MarkdownBody shown(false);
    shown.setStreaming(false);
    shown.setText(text);
    auto* first = shown.findChild<CodeBlockView*>();
    QVERIFY(first);
    QVERIFY(first->code().count(QLatin1Char('\n')) < 400);

    MarkdownBody reference(false);
    reference.setStreaming(true);
    reference.setText(text);
    reference.setStreaming(false);
    QTRY_COMPARE(shown.structure(), reference.structure());
    QCOMPARE(shown.plainText(), reference.plainText());
    QCOMPARE(shown.markdown(), reference.markdown());
    // Copying the block gives all of its lines.
    QCOMPARE(shown.findChild<CodeBlockView*>()->code(), reference.findChild<CodeBlockView*>()->code());
    QVERIFY(shown.findChild<CodeBlockView*>()->code().count(QLatin1Char('\n')) >= 400);
}

// A line wider than the view shows from its start, as it streams in and once shown: the view
// must not scroll to where the text went in.
void TstCodeViews::longLinesShowFromTheirStart() {
    CodeHighlighter highlighter;
    const QString wide = QStringLiteral("sudo apt-get install cmake ninja-build pkg-config qt6-base-dev\n");
    CodeBlockView block(wide, QStringLiteral("bash"), true, false, &highlighter);
    block.resize(200, 120);
    block.show();
    QVERIFY(QTest::qWaitForWindowExposed(&block));
    auto* text = block.findChild<QTextEdit*>(QStringLiteral("codeText"));
    QVERIFY(text->horizontalScrollBar()->maximum() > 0);
    QCOMPARE(text->horizontalScrollBar()->value(), 0);
    QVERIFY(block.growTo(wide + wide, false));
    QTRY_VERIFY_WITH_TIMEOUT(block.isHighlighted(), 30000);
    QCOMPARE(text->horizontalScrollBar()->value(), 0);

    LineNumberedCodeView view(wide + QStringLiteral("x") + wide.chopped(1), QStringLiteral("bash"), false,
                              &highlighter);
    view.resize(240, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto* file = view.findChild<QTextEdit*>(QStringLiteral("codeText"));
    QVERIFY(file->horizontalScrollBar()->maximum() > 0);
    QCOMPARE(file->horizontalScrollBar()->value(), 0);
}

void TstCodeViews::longFenceStandsInItsFirstFrameWhereItSettles_data() {
    QTest::addColumn<QString>("line");
    QTest::newRow("lines that fit") << QStringLiteral("let v = compute(cache, 1); // a line");
    QTest::newRow("a line wider than the view")
        << QStringLiteral("let v = 1; // ") + QString(160, QLatin1Char('w'));
}

// The first frame of a finished reply with a long block (the block's first screens, the rest
// read one turn later) shows the block's header and code where they stay once all of it is in:
// the reply is measured, placed and shown as the transcript does it, and looked at before any
// further turn of the event loop.
void TstCodeViews::longFenceStandsInItsFirstFrameWhereItSettles() {
    QFETCH(QString, line);
    QString lines;
    for (int i = 0; i < 300; ++i)
        lines += line + QLatin1Char('\n');
    const QString text =
        QStringLiteral("Here is the file:\n\n```rust\n") + lines + QStringLiteral("```\n\nAll.");
    QWidget window;
    window.resize(900, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* reply = new ks::transcript::LLMResponseWidget(text, std::nullopt, &window);
    constexpr int kWidth = 880;
    reply->setLayoutWidth(kWidth);
    auto place = [reply] { reply->setGeometry(0, 0, kWidth, reply->heightForWidth(kWidth)); };
    place();
    reply->show();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    auto* block = reply->findChild<CodeBlockView*>();
    QVERIFY(block);
    QVERIFY(block->code().count(QLatin1Char('\n')) < 300); // the rest comes later
    auto* header = block->findChild<QWidget*>(QStringLiteral("codeHeader"));
    auto* code = block->findChild<QTextEdit*>(QStringLiteral("codeText"));
    // The room the block has beyond its parts: its layout spreads it around them.
    const auto spare = [block, header, code] {
        return block->height() - code->geometry().bottom() - 1 - header->geometry().top();
    };
    const QPoint headerFirst = header->mapTo(reply, QPoint(0, 0));
    const QPoint codeFirst = code->mapTo(reply, QPoint(0, 0));
    const int spareFirst = spare();

    auto* filler = block->findChild<CodeTextFiller*>();
    QTRY_VERIFY(block->code().count(QLatin1Char('\n')) >= 300 && filler->done());
    QCoreApplication::processEvents();
    place();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCOMPARE(header->mapTo(reply, QPoint(0, 0)), headerFirst);
    QCOMPARE(code->mapTo(reply, QPoint(0, 0)), codeFirst);
    QCOMPARE(spareFirst, 0);
    QCOMPARE(spare(), 0);
}

void TstCodeViews::split() {
    auto* left = new QWidget;
    auto* right = new QWidget;
    ResizableSplit split(left, right, 0.45, 0.25, 0.75);
    split.resize(1000, 400);
    split.show();
    QVERIFY(QTest::qWaitForWindowExposed(&split));
    QCOMPARE(left->width(), 450);
    split.dragBy(100);
    QCOMPARE(split.ratio(), 0.55);
    split.dragBy(400);
    QCOMPARE(split.ratio(), 0.75);
    split.setRatios(0.3, 0.25, 0.75); // rebuilt by its caller: the divider stays
    QCOMPARE(split.ratio(), 0.75);
    QCOMPARE(right->x(), 750 + 5);
}

KS_TEST_MAIN(TstCodeViews)
} // namespace KS_TEST_UNIT

#include "tst_code_views.moc"
