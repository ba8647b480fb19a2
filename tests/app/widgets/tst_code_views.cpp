#include "widgets/code_highlighter.h"
#include "widgets/highlight_theme.h"
#include "widgets/language_for_path.h"
#include "widgets/line_numbered_code_view.h"
#include "widgets/resizable_split.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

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
    void autoDetection();
    void highlighterWorksOffTheUiThread();
    void themesFromTheStyleTables();
    void codeViewLines();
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
    QCOMPARE(::languageForPath(path).value_or(QString()), language);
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
    const CodeLines lines =
        splitCodeToLines(QStringLiteral("a\nb\n"), std::nullopt, HighlightTheme::atomOneDark());
    QCOMPARE(lines.size(), 3); // a last, empty line after the final line feed
    QCOMPARE(lines[0].size(), 1);
    QVERIFY(lines[2].isEmpty());
}

void TstCodeViews::autoDetection() {
    const QString code =
        QStringLiteral("#include <vector>\nint main() {\n  std::vector<int> v;\n  return 0;\n}\n");
    const HighlightResult r = CodeHighlighter::highlightNow(QString(), code);
    QVERIFY(r.ok);
    QVERIFY2(r.language == QLatin1String("cpp") || r.language == QLatin1String("c"),
             qPrintable(r.language + QStringLiteral(" spans %1").arg(r.spans.size())));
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
    QCOMPARE(access.lineSpans().size(), 99);
    QCOMPARE(access.gutterWidth(), 32);
    QCOMPARE(LineNumberedCodeView::gutterWidthFor(100), 38);
    QCOMPARE(LineNumberedCodeView::gutterWidthFor(1000), 44);
    QCOMPARE(LineNumberedCodeView::gutterWidthFor(10000), 52);
    // Colours arrive from the worker.
    QTRY_VERIFY_WITH_TIMEOUT(access.lineSpans()[0].size() > 1, 30000);
    const int computed = access.computations();
    view.setCode(code, QStringLiteral("python"), true);
    QCOMPARE(access.computations(), computed); // nothing changed, nothing recomputed
    view.setCode(code, QStringLiteral("python"), false);
    QCOMPARE(access.computations(), computed + 1);
    // An unknown language shows the code uncoloured, line by line.
    LineNumberedCodeView unknown(QStringLiteral("a\nb"), QStringLiteral("klingon"), false, &highlighter);
    LineNumberedCodeView::TestAccess u(unknown);
    QTRY_VERIFY_WITH_TIMEOUT(highlighter.cached(QStringLiteral("klingon"), QStringLiteral("a\nb")), 30000);
    QCOMPARE(u.lineSpans().size(), 2);
    QCOMPARE(u.lineSpans()[0].size(), 1);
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

QTEST_MAIN(TstCodeViews)
#include "tst_code_views.moc"
