/*
 * Checks the text passes that prepare a reply's Markdown: taking out leaked tokens and UI calls,
 * rewriting images and sandbox paths, lifting out source lists and image galleries, and closing
 * markers left open. Most tests are tables: a slot ending in _data adds rows of input and expected
 * output, and Qt Test runs the slot of the same name once for each row. The passes are called
 * directly on strings, with no widget or network. Several return the new text and also fill a list
 * the caller hands in, so those tests check both results.
 */
#include "widgets/markdown_preparation.h"

#include <QTest>

namespace KS_TEST_UNIT {

using namespace ks;

using namespace MarkdownPrep;

using Step = QString (*)(const QString&);
} // namespace KS_TEST_UNIT
// A meta-type is declared at global scope.
Q_DECLARE_METATYPE(KS_TEST_UNIT::Step)
namespace KS_TEST_UNIT {

namespace {
SandboxTarget local9090() {
    return {9090, true, QStringLiteral("https://api.example.test")};
}
} // namespace

// Holds no fields: each test builds its own input, so one slot or row can be run alone and none
// depends on an earlier one.
class TstMarkdownPreparation : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void textSteps_data();
    void textSteps();
    void leakedTokensLeaveCode_data();
    void leakedTokensLeaveCode();
    void extOfUrl_data();
    void extOfUrl();
    void sandbox_data();
    void sandbox();
    void sandboxCloudMode();
    void sandboxLinksStayBelowTheFilesRoot_data();
    void sandboxLinksStayBelowTheFilesRoot();
    void sources();
    void gallery_data();
    void gallery();
    void balancing_data();
    void balancing();
};

void TstMarkdownPreparation::textSteps_data() {
    // The cell holds the pass itself, so one table can drive many functions. Each row converts its
    // function with Step(...) so that the value has exactly the type declared for this column.
    QTest::addColumn<Step>("step");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");
    QTest::newRow("pipe token") << Step(stripLeakedPipeTokens) << QStringLiteral("<|im_start|>Hello")
                                << QStringLiteral("Hello");
    // An opening with no closing |> is ordinary text and must survive.
    QTest::newRow("pipe token, unclosed")
        << Step(stripLeakedPipeTokens) << QStringLiteral("a <| b") << QStringLiteral("a <| b");
    // The call is matched across line ends up to its closing parenthesis. The spaces on either
    // side both stay, hence the two in the expected text.
    QTest::newRow("ui call over lines")
        << Step(stripLeakedUiCalls)
        << QStringLiteral("Before propose_ui(\n  widgets=[1],\n  inline=true\n) after")
        << QStringLiteral("Before  after");
    // The gear is two code points, the sign and a variation selector that asks for its emoji form;
    // the comparison needs both.
    QTest::newRow("listing markers") << Step(replaceListingMarkers) << QStringLiteral("[DIR] src [EXEC] run")
                                     << QStringLiteral("📁 src \u2699\uFE0F run");
    QTest::newRow("image placeholder")
        << Step(convertImagePlaceholders) << QStringLiteral("[Image: C:/tmp/a.png ]")
        << QStringLiteral("![Image](file://C:/tmp/a.png)");
    QTest::newRow("img single quotes and alt")
        << Step(convertHtmlImages) << QStringLiteral("<img src='x.png' alt=' A cat '>")
        << QStringLiteral("![A cat](x.png)");
    QTest::newRow("IMG without alt") << Step(convertHtmlImages) << QStringLiteral("<IMG SRC=\"y.gif\">")
                                     << QStringLiteral("![Image](y.gif)");
    // With no address there is nothing to show, so the whole tag goes, its alt text included.
    QTest::newRow("img without src") << Step(convertHtmlImages) << QStringLiteral("a<img alt=\"x\">b")
                                     << QStringLiteral("ab");
    // The extension is recognised in capitals and in front of a query, while the address itself is
    // kept letter for letter.
    QTest::newRow("link to PNG with query")
        << Step(convertExternalImageLinks) << QStringLiteral("[pic](https://x.test/a.PNG?s=1)")
        << QStringLiteral("![pic](https://x.test/a.PNG?s=1)");
    QTest::newRow("link to pdf stays")
        << Step(convertExternalImageLinks) << QStringLiteral("[doc](https://x.test/a.pdf)")
        << QStringLiteral("[doc](https://x.test/a.pdf)");
    // Ends in .png, yet this pass must not touch it: links below /files/ on the sandbox port are
    // turned into images by extractSandboxArtifacts, as its svg row shows.
    QTest::newRow("sandbox link left alone")
        << Step(convertExternalImageLinks) << QStringLiteral("[p](http://h:9090/files/a.png)")
        << QStringLiteral("[p](http://h:9090/files/a.png)");
    // The alt text is the last path segment without the query: /img/cat.jpg?w=2 gives cat.jpg.
    QTest::newRow("bare image url") << Step(convertExternalImageLinks)
                                    << QStringLiteral("see https://x.test/img/cat.jpg?w=2 now")
                                    << QStringLiteral("see ![cat.jpg](https://x.test/img/cat.jpg?w=2) now");
}

void TstMarkdownPreparation::textSteps() {
    QFETCH(Step, step);
    QFETCH(QString, input);
    QFETCH(QString, output);
    QCOMPARE(step(input), output);
}

// Special tokens go from the prose only: what stands in code (a diagram's "<|--|>" arrows, a
// comparison in a snippet) is kept as written.
void TstMarkdownPreparation::leakedTokensLeaveCode_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");
    QTest::newRow("fenced")
        << QStringLiteral(
               "<|im_start|>Here:\n```mermaid\nclassDiagram\n  Animal <|--|> Zebra\n```\n<|im_end|>")
        << QStringLiteral("Here:\n```mermaid\nclassDiagram\n  Animal <|--|> Zebra\n```\n");
    // As written, neither fence line is a plain fence: one has a token before it, the other a
    // token after it. The arrow also has no |> of its own, so a search for the next one would run
    // on to the end of <|im_end|> and swallow the closing fence.
    QTest::newRow("tokens glued to the fences")
        << QStringLiteral("<|im_start|>```mermaid\nA <|-- B\n```<|im_end|>\nText")
        << QStringLiteral("```mermaid\nA <|-- B\n```\nText");
    QTest::newRow("tilde fence") << QStringLiteral("~~~cpp\nauto x = a <|b> c;\n~~~\nDone <|eot|>")
                                 << QStringLiteral("~~~cpp\nauto x = a <|b> c;\n~~~\nDone ");
    QTest::newRow("fence in a list item")
        << QStringLiteral("1. Run:\n   ```\n   a <|x> b\n   ```\n2. <|t|>Go")
        << QStringLiteral("1. Run:\n   ```\n   a <|x> b\n   ```\n2. Go");
    QTest::newRow("fence in a quote") << QStringLiteral("> ```\n> a <|b> c\n> ```\n\n<|t|>x")
                                      << QStringLiteral("> ```\n> a <|b> c\n> ```\n\nx");
    QTest::newRow("indented") << QStringLiteral("Text <|t|>\n\n    a <|b> c\n")
                              << QStringLiteral("Text \n\n    a <|b> c\n");
    // Four spaces make code only after a blank line; here the line continues the paragraph, so its
    // token goes. The row above has the blank line and keeps its text.
    QTest::newRow("indented line going on with a paragraph is prose")
        << QStringLiteral("Text\n    x <|t|>y") << QStringLiteral("Text\n    x y");
    QTest::newRow("code span") << QStringLiteral("Use `a <|b> c` and <|t|>.")
                               << QStringLiteral("Use `a <|b> c` and .");
    // A span closes only at a run of as many backticks as opened it, so the single one inside does
    // not end it.
    QTest::newRow("code span of two backticks")
        << QStringLiteral("Use ``a ` <|b> c`` here <|t|>") << QStringLiteral("Use ``a ` <|b> c`` here ");
    QTest::newRow("code span over two lines")
        << QStringLiteral("A `x\n<|b> y` <|t|>z") << QStringLiteral("A `x\n<|b> y` z");
    // The blank line ends the paragraph, so no closing backtick can follow and the token after the
    // open one is prose.
    QTest::newRow("backtick left open in an ended paragraph is text")
        << QStringLiteral("a ` b <|t|>\n\nnext") << QStringLiteral("a ` b \n\nnext");
    QTest::newRow("escaped backticks open no span")
        << QStringLiteral("\\` <|t|> \\`") << QStringLiteral("\\`  \\`");
    QTest::newRow("unclosed fence while streaming")
        << QStringLiteral("<|im_start|>Here:\n```\nA <|-- B") << QStringLiteral("Here:\n```\nA <|-- B");
    // Unlike the ended paragraph above, this one may still receive its closing backtick, so what
    // follows the open one is already treated as code.
    QTest::newRow("code span still open while streaming")
        << QStringLiteral("Type <|t|>`a <|b> c") << QStringLiteral("Type `a <|b> c");
    QTest::newRow("prose around code") << QStringLiteral("<|a|>x `<|b>` y\n```\n<|c>\n```\nz <|d|>")
                                       << QStringLiteral("x `<|b>` y\n```\n<|c>\n```\nz ");
}

// The whole text is checked first, then each cut after a line end; an input with no line end gets
// only the first check.
void TstMarkdownPreparation::leakedTokensLeaveCode() {
    QFETCH(QString, input);
    QFETCH(QString, output);
    QCOMPARE(stripLeakedPipeTokens(input), output);
    // Read in two pieces, the second with where code stood after the first, the text gives the
    // same at every line end where nothing waits for a closing backtick.
    for (qsizetype nl = input.indexOf(QLatin1Char('\n')); nl >= 0;
         nl = input.indexOf(QLatin1Char('\n'), nl + 1)) {
        CodeScan head;
        head.feed(QStringView(input).left(nl + 1));
        // In "A `x\n<|b> y`" the span opened on the first line closes on the second, so a cut
        // between them is skipped.
        if (!head.settled())
            continue;
        // Passing `head` on is what keeps code whole across the cut. Cut after "```mermaid\n", the
        // second piece starts with the diagram's lines, which would read as prose without it.
        QCOMPARE(stripLeakedPipeTokens(input.left(nl + 1)) + stripLeakedPipeTokens(input.mid(nl + 1), head),
                 output);
    }
}

void TstMarkdownPreparation::extOfUrl_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("ext");
    QTest::newRow("query and fragment") << QStringLiteral("https://a/b/c.JPG?x=1#y") << QStringLiteral("jpg");
    // Only the last path segment counts: taking what follows the last dot of the address would
    // give "com/path". A null QString compares equal to an empty one, so either result passes.
    QTest::newRow("dot in host only") << QStringLiteral("https://a.com/path") << QString();
    QTest::newRow("fragment with dot") << QStringLiteral("https://a/b#c.png") << QString();
}

void TstMarkdownPreparation::extOfUrl() {
    QFETCH(QString, url);
    QFETCH(QString, ext);
    // The qualifier is needed: inside this class the plain name finds the test slot, which hides
    // the function under test.
    QCOMPARE(MarkdownPrep::extOfUrl(url), ext);
}

void TstMarkdownPreparation::sandbox_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("files"); // url|name|ext|image
    // In this table a bare path yields a card, while a path already inside a Markdown link or
    // image is rewritten without one.
    QTest::newRow("bare path becomes a file card")
        << QStringLiteral("See /files/out/report.pdf")
        << QStringLiteral("See http://localhost:9090/files/out/report.pdf")
        << QStringList{QStringLiteral("http://localhost:9090/files/out/report.pdf|report.pdf|pdf|0")};
    QTest::newRow("relative sandbox image")
        << QStringLiteral("![chart](/kestrova-files/chart.png)")
        << QStringLiteral("![chart](http://localhost:9090/files/chart.png)") << QStringList{};
    // The closing asterisks must not be read as part of the file name, or both the address and the
    // bold text would break.
    QTest::newRow("path glued to emphasis keeps the emphasis")
        << QStringLiteral("**/files/a.csv**.") << QStringLiteral("**http://localhost:9090/files/a.csv**.")
        << QStringList{QStringLiteral("http://localhost:9090/files/a.csv|a.csv|csv|0")};
    // Both mentions are rewritten, but the list of files holds each address once.
    QTest::newRow("same file twice, one card")
        << QStringLiteral("/files/x.zip and /files/x.zip")
        << QStringLiteral("http://localhost:9090/files/x.zip and http://localhost:9090/files/x.zip")
        << QStringList{QStringLiteral("http://localhost:9090/files/x.zip|x.zip|zip|0")};
    QTest::newRow("link to sandbox svg becomes an image")
        << QStringLiteral("[plot](http://localhost:9090/files/plot.svg)")
        << QStringLiteral("![plot](http://localhost:9090/files/plot.svg)") << QStringList{};
    // The space becomes %20; encoding the result a second time would turn that into %2520.
    QTest::newRow("space in name is encoded once")
        << QStringLiteral("[r](/files/my report.txt)")
        << QStringLiteral("[r](http://localhost:9090/files/my%20report.txt)") << QStringList{};
}

void TstMarkdownPreparation::sandbox() {
    QFETCH(QString, input);
    QFETCH(QString, output);
    QFETCH(QStringList, files);
    QList<SandboxArtifact> found;
    QCOMPARE(extractSandboxArtifacts(input, local9090(), &found), output);
    QStringList got;
    // Joins each card's fields into one string, so a single list comparison checks their values,
    // number and order.
    for (const SandboxArtifact& a : found)
        got << QStringLiteral("%1|%2|%3|%4").arg(a.url, a.name, a.ext).arg(a.isImage ? 1 : 0);
    QCOMPARE(got, files);
}

// A link's dot segments are resolved below the files root, so a reply cannot point a request
// that carries the user's token at another route of the backend or the bridge.
void TstMarkdownPreparation::sandboxLinksStayBelowTheFilesRoot_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("below"); // what follows the files root in both modes
    QTest::newRow("climbing out") << QStringLiteral("/files/../../api/v1/auth/token")
                                  << QStringLiteral("api/v1/auth/token");
    QTest::newRow("climbing inside") << QStringLiteral("/files/out/../secret.txt")
                                     << QStringLiteral("secret.txt");
    QTest::newRow("dot") << QStringLiteral("/files/./a.txt") << QStringLiteral("a.txt");
    // Percent-encoded dots count as dots in either letter case, since a server may decode them
    // before it resolves the path.
    QTest::newRow("encoded dots") << QStringLiteral("/files/%2e%2e/%2E%2E/x.txt") << QStringLiteral("x.txt");
    QTest::newRow("other root") << QStringLiteral("/kestrova-files/a/../../b.png") << QStringLiteral("b.png");
    // An address that is already complete is resolved in the same way, and in cloud mode it moves
    // to the cloud root.
    QTest::newRow("full url") << QStringLiteral("http://localhost:9090/files/../x.csv")
                              << QStringLiteral("x.csv");
    QTest::newRow("dots in the query stay")
        << QStringLiteral("/files/a.png?v=../1") << QStringLiteral("a.png?v=../1");
    // Only a segment that is exactly "." or ".." is a step; dots within a longer name belong to
    // it.
    QTest::newRow("dots inside a name stay")
        << QStringLiteral("/files/v1..2/a..b.txt") << QStringLiteral("v1..2/a..b.txt");
}

void TstMarkdownPreparation::sandboxLinksStayBelowTheFilesRoot() {
    QFETCH(QString, path);
    QFETCH(QString, below);
    SandboxTarget cloud = local9090();
    cloud.local = false;
    QCOMPARE(sandboxHttpUrl(path, local9090()), QStringLiteral("http://localhost:9090/files/") + below);
    QCOMPARE(sandboxHttpUrl(path, cloud),
             QStringLiteral("https://api.example.test/api/v1/chat/files/") + below);
}

// The bare path that gives a card in local mode is still rewritten here, but no card is recorded.
void TstMarkdownPreparation::sandboxCloudMode() {
    SandboxTarget cloud = local9090();
    cloud.local = false;
    QList<SandboxArtifact> found;
    QCOMPARE(extractSandboxArtifacts(QStringLiteral("/files/out/report.pdf"), cloud, &found),
             QStringLiteral("https://api.example.test/api/v1/chat/files/out/report.pdf"));
    QVERIFY(found.isEmpty());
}

void TstMarkdownPreparation::sources() {
    const QString text = QStringLiteral("Body cites 【Source 2】 and 【Source 9】.\n\nSources:\n"
                                        "1. [First](https://one.test/a)\n2. https://two.test/b\n");
    // The heading, the numbered lines and the blank line before them leave the text; the map keeps
    // each address under its number, whether it was written as a link or bare.
    const Sources s = extractSourcesFromText(text);
    QCOMPARE(s.text, QStringLiteral("Body cites 【Source 2】 and 【Source 9】."));
    QCOMPARE(s.urls.value(1), QStringLiteral("https://one.test/a"));
    QCOMPARE(s.urls.value(2), QStringLiteral("https://two.test/b"));
    // Number 2 is in the map and becomes a link. Number 9 is not, so it is shortened to its plain
    // mark instead of pointing nowhere.
    QCOMPARE(injectCitationLinks(s.text, s.urls),
             QStringLiteral("Body cites [【2】](https://two.test/b) and 【9】."));

    // A list of links followed by a closing sentence is no source list.
    const QString list = QStringLiteral("Links:\n1. https://a.test\n2. https://b.test\nHope this helps.");
    QVERIFY(extractSourcesFromText(list).urls.isEmpty());
    QCOMPARE(extractSourcesFromText(list).text, list);
    // A number too long for 64 bits is an ordinary line.
    const QString huge = QStringLiteral("Text\n99999999999999999999. https://a.test");
    QVERIFY(extractSourcesFromText(huge).urls.isEmpty());
}

void TstMarkdownPreparation::gallery_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");
    QTest::addColumn<int>("images");
    // Blank lines between images do not break the run, and the gap they leave shrinks to a single
    // blank line.
    QTest::newRow("two lines move to the gallery")
        << QStringLiteral("Top\n![a](https://x/a.png)\n\n\n![b](https://x/b.png)\nEnd")
        << QStringLiteral("Top\n\nEnd") << 2;
    QTest::newRow("one line stays") << QStringLiteral("Top\n![a](https://x/a.png)")
                                    << QStringLiteral("Top\n![a](https://x/a.png)") << 0;
    // Two image lines are enough to form a gallery even when they share an address; duplicates are
    // dropped afterwards, so one image is left and the text is empty.
    QTest::newRow("same url twice, one image")
        << QStringLiteral("![a](https://x/a.png)\n![a again](https://x/a.png)") << QString() << 1;
}

void TstMarkdownPreparation::gallery() {
    QFETCH(QString, input);
    QFETCH(QString, output);
    QFETCH(int, images);
    QList<ImageRef> refs;
    QCOMPARE(extractStandaloneImages(input, &refs), output);
    QCOMPARE(int(refs.size()), images);
}

void TstMarkdownPreparation::balancing_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");
    // The added fence needs a line of its own, as one at the end of "x = 1" would be part of the
    // code.
    QTest::newRow("open fence") << QStringLiteral("```py\nx = 1") << QStringLiteral("```py\nx = 1\n```");
    QTest::newRow("single strong") << QStringLiteral("a **b") << QStringLiteral("a **b**");
    QTest::newRow("single backtick") << QStringLiteral("a `b") << QStringLiteral("a `b`");
    // The asterisks in the span are code; counted as an open marker, they would get a stray ** at
    // the end of the text.
    QTest::newRow("kwargs in a code span")
        << QStringLiteral("call `f(**kwargs)` now") << QStringLiteral("call `f(**kwargs)` now");
    QTest::newRow("kwargs in a fence")
        << QStringLiteral("```py\nf(**kw)\n```\ndone") << QStringLiteral("```py\nf(**kw)\n```\ndone");
    // The stars and underscores of a rule open nothing, so no closing marker may follow them.
    QTest::newRow("rules are no markers")
        << QStringLiteral("***\n---\n___") << QStringLiteral("***\n---\n___");
    // Emphasis cannot reach over a blank line, so a ** at the end would not close the first
    // paragraph's; only the last paragraph's backtick is closed.
    QTest::newRow("bold left open in an earlier paragraph")
        << QStringLiteral("a **b\n\nc `d") << QStringLiteral("a **b\n\nc `d`");
    // The bold text stands before the code, so a ** added at the end could not close it and would
    // only show as text after the fence.
    QTest::newRow("open fence gets only its fence")
        << QStringLiteral("**bold\n```\ncode") << QStringLiteral("**bold\n```\ncode\n```");
}

void TstMarkdownPreparation::balancing() {
    QFETCH(QString, input);
    QFETCH(QString, output);
    QCOMPARE(normalizeMarkdown(input), output);
}

KS_TEST_MAIN(TstMarkdownPreparation)
} // namespace KS_TEST_UNIT

#include "tst_markdown_preparation.moc"
