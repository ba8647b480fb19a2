/*
 * Checks the steps that prepare a reply's markdown: dropping leaked tokens outside code, rewriting
 * images and file links, pulling out sources and galleries, and closing what is still open. Most
 * cases are table rows with an input and its expected result, run through one function by the slot
 * that reads them. The cases on leaked tokens go further: they read the same text whole and in
 * growing prefixes, as a finished text and as a streaming one, and require that nothing reported
 * as settled changes later. The file link cases share one local target, and the cloud cases clear
 * its flag on their own copy.
 */
#include "markdown/markdown_code_map.h"
#include "markdown/markdown_preparation.h"
#include "markdown/markdown_stream.h"

#include <QTest>
#include <random>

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

// Read as it grows, a character at a time, the text is at every step what it is whole before
// where it is settled, and ends as `whole`.
void checkGrowing(const QString& input, bool streaming, const QString& whole) {
    // The reference, read once over the whole input. The other map is kept from one prefix to the
    // next, so anything it carries over wrongly shows up as a difference between the two.
    MarkdownCodeMap full;
    full.read(input, streaming);
    MarkdownCodeMap growing;
    // Prefixes grow by one UTF-16 unit and the last one is the whole input, so the comparison
    // after the loop finds `growing` fully read.
    for (qsizetype i = 1; i <= input.size(); ++i) {
        growing.read(QStringView(input).left(i), streaming);
        // The settled length counts from the start of the text: 0 means nothing is final yet, and
        // it cannot pass the i characters read so far.
        const qsizetype settled = growing.settled();
        QVERIFY2(settled >= 0 && settled <= i, qPrintable(QString::number(settled)));
        const QStringView before = QStringView(input).left(settled);
        // The full map knows what comes later, so settling too early fails here. In "Use `a <|b>
        // c`" the token counts as prose in a finished reading until the second backtick arrives;
        // were it settled before that, `growing` would drop it and `full` would keep it.
        QCOMPARE(stripLeakedPipeTokens(before, 0, growing), stripLeakedPipeTokens(before, 0, full));
    }
    // Now the tail that was not settled counts too: reading in steps has to end where a single
    // reading does.
    QCOMPARE(stripLeakedPipeTokens(QStringView(input), 0, growing), whole);
}
} // namespace

// Qt Test calls a slot ending in _data first, to fill the table for the slot of the same name, and
// then runs that slot once for each row. The two names have to change together, or the QFETCH
// lines find no columns.
class TstMarkdownPreparation : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void textSteps_data();
    void textSteps();
    void leakedTokensLeaveCode_data();
    void leakedTokensLeaveCode();
    void leakedTokensGoWhereTheParserReadsProse_data();
    void leakedTokensGoWhereTheParserReadsProse();
    void leakedTokensReadTheSameAsTheyGrow();
    void openAngleInCodeLeavesTheLinesAboveSettled_data();
    void openAngleInCodeLeavesTheLinesAboveSettled();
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

// A row carries the function to run, so one slot serves several steps. The cast to Step also picks
// an overload: stripLeakedPipeTokens is called elsewhere here with a flag or a code map as well,
// and only its form with a single string fits the pointer type.
void TstMarkdownPreparation::textSteps_data() {
    QTest::addColumn<Step>("step");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");
    QTest::newRow("pipe token") << Step(stripLeakedPipeTokens) << QStringLiteral("<|im_start|>Hello")
                                << QStringLiteral("Hello");
    // With no ">" after it, "<|" is ordinary text and has to stay.
    QTest::newRow("pipe token, unclosed")
        << Step(stripLeakedPipeTokens) << QStringLiteral("a <| b") << QStringLiteral("a <| b");
    // The call is removed up to its closing parenthesis, across line ends. The spaces on both
    // sides of it stay, hence the two in the result.
    QTest::newRow("ui call over lines")
        << Step(stripLeakedUiCalls)
        << QStringLiteral("Before propose_ui(\n  widgets=[1],\n  inline=true\n) after")
        << QStringLiteral("Before  after");
    // The expected gear is followed by U+FE0F, the selector for the emoji form, which is part of
    // the comparison.
    QTest::newRow("listing markers") << Step(replaceListingMarkers) << QStringLiteral("[DIR] src [EXEC] run")
                                     << QStringLiteral("📁 src \u2699\uFE0F run");
    // The space before the bracket is trimmed, as it would otherwise end up in the link target.
    QTest::newRow("image placeholder")
        << Step(convertImagePlaceholders) << QStringLiteral("[Image: C:/tmp/a.png ]")
        << QStringLiteral("![Image](file://C:/tmp/a.png)");
    QTest::newRow("img single quotes and alt")
        << Step(convertHtmlImages) << QStringLiteral("<img src='x.png' alt=' A cat '>")
        << QStringLiteral("![A cat](x.png)");
    // Tag and attribute names match in either case, and "Image" stands in for the missing alt
    // text.
    QTest::newRow("IMG without alt") << Step(convertHtmlImages) << QStringLiteral("<IMG SRC=\"y.gif\">")
                                     << QStringLiteral("![Image](y.gif)");
    // Without a source there is nothing to show, so the whole tag goes and its neighbours join up.
    QTest::newRow("img without src") << Step(convertHtmlImages) << QStringLiteral("a<img alt=\"x\">b")
                                     << QStringLiteral("ab");
    // The extension is judged without regard to case and without the query, while the address
    // itself is copied as written.
    QTest::newRow("link to PNG with query")
        << Step(convertExternalImageLinks) << QStringLiteral("[pic](https://x.test/a.PNG?s=1)")
        << QStringLiteral("![pic](https://x.test/a.PNG?s=1)");
    QTest::newRow("link to pdf stays")
        << Step(convertExternalImageLinks) << QStringLiteral("[doc](https://x.test/a.pdf)")
        << QStringLiteral("[doc](https://x.test/a.pdf)");
    // The address ends in .png, yet this step leaves it a link. Links to the sandbox are turned
    // into images by extractSandboxArtifacts, as its svg row shows.
    QTest::newRow("sandbox link left alone")
        << Step(convertExternalImageLinks) << QStringLiteral("[p](http://h:9090/files/a.png)")
        << QStringLiteral("[p](http://h:9090/files/a.png)");
    // The alt text is the last path segment without the query, and the address ends at the space
    // before "now".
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
    // The arrow "<|--|>" has the same shape as "<|im_start|>", so only the place where it stands
    // can tell them apart.
    QTest::newRow("fenced")
        << QStringLiteral(
               "<|im_start|>Here:\n```mermaid\nclassDiagram\n  Animal <|--|> Zebra\n```\n<|im_end|>")
        << QStringLiteral("Here:\n```mermaid\nclassDiagram\n  Animal <|--|> Zebra\n```\n");
    // The fences have to be recognised in spite of the tokens touching them. If "```<|im_end|>"
    // did not close the block, the token would count as code and stay.
    QTest::newRow("tokens glued to the fences")
        << QStringLiteral("<|im_start|>```mermaid\nA <|-- B\n```<|im_end|>\nText")
        << QStringLiteral("```mermaid\nA <|-- B\n```\nText");
    QTest::newRow("tilde fence") << QStringLiteral("~~~cpp\nauto x = a <|b> c;\n~~~\nDone <|eot|>")
                                 << QStringLiteral("~~~cpp\nauto x = a <|b> c;\n~~~\nDone ");
    // The fence is indented by three spaces, the width of "1. ", and so belongs to the item. It is
    // closed before the second item, whose token is prose.
    QTest::newRow("fence in a list item")
        << QStringLiteral("1. Run:\n   ```\n   a <|x> b\n   ```\n2. <|t|>Go")
        << QStringLiteral("1. Run:\n   ```\n   a <|x> b\n   ```\n2. Go");
    QTest::newRow("fence in a quote") << QStringLiteral("> ```\n> a <|b> c\n> ```\n\n<|t|>x")
                                      << QStringLiteral("> ```\n> a <|b> c\n> ```\n\nx");
    // The empty line is what makes the line indented by four spaces a code block. The next row has
    // none, so there the indented line continues the paragraph and loses its token.
    QTest::newRow("indented") << QStringLiteral("Text <|t|>\n\n    a <|b> c\n")
                              << QStringLiteral("Text \n\n    a <|b> c\n");
    QTest::newRow("indented line going on with a paragraph is prose")
        << QStringLiteral("Text\n    x <|t|>y") << QStringLiteral("Text\n    x y");
    QTest::newRow("code span") << QStringLiteral("Use `a <|b> c` and <|t|>.")
                               << QStringLiteral("Use `a <|b> c` and .");
    // A run of two backticks is closed only by another run of two, so the single one inside is
    // content and the span reaches past the token.
    QTest::newRow("code span of two backticks")
        << QStringLiteral("Use ``a ` <|b> c`` here <|t|>") << QStringLiteral("Use ``a ` <|b> c`` here ");
    QTest::newRow("code span over two lines")
        << QStringLiteral("A `x\n<|b> y` <|t|>z") << QStringLiteral("A `x\n<|b> y` z");
    // The empty line ends the paragraph, and with it the chance that the backtick finds a partner.
    // This holds while streaming too.
    QTest::newRow("backtick left open in an ended paragraph is text")
        << QStringLiteral("a ` b <|t|>\n\nnext") << QStringLiteral("a ` b \n\nnext");
    QTest::newRow("escaped backticks open no span")
        << QStringLiteral("\\` <|t|> \\`") << QStringLiteral("\\`  \\`");
    QTest::newRow("unclosed fence while streaming")
        << QStringLiteral("<|im_start|>Here:\n```\nA <|-- B") << QStringLiteral("Here:\n```\nA <|-- B");
    // Only blanks may follow a closing fence. "``` `" therefore closes nothing, and the token on
    // the last line is still in code.
    QTest::newRow("a backtick after a closing fence keeps the fence open")
        << QStringLiteral("```\nx <|a|>\n``` `\n<|t|> y") << QStringLiteral("```\nx <|a|>\n``` `\n<|t|> y");
    QTest::newRow("prose around code") << QStringLiteral("<|a|>x `<|b>` y\n```\n<|c>\n```\nz <|d|>")
                                       << QStringLiteral("x `<|b>` y\n```\n<|c>\n```\nz ");
}

void TstMarkdownPreparation::leakedTokensLeaveCode() {
    QFETCH(QString, input);
    QFETCH(QString, output);
    QCOMPARE(stripLeakedPipeTokens(input), output);
    // The flag selects the streaming reading. None of these rows ends inside an open code span,
    // where the two readings may differ, so one expected output serves for both.
    QCOMPARE(stripLeakedPipeTokens(input, true), output);
    checkGrowing(input, false, output);
    checkGrowing(input, true, output);
}

// Code is what the markdown parser reads as code, in whatever containers it stands: a fence
// or an indented block that starts on a list item's first line behind a quote marker or a
// second list marker keeps its tokens, and the text gains no line. Backtick runs the parser
// does not pair open no code span.
void TstMarkdownPreparation::leakedTokensGoWhereTheParserReadsProse_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("finished");  // the text read as it came
    QTest::addColumn<QString>("streaming"); // while it streams, balancing closes what is open
    // Whether text is code depends on the columns its containers take up. In "- >     <|a|> code"
    // five spaces follow the quote marker: one belongs to the marker and the other four make an
    // indented block.
    const QList<std::pair<const char*, QString>> containers = {
        {"fence in a quote", QStringLiteral("> ```\n> <|a|>\n> ```")},
        {"fence in a list item", QStringLiteral("- ```\n  <|a|>\n  ```")},
        {"fence in an ordered item", QStringLiteral("1. ```\n   <|a|>\n   ```")},
        {"fence in a quote in a list item", QStringLiteral("- > ```\n  > <|a|>\n  > ```")},
        {"fence in a quote in an ordered item", QStringLiteral("1. > ```\n   > <|a|>\n   > ```")},
        {"fence in a list item in a list item", QStringLiteral("- - ```\n    <|a|>\n    ```")},
        {"fence in a list item in a quote", QStringLiteral("> - ```\n>   <|a|>\n>   ```")},
        {"tilde fence in a quote in a quote", QStringLiteral("> > ~~~\n> > <|a|>\n> > ~~~")},
        {"indented in a quote", QStringLiteral(">     <|a|> code")},
        {"indented in a list item", QStringLiteral("-     <|a|> code")},
        {"indented in an ordered item", QStringLiteral("1.     <|a|> code")},
        {"indented in a quote in a list item", QStringLiteral("- >     <|a|> code")},
        {"indented in a quote in an ordered item", QStringLiteral("1. >     <|a|> code")},
        {"indented in a list item in a list item", QStringLiteral("- -     <|a|> code")},
        {"indented by a tab in a quote in a list item", QStringLiteral("- >\t\t<|a|> code")},
        {"class diagram in a quote in a list item",
         QStringLiteral("- > ```mermaid\n  > classDiagram\n  > A <|--|> B\n  > ```")},
        {"fence with CR LF in a quote in a list item", QStringLiteral("- > ```\r\n  > <|a|>\r\n  > ```\r\n")},
    };
    // Each block is set between two prose paragraphs with a leaked token at either end, and only
    // those two may go. A fence wrongly read as still open would swallow "Done.<|im_end|>" and
    // keep its token, so the row also checks where the block ends.
    for (const auto& [name, code] : containers) {
        const QString expected = QStringLiteral("Here:\n\n") + code + QStringLiteral("\n\nDone.");
        QTest::newRow(name) << QStringLiteral("<|im_start|>Here:\n\n") + code +
                                   QStringLiteral("\n\nDone.<|im_end|>")
                            << expected << expected;
    }
    // Backtick runs the parser does not pair, also where a line scanner would.
    QTest::newRow("code span still open") << QStringLiteral("Type <|t|>`a <|b> c")
                                          << QStringLiteral("Type `a  c") << QStringLiteral("Type `a <|b> c");
    // After an open run of two backticks the rest counts as prose in both readings, unlike the
    // lone backtick in the next row.
    QTest::newRow("unmatched run in the last paragraph")
        << QStringLiteral("Type `` then <|im_end|>") << QStringLiteral("Type `` then ")
        << QStringLiteral("Type `` then ");
    // While the text streams, balancing will add the missing backtick, which puts "then
    // <|im_end|>" in a code span, so the token is kept. In the finished text the backtick is a
    // plain character and the token goes.
    QTest::newRow("lone backtick in the last paragraph")
        << QStringLiteral("Press ` then <|im_end|>") << QStringLiteral("Press ` then ")
        << QStringLiteral("Press ` then <|im_end|>");
    // The backticks of the closed fence must not count towards the run after it: this row and the
    // next expect what they would without the fence.
    QTest::newRow("unmatched run after a fence")
        << QStringLiteral("```\nls\n```\n`` <|im_end|>") << QStringLiteral("```\nls\n```\n`` ")
        << QStringLiteral("```\nls\n```\n`` ");
    QTest::newRow("lone backtick after a fence")
        << QStringLiteral("```\nls\n```\n` <|im_end|>") << QStringLiteral("```\nls\n```\n` ")
        << QStringLiteral("```\nls\n```\n` <|im_end|>");
    // The ">" starts a quote and ends the paragraph, so the two backticks stand in different
    // blocks and cannot pair. The token between them is prose, though a scan for matching
    // backticks would call it code.
    QTest::newRow("span paired across a quote start")
        << QStringLiteral("a `x <|t|>\n> y` b") << QStringLiteral("a `x \n> y` b")
        << QStringLiteral("a `x \n> y` b");
    QTest::newRow("span paired across a list item start")
        << QStringLiteral("a `x <|t|>\n- y` b") << QStringLiteral("a `x \n- y` b")
        << QStringLiteral("a `x \n- y` b");
    // Cells are split at their pipes before code spans are looked for, so each of the two
    // backticks is alone in its cell.
    QTest::newRow("span paired across table cells")
        << QStringLiteral("| a | b |\n|---|---|\n| `x | y <|t|> z` |")
        << QStringLiteral("| a | b |\n|---|---|\n| `x | y  z` |")
        << QStringLiteral("| a | b |\n|---|---|\n| `x | y  z` |");
    // The first backtick belongs to the link target, which leaves "`b`" as a span of its own.
    // Paired with the next backtick instead, it would put the token in code and keep it.
    QTest::newRow("backtick in a link target")
        << QStringLiteral("[a](https://x.test/`) <|t|> `b`") << QStringLiteral("[a](https://x.test/`)  `b`")
        << QStringLiteral("[a](https://x.test/`)  `b`");
    QTest::newRow("backtick in an HTML attribute") << QStringLiteral("<span title=\"`\">a <|t|> `b`</span>")
                                                   << QStringLiteral("<span title=\"`\">a  `b`</span>")
                                                   << QStringLiteral("<span title=\"`\">a  `b`</span>");
    // Code spans the parser pairs keep their tokens.
    QTest::newRow("span going on lazily in a quote")
        << QStringLiteral("> a `x\nb <|t|>` c") << QStringLiteral("> a `x\nb <|t|>` c")
        << QStringLiteral("> a `x\nb <|t|>` c");
    // The "> " on the second line is a container marker and not part of the span, which runs on
    // across it. The token inside stays and the one after the closing backtick goes.
    QTest::newRow("span over a quoted line break")
        << QStringLiteral("> a `x\n> <|t|> y` <|u|>c") << QStringLiteral("> a `x\n> <|t|> y` c")
        << QStringLiteral("> a `x\n> <|t|> y` c");
    // A table cell's pipes are escaped, also in a code span.
    QTest::newRow("span in a table cell")
        << QStringLiteral("| a | b |\n|---|---|\n| x <\\|u\\|> | `<\\|v\\|>` |")
        << QStringLiteral("| a | b |\n|---|---|\n| x  | `<\\|v\\|>` |")
        << QStringLiteral("| a | b |\n|---|---|\n| x  | `<\\|v\\|>` |");
    // A tab is one character but can fill several columns. Taking columns for text positions would
    // shift the span and strip the wrong piece.
    QTest::newRow("span after a tab in a heading")
        << QStringLiteral("##\t<|t|>`a <|b|>`\tx") << QStringLiteral("##\t`a <|b|>`\tx")
        << QStringLiteral("##\t`a <|b|>`\tx");
}

void TstMarkdownPreparation::leakedTokensGoWhereTheParserReadsProse() {
    QFETCH(QString, input);
    QFETCH(QString, finished);
    QFETCH(QString, streaming);
    QCOMPARE(stripLeakedPipeTokens(input), finished);
    QCOMPARE(stripLeakedPipeTokens(input, true), streaming);
    checkGrowing(input, false, finished);
    checkGrowing(input, true, streaming);
    // The whole preparation adds no line: balancing closes no fence that the parser closed.
    const QString closers = normalizeMarkdown(streaming).mid(streaming.size());
    // `prepare` has to match the streaming reading, not the finished one. No row contains a file
    // link, so the target has no influence here.
    QCOMPARE(MarkdownPrep::prepare(input, local9090()).markdown, normalizeMarkdown(streaming));
    // `closers` is what normalizeMarkdown appended. An open span needs only a backtick on the same
    // line, as in "Type `a <|b> c", whereas a closing fence would bring a line break with it.
    QVERIFY2(!closers.contains(QLatin1Char('\n')), qPrintable(closers));
}

// Texts made of pieces that nest containers, open and close fences and code spans, and leak
// tokens (also ones that run over lines), read as they grow: what is read for good never
// changes, and the streamed markdown is the one-shot one, open and finished.
void TstMarkdownPreparation::leakedTokensReadTheSameAsTheyGrow() {
    // Besides whole constructs there are halves, such as "<|x" and "|>", so that joining them at
    // random also yields tokens that span other pieces. Adding, removing or reordering entries
    // changes the text that each seed produces.
    const QStringList pieces = {"> ",
                                "- ",
                                "1. ",
                                "  ",
                                "    ",
                                "\t",
                                "```",
                                "~~~",
                                "`",
                                "``",
                                "<|t|>",
                                "<|--|>",
                                "a",
                                "b c",
                                "\n",
                                "\n\n",
                                "|",
                                "---",
                                "\r\n",
                                "\r",
                                "# ",
                                "*",
                                "<span title=\"`\">",
                                "[a](x`)",
                                "\\`",
                                "\n> ",
                                "\n- ",
                                "<|x",
                                "|>",
                                "| a | b |\n|---|---|\n",
                                "- > ```mermaid\n  > A <|--|> B\n  > ```\n",
                                "<|im_end|>",
                                "words ",
                                "- - ```\n    <|a|>\n    ```\n",
                                "1. >     <|a|> code\n"};
    for (quint32 seed = 1; seed <= 60; ++seed) {
        // The C++ standard fixes the output of mt19937 for a given seed, so a seed gives the same
        // text on every platform. The plain remainder keeps it so, as the results of the standard
        // distributions depend on the library.
        std::mt19937 random(seed);
        QString text;
        for (int k = 0; k < 30; ++k)
            text += pieces[qsizetype(random() % quint32(pieces.size()))];
        // No expected text is written down for random input. The single reading is the yardstick,
        // so this test proves that the ways of reading agree, not that the result is right.
        const QString finished = stripLeakedPipeTokens(text);
        const QString streaming = stripLeakedPipeTokens(text, true);
        checkGrowing(text, false, finished);
        checkGrowing(text, true, streaming);
        MarkdownStream streamed;
        for (qsizetype at = 0; at < text.size();) {
            // Steps of one to seven characters can cut a token, a fence or a CR LF pair in two.
            // The limit makes the last step end exactly at the end of the text, which also ends
            // the loop.
            at = qMin(text.size(), at + qsizetype(random() % 7 + 1));
            // The stream is handed the whole text so far, not just the new characters.
            streamed.setText(text.left(at));
        }
        MarkdownStream once;
        once.setText(text);
        QCOMPARE(streamed.markdown(), once.markdown());
        // Both are compared again once closed, since an open backtick is read differently in a
        // finished text.
        streamed.setOpen(false);
        once.setOpen(false);
        QCOMPARE(streamed.markdown(), once.markdown());
        // A failed check inside checkGrowing returns from that helper only, so the loop has to ask
        // for it. The seed and text printed here are what is needed to repeat the case.
        if (QTest::currentTestFailed()) {
            qInfo() << "seed" << seed << text;
            return;
        }
    }
}

// A "<" still waiting for its ">" starts no token in code: a block of code is read for good
// above the line that holds it, in whatever containers it stands, so a streaming reply settles
// a long block as it comes. In prose the token may yet take lines away: its paragraph is not.
void TstMarkdownPreparation::openAngleInCodeLeavesTheLinesAboveSettled_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("settledAt"); // what the settled text ends before
    // The line "if (a < b)" starts at position 14 of 28, and the text has to be settled exactly up
    // to there: the fence and "a" are final, the rest is not.
    QTest::newRow("fence") << QStringLiteral("<|t|>x\n\n```\na\nif (a < b)\nc\nd")
                           << QStringLiteral("if (a < b)");
    // (A quote marker is a ">" after it: no "<" is open above it.)
    QTest::newRow("fence in a list item in a list item")
        << QStringLiteral("<|t|>x\n\n1. - ```\n     a\n     if (a < b)\n     c\n     d")
        << QStringLiteral("     if (a < b)");
    // The expected text includes the four leading spaces because settled text ends at the start of
    // a line, before its indentation.
    QTest::newRow("indented block") << QStringLiteral("<|t|>x\n\n    a\n    if (a < b)\n    c\n    d")
                                    << QStringLiteral("    if (a < b)");
    // Here the limit is position 8, the start of the paragraph, and not 10, where the line with
    // the "<" starts.
    QTest::newRow("paragraph") << QStringLiteral("<|t|>x\n\na\nif (a < b)\nc") << QStringLiteral("a\nif");
}

void TstMarkdownPreparation::openAngleInCodeLeavesTheLinesAboveSettled() {
    QFETCH(QString, text);
    QFETCH(QString, settledAt);
    for (const bool streaming : {true, false}) {
        MarkdownCodeMap code;
        code.read(text, streaming);
        // indexOf gives the first match, so `settledAt` must not occur earlier in the text. If it
        // were absent, the result of -1 could not equal a settled length.
        QCOMPARE(code.settled(), text.indexOf(settledAt));
    }
}

void TstMarkdownPreparation::extOfUrl_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("ext");
    // The extension comes back in lower case and without its dot, cut before the query and the
    // fragment.
    QTest::newRow("query and fragment") << QStringLiteral("https://a/b/c.JPG?x=1#y") << QStringLiteral("jpg");
    QTest::newRow("dot in host only") << QStringLiteral("https://a.com/path") << QString();
    // The fragment has to be cut off before looking for a dot, or this would give "png". QString()
    // equals any empty string in a comparison, so these rows do not tell null from empty.
    QTest::newRow("fragment with dot") << QStringLiteral("https://a/b#c.png") << QString();
}

void TstMarkdownPreparation::extOfUrl() {
    QFETCH(QString, url);
    QFETCH(QString, ext);
    QCOMPARE(MarkdownPrep::extOfUrl(url), ext);
}

void TstMarkdownPreparation::sandbox_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("files"); // url|name|ext|image
    QTest::newRow("bare path becomes a file card")
        << QStringLiteral("See /files/out/report.pdf")
        << QStringLiteral("See http://localhost:9090/files/out/report.pdf")
        << QStringList{QStringLiteral("http://localhost:9090/files/out/report.pdf|report.pdf|pdf|0")};
    // Both path prefixes lead to the same files root. An image is shown in the text itself and so
    // yields no file card.
    QTest::newRow("relative sandbox image")
        << QStringLiteral("![chart](/kestrova-files/chart.png)")
        << QStringLiteral("![chart](http://localhost:9090/files/chart.png)") << QStringList{};
    // The path has to end before the asterisks; taken into the address, they would break both the
    // link and the emphasis.
    QTest::newRow("path glued to emphasis keeps the emphasis")
        << QStringLiteral("**/files/a.csv**.") << QStringLiteral("**http://localhost:9090/files/a.csv**.")
        << QStringList{QStringLiteral("http://localhost:9090/files/a.csv|a.csv|csv|0")};
    // Both mentions are rewritten in the text, but the list of files holds an address once.
    QTest::newRow("same file twice, one card")
        << QStringLiteral("/files/x.zip and /files/x.zip")
        << QStringLiteral("http://localhost:9090/files/x.zip and http://localhost:9090/files/x.zip")
        << QStringList{QStringLiteral("http://localhost:9090/files/x.zip|x.zip|zip|0")};
    QTest::newRow("link to sandbox svg becomes an image")
        << QStringLiteral("[plot](http://localhost:9090/files/plot.svg)")
        << QStringLiteral("![plot](http://localhost:9090/files/plot.svg)") << QStringList{};
    // The space becomes %20 and must not be encoded again to %2520. A file given as a markdown
    // link gets no card, unlike the bare paths above.
    QTest::newRow("space in name is encoded once")
        << QStringLiteral("[r](/files/my report.txt)")
        << QStringLiteral("[r](http://localhost:9090/files/my%20report.txt)") << QStringList{};
}

void TstMarkdownPreparation::sandbox() {
    QFETCH(QString, input);
    QFETCH(QString, output);
    QFETCH(QStringList, files);
    QList<SandboxArtifact> found;
    // This call also fills `found`, so it has to come before the loop below.
    QCOMPARE(extractSandboxArtifacts(input, local9090(), &found), output);
    QStringList got;
    for (const SandboxArtifact& a : found)
        got << QStringLiteral("%1|%2|%3|%4").arg(a.url, a.name, a.ext).arg(a.isImage ? 1 : 0);
    QCOMPARE(got, files);
}

// A link's dot segments are resolved below the files root, so a reply cannot point a request
// that carries the user's token at another route of the backend or the bridge.
void TstMarkdownPreparation::sandboxLinksStayBelowTheFilesRoot_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("below"); // what follows the files root in both modes
    // Nothing lies above the files root, so both ".." segments are dropped without effect and the
    // rest is appended to the root.
    QTest::newRow("climbing out") << QStringLiteral("/files/../../api/v1/auth/token")
                                  << QStringLiteral("api/v1/auth/token");
    // Here ".." has a segment to remove: "out" goes and secret.txt remains.
    QTest::newRow("climbing inside") << QStringLiteral("/files/out/../secret.txt")
                                     << QStringLiteral("secret.txt");
    QTest::newRow("dot") << QStringLiteral("/files/./a.txt") << QStringLiteral("a.txt");
    // A server may decode %2e to a dot, so encoded segments have to be resolved like plain ones,
    // in either letter case.
    QTest::newRow("encoded dots") << QStringLiteral("/files/%2e%2e/%2E%2E/x.txt") << QStringLiteral("x.txt");
    // The first ".." removes "a" and the second finds nothing left to remove.
    QTest::newRow("other root") << QStringLiteral("/kestrova-files/a/../../b.png") << QStringLiteral("b.png");
    QTest::newRow("full url") << QStringLiteral("http://localhost:9090/files/../x.csv")
                              << QStringLiteral("x.csv");
    // Only the path is resolved; what follows the question mark is kept as it is.
    QTest::newRow("dots in the query stay")
        << QStringLiteral("/files/a.png?v=../1") << QStringLiteral("a.png?v=../1");
    // A segment counts only if it consists of nothing but one or two dots.
    QTest::newRow("dots inside a name stay")
        << QStringLiteral("/files/v1..2/a..b.txt") << QStringLiteral("v1..2/a..b.txt");
}

void TstMarkdownPreparation::sandboxLinksStayBelowTheFilesRoot() {
    QFETCH(QString, path);
    QFETCH(QString, below);
    SandboxTarget cloud = local9090();
    cloud.local = false;
    QCOMPARE(sandboxHttpUrl(path, local9090()), QStringLiteral("http://localhost:9090/files/") + below);
    // The cloud root is itself four segments deep, so climbing has to stop at the files root and
    // not at the host: one ".." let through would already reach /api/v1/chat/.
    QCOMPARE(sandboxHttpUrl(path, cloud),
             QStringLiteral("https://api.example.test/api/v1/chat/files/") + below);
}

void TstMarkdownPreparation::sandboxCloudMode() {
    SandboxTarget cloud = local9090();
    cloud.local = false;
    QList<SandboxArtifact> found;
    QCOMPARE(extractSandboxArtifacts(QStringLiteral("/files/out/report.pdf"), cloud, &found),
             QStringLiteral("https://api.example.test/api/v1/chat/files/out/report.pdf"));
    // The same path yields a card with the local target; in cloud mode the address is rewritten
    // but no file is reported.
    QVERIFY(found.isEmpty());
}

void TstMarkdownPreparation::sources() {
    const QString text = QStringLiteral("Body cites 【Source 2】 and 【Source 9】.\n\nSources:\n"
                                        "1. [First](https://one.test/a)\n2. https://two.test/b\n");
    const Sources s = extractSourcesFromText(text);
    // The heading, the list and the empty line before them are cut off, while the citations in the
    // body stay for injectCitationLinks.
    QCOMPARE(s.text, QStringLiteral("Body cites 【Source 2】 and 【Source 9】."));
    QCOMPARE(s.urls.value(1), QStringLiteral("https://one.test/a"));
    // An entry may be a markdown link or a bare address. The map is keyed by the number written in
    // the list, which is what the citations refer to.
    QCOMPARE(s.urls.value(2), QStringLiteral("https://two.test/b"));
    // Source 9 is not in the list, so it is shortened to its number and gets no link.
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
    // The empty lines left around the removed images shrink to one, so "Top" and "End" remain
    // separate paragraphs.
    QTest::newRow("two lines move to the gallery")
        << QStringLiteral("Top\n![a](https://x/a.png)\n\n\n![b](https://x/b.png)\nEnd")
        << QStringLiteral("Top\n\nEnd") << 2;
    QTest::newRow("one line stays") << QStringLiteral("Top\n![a](https://x/a.png)")
                                    << QStringLiteral("Top\n![a](https://x/a.png)") << 0;
    // Two lines are enough to form a gallery even if they show the same address. Duplicates are
    // dropped only afterwards, which leaves one image and an empty text.
    QTest::newRow("same url twice, one image")
        << QStringLiteral("![a](https://x/a.png)\n![a again](https://x/a.png)") << QString() << 1;
}

void TstMarkdownPreparation::gallery() {
    QFETCH(QString, input);
    QFETCH(QString, output);
    QFETCH(int, images);
    QList<ImageRef> refs;
    QCOMPARE(extractStandaloneImages(input, &refs), output);
    // size() returns qsizetype, and QCOMPARE wants both sides of the same type.
    QCOMPARE(int(refs.size()), images);
}

void TstMarkdownPreparation::balancing_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");
    // A closing fence has to stand on its own line, so a line break is added before it.
    QTest::newRow("open fence") << QStringLiteral("```py\nx = 1") << QStringLiteral("```py\nx = 1\n```");
    QTest::newRow("single strong") << QStringLiteral("a **b") << QStringLiteral("a **b**");
    QTest::newRow("single backtick") << QStringLiteral("a `b") << QStringLiteral("a `b`");
    // Asterisks in code are no emphasis. Counted as an opening marker, these would get a closing
    // "**" at the end of the text.
    QTest::newRow("kwargs in a code span")
        << QStringLiteral("call `f(**kwargs)` now") << QStringLiteral("call `f(**kwargs)` now");
    QTest::newRow("kwargs in a fence")
        << QStringLiteral("```py\nf(**kw)\n```\ndone") << QStringLiteral("```py\nf(**kw)\n```\ndone");
    QTest::newRow("rules are no markers")
        << QStringLiteral("***\n---\n___") << QStringLiteral("***\n---\n___");
    // Emphasis cannot cross an empty line, so a "**" added at the end would not close the earlier
    // one and would only show up as text. Only the last paragraph is balanced.
    QTest::newRow("bold left open in an earlier paragraph")
        << QStringLiteral("a **b\n\nc `d") << QStringLiteral("a **b\n\nc `d`");
    QTest::newRow("open fence gets only its fence")
        << QStringLiteral("**bold\n```\ncode") << QStringLiteral("**bold\n```\ncode\n```");
    // A fence behind a list marker and a quote marker, or two list markers, on one line.
    QTest::newRow("closed fence in a quote in a list item")
        << QStringLiteral("- > ```\n  > `x\n  > ```") << QStringLiteral("- > ```\n  > `x\n  > ```");
    // The added fence must stand in the same containers as the open one. The list marker is
    // replaced by two spaces, since a second "- " would start a new item, while the quote marker
    // is repeated.
    QTest::newRow("open fence in a quote in a list item")
        << QStringLiteral("- > ```\n  > x") << QStringLiteral("- > ```\n  > x\n  > ```");
    // The closing line is indented by five spaces, three for "1. " and two for "- ", and uses
    // tildes because backticks cannot close a tilde fence.
    QTest::newRow("open fence in a list item in a list item")
        << QStringLiteral("1. - ~~~\n     x") << QStringLiteral("1. - ~~~\n     x\n     ~~~");
}

void TstMarkdownPreparation::balancing() {
    QFETCH(QString, input);
    QFETCH(QString, output);
    QCOMPARE(normalizeMarkdown(input), output);
}

KS_TEST_MAIN(TstMarkdownPreparation)
} // namespace KS_TEST_UNIT

#include "tst_markdown_preparation.moc"
