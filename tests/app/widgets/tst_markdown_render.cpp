#include "markdown/markdown_elements.h"
#include "markdown/markdown_preparation.h"
#include "markdown/markdown_stream.h"
#include "shared/external_url.h"
#include "transcript/llm_response_widget.h"
#include "widgets/code_block_view.h"
#include "widgets/copy_icon_button.h"
#include "widgets/markdown_body.h"
#include "widgets/markdown_text_view.h"
#include "widgets/reply_diagrams.h"
#include "widgets/reply_links.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextTable>
#include <QTimer>
#include <QVBoxLayout>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {

QStringList outlineOf(const QString& markdown, const MdRenderOptions& options = {}) {
    QStringList out;
    for (const MdElement& e : renderMarkdown(markdown, options)) {
        out << e.outline;
        for (const MdElement& c : e.children)
            out << c.outline;
    }
    return out;
}

QString longOpenParagraph() {
    return (QStringLiteral("Words with *emphasis that starts here and ") +
            QStringLiteral("runs on over many words ").repeated(40) +
            QStringLiteral("until it ends* then `a code span that ") +
            QStringLiteral("keeps going ").repeated(30) +
            QStringLiteral(
                "and closes` with [a link](https://a.test/x \"a title with spaces\") and 2*3 is six "
                "while 4*5 is twenty, a < b, <span class=\"x\">html</span>, snake_case_name, "
                "~~struck words~~, [1] and **bold** :tada: too. "))
        .repeated(3);
}

// Replies fed token by token: prose, lists, a table, fences, emoji codes, a source list.
QStringList corpus() {
    return {
        QStringLiteral(
            "# Title\n\nSome **bold** and `code` :tada: text.\n\n- one\n- two\n\n1. first\n\n2. second\n"),
        QStringLiteral("| a | b | c |\n|---|---|---|\n| 1 | 2 | 3 |\n| 4 | 5 | 6 |\n\nAfter the table."),
        QStringLiteral(
            "Code:\n\n```python\ndef f(**kw):\n    return kw\n\n\nprint(f())\n```\n\nAnd `inline` end.\n\n"
            "```js\nconst x = 1;\n```"),
        QStringLiteral(
            "- [x] done\n- [ ] open\n\n> quoted *text*\n> more\n\nCites 【Source 1】.\n\nSources:\n\n"
            "1. https://a.test/x\n\n2. [B](https://b.test/y)\n"),
        QStringLiteral(
            "Images:\n\n![a](https://x.test/a.png)\n\n![b](https://x.test/b.png)\n\nThe end :rocket:"),
        QStringLiteral(
            "    indented code\n\nText\n   - nested under three spaces\n\n~~~\ntilde fence\n\n~~~\ndone"),
        // A reply streamed without its line breaks: one long line of sentences.
        QStringLiteral("Sentence with **bold. still bold** and `a. b` text. - not a list. ").repeated(60),
        // One long line with no sentence end at all, with emphasis, code spans and links.
        QStringLiteral("word **strong words** and `a code span` then [a link](https://a.test/x) - 1 ")
            .repeated(90),
        // Markdown that completes at the end of plain prose: bold, a code span, a link, an emoji
        // code and a web address, each split across tokens.
        QStringLiteral(
            "Plain words then **bold words** and `code` and [a link](https://a.test/x) and :smile: "
            "and www.example.test and more.\n\nThe next piece, 12\n\n12. a list after all"),
        // A soft cut in a long line, then a heading.
        QStringLiteral("A plain sentence that runs on. ").repeated(70) +
            QStringLiteral("\n## Heading after\n\nEnd"),
        // One paragraph of thousands of characters whose markdown closes far from where it
        // opened: emphasis and a code span over hundreds of words, a link title with spaces,
        // stars that pair across a sentence, tags and brackets.
        longOpenParagraph(),
        // A long code block that streams line by line, then prose after it.
        QStringLiteral("```python\n") + QStringLiteral("value = compute(1, 'text')  # note\n").repeated(40) +
            QStringLiteral("```\n\nDone."),
    };
}

// Splits text into tokens of 1 to 4 characters, so cuts fall inside fences, tables and
// emoji codes.
QStringList tokens(const QString& text) {
    QStringList out;
    int i = 0;
    int n = 1;
    while (i < text.size()) {
        out << text.mid(i, n);
        i += n;
        n = n % 4 + 1;
    }
    return out;
}

// A body shown at `width` and sized to its text, as the transcript shows a reply.
void place(MarkdownBody& body, int width) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    body.resize(width, body.heightForWidth(width));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

QImage picture(MarkdownBody& body, int width) {
    place(body, width);
    // A focused text view draws its cursor.
    if (QWidget* focused = QApplication::focusWidget())
        focused->clearFocus();
    return body.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// What a shown window has on screen: only what was repainted since it was drawn in full.
QImage onScreen(QWidget& window) {
    QCoreApplication::processEvents();
    return QGuiApplication::primaryScreen()
        ->grabWindow(window.winId(), 0, 0, window.width(), window.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

} // namespace

class TstMarkdownRender : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void structure_data();
    void structure();
    void wordsAroundAnImageKeepTheirText();
    void emojiAndGlossary();
    void streamedEqualsOneShot();
    void streamKeepsFinishedPieces();
    void leakedTokensLeaveCodeWhileStreaming_data();
    void leakedTokensLeaveCodeWhileStreaming();
    void wholeTextConstructs_data();
    void wholeTextConstructs();
    void streamingCodeBlockGrows();
    void streamedViewLooksRendered_data();
    void streamedViewLooksRendered();
    void streamingViewSettles();
    void textViewLaysOutOnce_data();
    void textViewLaysOutOnce();
    void plainProseIsAppended();
    void linkTargets_data();
    void linkTargets();
    void refusedSchemeNeverOpens();
    void codeBlockCopies();
    void diagramSeam();
    void replyViewRendersProse();
    void tableHeaderWeight();
    void deepNestingShowsFlat_data();
    void deepNestingShowsFlat();
    void longRunsBreakAndCut_data();
    void longRunsBreakAndCut();
    void wideTableKeepsItsFirstColumns();
};

void TstMarkdownRender::structure_data() {
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<QStringList>("outline");
    QTest::newRow("headings") << QStringLiteral("# One\n## Two\n###### Six")
                              << QStringList{"h1:One", "h2:Two", "h6:Six"};
    QTest::newRow("inline code stays in the text")
        << QStringLiteral("Use `x` here") << QStringList{"p", "inline-code"};
    QTest::newRow("tagged one-liner is a block")
        << QStringLiteral("```bash\nls\n```") << QStringList{"code:bash"};
    QTest::newRow("untagged one-liner is a chip")
        << QStringLiteral("```\nls -la\n```") << QStringList{"chip"};
    QTest::newRow("untagged 81 characters is a block")
        << QStringLiteral("```\n") + QString(81, QLatin1Char('x')) + QStringLiteral("\n```")
        << QStringList{"code:code"};
    QTest::newRow("mermaid in any case")
        << QStringLiteral("```MerMaid\ngraph TD\n```") << QStringList{"code:MerMaid"};
    QTest::newRow("task list") << QStringLiteral("- [x] a\n- [ ] b") << QStringList{"task:x", "task: "};
    QTest::newRow("table columns") << QStringLiteral("| a | b | c |\n|---|---|---|\n| 1 | 2 | 3 |")
                                   << QStringList{"table:3"};
    QTest::newRow("ordered list keeps its start") << QStringLiteral("3. c\n4. d") << QStringList{"ol", "ol"};
    QTest::newRow("quote") << QStringLiteral("> said") << QStringList{"quote", "p"};
    QTest::newRow("standalone image")
        << QStringLiteral("![a](https://x.test/a.png)") << QStringList{"image:https://x.test/a.png"};
    QTest::newRow("rule") << QStringLiteral("a\n\n---\n\nb") << QStringList{"p", "hr", "p"};
    // An image inside a sentence is an image view between the words around it.
    QTest::newRow("images inside a sentence")
        << QStringLiteral("See ![cat](https://x.test/cat.png) and ![dog](https://x.test/dog.png).")
        << QStringList{"p", "image:https://x.test/cat.png", "p", "image:https://x.test/dog.png", "p"};
    QTest::newRow("image opening a sentence") << QStringLiteral("![cat](https://x.test/cat.png) sits here")
                                              << QStringList{"image:https://x.test/cat.png", "p"};
    QTest::newRow("image inside a list item") << QStringLiteral("- see ![a](https://x.test/a.png)")
                                              << QStringList{"ul", "image:https://x.test/a.png"};
    QTest::newRow("linked image stays in the text")
        << QStringLiteral("Badge [![b](https://x.test/b.png)](https://x.test) here") << QStringList{"p"};
}

void TstMarkdownRender::structure() {
    QFETCH(QString, markdown);
    QFETCH(QStringList, outline);
    QCOMPARE(outlineOf(markdown), outline);
}

void TstMarkdownRender::wordsAroundAnImageKeepTheirText() {
    const QList<MdElement> out =
        renderMarkdown(QStringLiteral("See the\n![cat](https://x.test/cat.png)\nup there."), {});
    QCOMPARE(out.size(), 3);
    QCOMPARE(out[0].doc->toPlainText().trimmed(), QStringLiteral("See the"));
    QCOMPARE(out[1].kind, MdElement::Kind::Image);
    QCOMPARE(out[2].doc->toPlainText(), QStringLiteral("up there."));
}

void TstMarkdownRender::emojiAndGlossary() {
    QCOMPARE(replaceEmojiShortCodes(QStringLiteral("Go :rocket: :not_an_emoji: :+1:")),
             QStringLiteral("Go 🚀 :not_an_emoji: 👍"));

    const auto glossary = Glossary::from(QMap<QString, QString>{
        {QStringLiteral("API (Application Programming Interface)"), QStringLiteral("A contract.")},
        {QStringLiteral("neural network"), QStringLiteral("Layers.")},
        {QStringLiteral("network"), QStringLiteral("Links.")},
        {QStringLiteral("ab"), QStringLiteral("Too short.")}});
    QVERIFY(glossary);
    QVERIFY(!glossary->terms.contains(QStringLiteral("ab")));
    MdRenderOptions options;
    options.glossary = &*glossary;
    const QList<MdElement> out =
        renderMarkdown(QStringLiteral("The api of a neural network and a network."), options);
    QCOMPARE(out.size(), 1);
    QStringList links;
    for (QTextBlock b = out[0].doc->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isAnchor())
                links << it.fragment().text() + QLatin1Char('>') + it.fragment().charFormat().anchorHref();
    QCOMPARE(links, (QStringList{"api>ksgloss:api", "neural network>ksgloss:neural%20network",
                                 "network>ksgloss:network"}));
    const auto entry = glossary->lookup(QStringLiteral("ksgloss:api"));
    QVERIFY(entry);
    QCOMPARE(entry->first, QStringLiteral("api"));
    QCOMPARE(entry->second, QStringLiteral("A contract."));
    QVERIFY(!glossary->lookup(QStringLiteral("ksgloss:unknown")));
}

void TstMarkdownRender::streamedEqualsOneShot() {
    for (const QString& reply : corpus()) {
        MarkdownBody streamed(false);
        QString so_far;
        for (const QString& t : tokens(reply)) {
            so_far += t;
            streamed.setText(so_far);
        }
        MarkdownBody oneShot(false);
        oneShot.setText(reply);
        QCOMPARE(streamed.outline(), oneShot.outline());
        QCOMPARE(streamed.plainText(), oneShot.plainText());
    }
}

void TstMarkdownRender::streamKeepsFinishedPieces() {
    // A long line is one paragraph, however it arrived.
    const QString sentences =
        QStringLiteral("Sentence with **bold. still bold** and `a. b` text. - not a list. ").repeated(60);
    MarkdownBody whole(false);
    whole.setText(sentences);
    QCOMPARE(whole.outline().count(QStringLiteral("p")), 1);
    QCOMPARE(whole.findChildren<MarkdownTextView*>().size(), 1);

    MarkdownBody body(false);
    body.setText(QStringLiteral("One.\n\nTwo"));
    const int built = body.piecesBuilt();
    const QList<MarkdownTextView*> views = body.findChildren<MarkdownTextView*>();
    QCOMPARE(views.size(), 2);
    body.setText(QStringLiteral("One.\n\nTwo and more"));
    QCOMPARE(body.piecesBuilt(), built + 1); // only the open piece again
    // ... and its text view stays, showing the longer text.
    QCOMPARE(body.findChildren<MarkdownTextView*>(), views);
    QCOMPARE(views.last()->toPlainText(), QStringLiteral("Two and more"));

    // While the text grows, only what the parser may still change is prepared again.
    MarkdownStream stream;
    QString soFar;
    for (const QString& t :
         tokens(QStringLiteral("First paragraph.\n\nSecond [link](https://a.test) line\n"))) {
        soFar += t;
        stream.setText(soFar);
    }
    QCOMPARE(stream.stableText(), soFar.size());
    // An open bracket keeps the text after it open: a rewrite may still take it.
    stream.setText(soFar + QStringLiteral("[not closed\nnext line\n"));
    QCOMPARE(stream.stableText(), soFar.size());
}

// A reply whose prose holds leaked special tokens keeps its code as written while it streams
// in, whatever the pieces it arrives in, and ends as the one-shot preparation of it.
void TstMarkdownRender::leakedTokensLeaveCodeWhileStreaming_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("code");
    QTest::newRow("class diagram")
        << QStringLiteral("<|im_start|>Here:\n\n```mermaid\nclassDiagram\n  Animal <|--|> Zebra\n"
                          "  Animal <|-- Duck\n```\n\nDone.<|im_end|>")
        << QStringLiteral("Animal <|--|> Zebra\n  Animal <|-- Duck");
    QTest::newRow("code spans and an indented block")
        << QStringLiteral("Compare `a <|b> c` with\n`x <|y> z`.\n\n    if (a <|b>) {}\n\nEnd <|eot|>")
        << QStringLiteral("    if (a <|b>) {}");
    QTest::newRow("fence still open")
        << QStringLiteral("Here <|t|>:\n```\nA <|-- B\nC <|-- D") << QStringLiteral("A <|-- B\nC <|-- D");
    QTest::newRow("code span over a line break")
        << QStringLiteral("Start `x\n<|b> y` end <|t|>\nmore") << QStringLiteral("`x\n<|b> y`");
    QTest::newRow("long line of code spans")
        << QStringLiteral("w `x y z q r s <|b> t u v` ").repeated(150) + QStringLiteral("<|t|>end")
        << QStringLiteral("`x y z q r s <|b> t u v`");
    QTest::newRow("long line of prose")
        << QStringLiteral("plain words <|t|> go on ").repeated(150) << QStringLiteral("plain words  go on");
    // Fences and indented blocks that start behind a list marker and a quote marker, or two
    // list markers, on one line.
    QTest::newRow("class diagram in a quote in a list item")
        << QStringLiteral("<|im_start|>Here:\n\n- > ```mermaid\n  > classDiagram\n  > A <|--|> B\n"
                          "  > ```\n\nDone.<|im_end|>")
        << QStringLiteral("  > A <|--|> B\n  > ```\n\nDone.");
    QTest::newRow("fence in a list item in a list item")
        << QStringLiteral("1. - ```\n     x <|a|> y\n     ```\n2. <|t|>next")
        << QStringLiteral("     x <|a|> y\n");
    QTest::newRow("indented block in a quote in a list item")
        << QStringLiteral("Text <|t|>\n\n- >     a <|b> c\n  >     d <|e|>\n\nEnd <|eot|>")
        << QStringLiteral("- >     a <|b> c\n  >     d <|e|>\n\nEnd ");
    QTest::newRow("a span the parser does not pair across a quote")
        << QStringLiteral("a `x <|t|>\n> y` b <|u|>") << QStringLiteral("a `x \n> y` b ");
}

void TstMarkdownRender::leakedTokensLeaveCodeWhileStreaming() {
    QFETCH(QString, reply);
    QFETCH(QString, code);
    MarkdownStream streamed;
    QString soFar;
    for (const QString& t : tokens(reply)) {
        soFar += t;
        streamed.setText(soFar);
    }
    QVERIFY2(streamed.markdown().contains(code), qPrintable(streamed.markdown()));
    MarkdownStream oneShot;
    oneShot.setText(reply);
    QCOMPARE(streamed.markdown(), oneShot.markdown());
    streamed.setOpen(false);
    oneShot.setOpen(false);
    QCOMPARE(streamed.markdown(), MarkdownPrep::stripLeakedPipeTokens(reply));
    QCOMPARE(oneShot.markdown(), streamed.markdown());
}

// A reference definition, a numbered list with blank lines between its items, a paragraph of
// several lines and a comment over a blank line render as the parser reads the whole text,
// also while they stream.
void TstMarkdownRender::wholeTextConstructs_data() {
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<QStringList>("outline");
    QTest::newRow("reference link") << QStringLiteral(
                                           "See [the docs][1] now.\n\nMore text.\n\n[1]: https://d.test/x")
                                    << QStringList{"p", "p"};
    QTest::newRow("loose numbered list")
        << QStringLiteral("1. First\n\n1. Second\n\n1. Third\n") << QStringList{"ol", "ol", "ol"};
    QTest::newRow("comment over a blank line")
        << QStringLiteral("<!-- a\n\nb -->\n\nText") << QStringList{"html", "p"};
    QTest::newRow("rule") << QStringLiteral("a\n\n---\n\nb") << QStringList{"p", "hr", "p"};
}

void TstMarkdownRender::wholeTextConstructs() {
    QFETCH(QString, markdown);
    QFETCH(QStringList, outline);
    MarkdownBody oneShot(false);
    oneShot.setText(markdown);
    QCOMPARE(oneShot.outline(), outline);
    MarkdownBody streamed(false);
    QString soFar;
    for (const QString& t : tokens(markdown)) {
        soFar += t;
        streamed.appendText(t);
    }
    QCOMPARE(streamed.structure(), oneShot.structure());
    QCOMPARE(streamed.plainText(), oneShot.plainText());
    if (markdown.contains(QLatin1String("[1]:")))
        QVERIFY(oneShot.structure().first().contains(QLatin1String("<a https://d.test/x>the docs</a>")));
    if (markdown.startsWith(QLatin1String("1. ")))
        QCOMPARE(oneShot.plainText().count(QStringLiteral("1.")), 1);
}

void TstMarkdownRender::streamingCodeBlockGrows() {
    MarkdownBody body(false);
    const QString code = QStringLiteral("x = 1\ny = 2\nprint(x + y)\n");
    const QString reply = QStringLiteral("Run:\n\n```python\n") + code + QStringLiteral("```\n");
    const qsizetype firstLine = reply.indexOf(QStringLiteral("y ="));
    body.setText(reply.left(firstLine));
    const QList<CodeBlockView*> blocks = body.findChildren<CodeBlockView*>();
    QCOMPARE(blocks.size(), 1);
    QVERIFY(!blocks.first()->isHighlighted());
    QString soFar = reply.left(firstLine);
    for (const QString& t : tokens(reply.mid(soFar.size()))) {
        soFar += t;
        body.setText(soFar);
    }
    // The same view took the whole code, its copy button too, and is highlighted once closed.
    QCOMPARE(body.findChildren<CodeBlockView*>(), blocks);
    CodeBlockView* block = blocks.first();
    QCOMPARE(block->code(), code);
    QCOMPARE(block->shownText(), code.chopped(1));
    block->findChild<CopyIconButton*>()->copy();
    QCOMPARE(QApplication::clipboard()->text(), code);
    QTRY_VERIFY_WITH_TIMEOUT(block->isHighlighted(), 20000);
}

void TstMarkdownRender::streamedViewLooksRendered_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("newWidth"); // the width after the first half, when it changes
    const QString sentences =
        QStringLiteral("A sentence with **bold words that run on across the end of a line** and `a code span "
                       "that wraps too`, then [a link over the wrap](https://a.test/x) and ~~struck text~~. ")
            .repeated(6);
    QTest::newRow("one long paragraph") << sentences << 420 << 0;
    QTest::newRow("narrow") << sentences << 160 << 0;
    QTest::newRow("heading, paragraph and wrapped list items")
        << QStringLiteral("## A heading that is long enough to wrap at this width\n\n") +
               sentences.left(400) + QStringLiteral("\n- ") + sentences.left(300) +
               QStringLiteral("\n- [x] ") + sentences.left(200)
        << 300 << 0;
    QTest::newRow("width changes while streaming") << sentences << 420 << 260;
    QTest::newRow("hard breaks, an empty heading and a rule")
        << QStringLiteral("First line  \nsecond line\\\nthird line\n\n#\n\n---\n\n") + sentences << 300 << 0;
    QTest::newRow("markdown completed after plain words")
        << QStringLiteral(
               "Plain words then **bold words** and `code` and [a link](https://a.test/x) then :smile: "
               "and www.example.test done, with more plain words to wrap. ")
               .repeated(4)
        << 300 << 0;
    QTest::newRow("markdown that closes far from where it opened") << longOpenParagraph() << 420 << 0;
    QTest::newRow("emoji and long words")
        << QStringLiteral(
               "Go :rocket: now https://example.test/a/very/long/path/without/spaces/to/wrap/anywhere "
               "and thisisaverylongwordthatcannotbreakatanyspaceatall ")
               .repeated(4)
        << 200 << 0;
}

// While prose streams its view is cut into lines; at every step it looks exactly like the text
// rendered in one go at the same width, and ends as that rendering.
void TstMarkdownRender::streamedViewLooksRendered() {
    QFETCH(QString, reply);
    QFETCH(int, width);
    QFETCH(int, newWidth);
    MarkdownBody streamed(false);
    streamed.show();
    QString soFar;
    int cut = 0;
    const QStringList parts = tokens(reply);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        soFar += parts[i];
        streamed.setText(soFar);
        place(streamed, width);
        if (newWidth > 0 && i == parts.size() / 2)
            width = newWidth;
        for (MarkdownTextView* view : streamed.findChildren<MarkdownTextView*>())
            if (view->isStreaming())
                cut = qMax(cut, view->document()->blockCount() - 1);
        QCoreApplication::processEvents(); // paints what changed
        if (i % 37 == 36 || i == parts.size() - 1) {
            MarkdownBody oneShot(false);
            oneShot.show();
            oneShot.setText(soFar);
            const QImage expected = picture(oneShot, width);
            QCOMPARE(picture(streamed, width), expected);
            QCOMPARE(onScreen(streamed), expected);
        }
    }
    // The streamed view really was cut into lines.
    QVERIFY(cut > 2);
    MarkdownBody oneShot(false);
    oneShot.setText(reply);
    QCOMPARE(streamed.outline(), oneShot.outline());
    QCOMPARE(streamed.plainText(), oneShot.plainText());
}

// Plain words that arrive at the end of the prose (after a space when the prose ends in closed
// markdown) are added to its last paragraph without rendering it again, and look as the
// rendering does; markdown that arrives is rendered.
void TstMarkdownRender::plainProseIsAppended() {
    MarkdownBody body(false);
    body.show();
    QString soFar = QStringLiteral("Start with **bold**");
    body.setText(soFar);
    place(body, 240);
    const int renders = body.renders();
    for (const QString& t : tokens(QStringLiteral(
             " text and then plain words keep coming, one after another; don't stop - more of them  "))) {
        soFar += t;
        body.setText(soFar);
        place(body, 240);
    }
    QCOMPARE(body.renders(), renders);
    MarkdownBody oneShot(false);
    oneShot.show();
    oneShot.setText(soFar);
    QCOMPARE(body.plainText(), oneShot.plainText());
    QCOMPARE(picture(body, 240), picture(oneShot, 240));

    // Text after a web address, or markdown, takes the rendering.
    for (const QString& more :
         {QStringLiteral("www.a.test"), QStringLiteral(" next"), QStringLiteral(" **b**")}) {
        soFar += more;
        body.setText(soFar);
        MarkdownBody expected(false);
        expected.setText(soFar);
        QCOMPARE(body.outline(), expected.outline());
        QCOMPARE(body.plainText(), expected.plainText());
        QCOMPARE(picture(body, 240), picture(expected, 240));
    }
    QVERIFY(body.renders() > renders);
}

// Pressing on streaming text (to select it), focusing it or another width shows the rendering
// itself: what is selected and copied has no cuts.
void TstMarkdownRender::streamingViewSettles() {
    MarkdownBody body(false);
    body.show();
    const QString text = QStringLiteral("Words that keep on coming in one long paragraph. ").repeated(12);
    QString soFar;
    for (const QString& t : tokens(text)) {
        soFar += t;
        body.setText(soFar);
        place(body, 300);
    }
    auto* view = body.findChild<MarkdownTextView*>();
    QVERIFY(view->isStreaming());
    QVERIFY(view->document()->blockCount() > 1);
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(!view->isStreaming());
    QCOMPARE(view->document()->blockCount(), 1);
    QCOMPARE(view->toPlainText(), text.trimmed());

    soFar += QStringLiteral("More words that keep on coming, to the end of a line and further.");
    body.setText(soFar);
    place(body, 300);
    QVERIFY(view->isStreaming());
    QVERIFY(view->document()->blockCount() > 1);
    body.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&body));
    view->setFocus(Qt::OtherFocusReason);
    QVERIFY(!view->isStreaming());
    QCOMPARE(view->toPlainText(), soFar);

    body.setText(soFar += QStringLiteral(" Still more words."));
    place(body, 300);
    QVERIFY(view->isStreaming());
    place(body, 240);
    QVERIFY(!view->isStreaming());
    QCOMPARE(view->document()->blockCount(), 1);
}

void TstMarkdownRender::textViewLaysOutOnce_data() {
    QTest::addColumn<int>("builtAt");
    QTest::addColumn<int>("placedAt");
    QTest::addColumn<bool>("laidOutAgain");
    QTest::newRow("placed at the width it was built at") << 300 << 300 << false;
    QTest::newRow("placed wider") << 300 << 420 << true;
    QTest::newRow("placed narrower") << 300 << 200 << true;
}

// A paragraph's view placed at the width it was built at shows the text as laid out then: its
// first resize does not lay the whole text out again (a jump into a long reply builds a screenful
// of them before it paints). Placed at another width, the text wraps anew.
void TstMarkdownRender::textViewLaysOutOnce() {
    QFETCH(int, builtAt);
    QFETCH(int, placedAt);
    QFETCH(bool, laidOutAgain);
    const QList<MdElement> out = renderMarkdown(
        QStringLiteral("Words that keep on coming in one long paragraph, with **bold** and `code`. ")
            .repeated(8),
        {});
    QCOMPARE(out.size(), 1);
    QWidget host;
    auto* column = new QVBoxLayout(&host);
    column->setContentsMargins(0, 0, 0, 0);
    host.resize(placedAt, 1000);
    auto* view = new MarkdownTextView(out[0].doc, builtAt, &host);
    column->addWidget(view);
    column->addStretch(1);
    QSignalSpy laidOut(view->document()->documentLayout(), &QAbstractTextDocumentLayout::update);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QCOMPARE(view->width(), placedAt);
    QCOMPARE(view->document()->textWidth(), qreal(view->viewport()->width()));
    QCOMPARE(!laidOut.isEmpty(), laidOutAgain);
    QCOMPARE(view->height(), int(std::ceil(view->document()->size().height())));
}

void TstMarkdownRender::linkTargets_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("opens");
    QTest::newRow("https") << QStringLiteral("https://a.test/x") << QStringLiteral("https://a.test/x")
                           << true;
    QTest::newRow("mailto") << QStringLiteral("mailto:a@b.test") << QStringLiteral("mailto:a@b.test") << true;
    QTest::newRow("sandbox path") << QStringLiteral("/files/a b.txt")
                                  << QStringLiteral("http://localhost:9090/files/a%20b.txt") << true;
    QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << QStringLiteral("file:///etc/passwd")
                          << false;
    QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)")
                                << QStringLiteral("javascript:alert(1)") << false;
    QTest::newRow("custom handler") << QStringLiteral("ms-settings:display")
                                    << QStringLiteral("ms-settings:display") << false;
    QTest::newRow("empty") << QString() << QString() << false;
}

void TstMarkdownRender::linkTargets() {
    QFETCH(QString, target);
    QFETCH(QString, url);
    QFETCH(bool, opens);
    const QUrl resolved = ReplyLinks::resolve(target, SandboxTarget{9090, true, {}});
    QCOMPARE(resolved.toString(QUrl::FullyEncoded), url);
    QCOMPARE(isOpenableExternally(resolved), opens);
}

class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened << url; }
};

void TstMarkdownRender::refusedSchemeNeverOpens() {
    UrlRecorder recorder;
    for (const char* scheme : {"https", "file", "javascript", "mailto"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &recorder, "open");
    QWidget host;
    ReplyLinks::activate(&host, QStringLiteral("file:///bin/sh"), nullptr);
    ReplyLinks::activate(&host, QStringLiteral("javascript:alert(1)"), nullptr);
    QVERIFY(recorder.opened.isEmpty());
    ReplyLinks::activate(&host, QStringLiteral("https://a.test/"), nullptr);
    QCOMPARE(recorder.opened, QList<QUrl>{QUrl(QStringLiteral("https://a.test/"))});
    for (const char* scheme : {"https", "file", "javascript", "mailto"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

void TstMarkdownRender::codeBlockCopies() {
    CopyIconButton button(QStringLiteral("print(1)\n"), false);
    button.copy();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("print(1)\n"));
    QVERIFY(button.copied());
    QTRY_VERIFY_WITH_TIMEOUT(!button.copied(), 5000);
}

void TstMarkdownRender::diagramSeam() {
    MarkdownBody plain(true);
    plain.setText(QStringLiteral("```mermaid\ngraph TD; A-->B\n```"));
    QVERIFY(plain.findChild<CodeBlockView*>());

    QString seen;
    ReplyDiagrams::setFactory([&seen](const QString& source, bool, QWidget* parent) {
        seen = source;
        auto* w = new QWidget(parent);
        w->setObjectName(QStringLiteral("diagramStub"));
        return w;
    });
    MarkdownBody diagram(true);
    diagram.setText(QStringLiteral("```mermaid\ngraph TD; A-->B\n```"));
    ReplyDiagrams::setFactory({});
    QVERIFY(diagram.findChild<QWidget*>(QStringLiteral("diagramStub")));
    QVERIFY(!diagram.findChild<CodeBlockView*>());
    QCOMPARE(seen, QStringLiteral("graph TD; A-->B\n"));

    // Special tokens a model leaked around the diagram go; its arrows stay.
    ReplyDiagrams::setFactory([&seen](const QString& source, bool, QWidget* parent) {
        seen = source;
        return new QWidget(parent);
    });
    MarkdownBody classes(true);
    classes.setText(
        QStringLiteral("<|im_start|>```mermaid\nclassDiagram\n  Animal <|--|> Zebra\n```<|im_end|>"));
    ReplyDiagrams::setFactory({});
    QCOMPARE(seen, QStringLiteral("classDiagram\n  Animal <|--|> Zebra\n"));

    // Also in a quote on a list item's first line.
    ReplyDiagrams::setFactory([&seen](const QString& source, bool, QWidget* parent) {
        seen = source;
        return new QWidget(parent);
    });
    MarkdownBody nested(true);
    nested.setText(QStringLiteral("- > ```mermaid\n  > classDiagram\n  > A <|--|> B\n  > ```\n\n<|im_end|>"));
    ReplyDiagrams::setFactory({});
    QCOMPARE(seen, QStringLiteral("classDiagram\nA <|--|> B\n"));
}

void TstMarkdownRender::replyViewRendersProse() {
    LLMResponseWidget view(QStringLiteral("## Plan\n\nDo **this** then `that`."));
    QCOMPARE(view.plainText(), QStringLiteral("Plan\nDo this then that."));
    QCOMPARE(view.markdownBodies().size(), 1);
    QCOMPARE(view.markdownBodies().first()->outline(), (QStringList{"h2:Plan", "p", "inline-code"}));
    // While streaming the view keeps its prose view and grows it.
    MarkdownBody* body = view.markdownBodies().first();
    view.setContent(view.content() + QStringLiteral("\n\nMore."));
    view.flushPending();
    QCOMPARE(view.markdownBodies().first(), body);
    QVERIFY(view.plainText().endsWith(QStringLiteral("More.")));
}

// The header row is semi-bold and the body regular (a weight in the old 0–99 scale drew the
// header as a hairline); rules thinner than a pixel were not drawn at all.
void TstMarkdownRender::tableHeaderWeight() {
    const QList<MdElement> out =
        renderMarkdown(QStringLiteral("| Area | Owner |\n|---|---|\n| Chat | Ada |"), {});
    QCOMPARE(out.size(), 1);
    QTextTable* table = nullptr;
    for (QTextFrame* frame : out[0].doc->rootFrame()->childFrames())
        table = table ? table : qobject_cast<QTextTable*>(frame);
    QVERIFY(table);
    QCOMPARE(table->cellAt(0, 0).firstCursorPosition().block().begin().fragment().charFormat().fontWeight(),
             int(QFont::DemiBold));
    QCOMPARE(table->cellAt(1, 0).firstCursorPosition().block().begin().fragment().charFormat().fontWeight(),
             int(QFont::Normal));

    // Drawn, the table shows a rule above each row and below the last, and no vertical lines.
    QTextDocument* doc = out[0].doc.get();
    doc->setTextWidth(400);
    QImage image(400, int(doc->size().height()) + 1, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        doc->drawContents(&painter);
    }
    auto inked = [&](int x, int y) { return image.pixel(x, y) != qRgb(255, 255, 255); };
    int rules = 0;
    for (int y = 0; y < image.height(); ++y) {
        int n = 0;
        for (int x = 0; x < image.width(); ++x)
            n += inked(x, y);
        if (n > image.width() * 9 / 10 && (y == 0 || rules == 0 || !inked(image.width() / 2, y - 1)))
            ++rules;
    }
    QCOMPARE(rules, 3);
    for (int x = 0; x < image.width(); ++x) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            n += inked(x, y);
        QVERIFY2(n < image.height() / 2, qPrintable(QStringLiteral("a vertical line at x=%1").arg(x)));
    }
}

KS_TEST_MAIN(TstMarkdownRender)

namespace {

int quoteDepth(const QList<MdElement>& elements) {
    int deepest = 0;
    for (const MdElement& e : elements)
        if (e.kind == MdElement::Kind::Quote)
            deepest = qMax(deepest, 1 + quoteDepth(e.children));
    return deepest;
}

// The widest indent of any paragraph, and all the text, of rendered markdown.
void walkText(const QList<MdElement>& elements, qreal* indent, QString* text) {
    for (const MdElement& e : elements) {
        walkText(e.children, indent, text);
        if (!e.doc)
            continue;
        for (QTextBlock b = e.doc->begin(); b.isValid(); b = b.next())
            *indent = qMax(*indent, b.blockFormat().leftMargin());
        *text += e.doc->toPlainText() + QLatin1Char('\n');
    }
}

} // namespace

// Nesting past what anyone writes shows the rest flat, with all its words: one view and one
// stack frame per level would let a short reply exhaust the stack.
void TstMarkdownRender::deepNestingShowsFlat_data() {
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<int>("quotes"); // the deepest quote view
    QTest::newRow("quotes") << QStringLiteral(">").repeated(40) + " deep words" << 16;
    QTest::newRow("lists") << QStringLiteral("- ").repeated(40) + "deep words" << 0;
    QTest::newRow("quoted lists") << QStringLiteral("> - ").repeated(30) + "deep words" << 8;
    QTest::newRow("emphasis") << QStringLiteral("*").repeated(200) + "deep words" +
                                     QStringLiteral("*").repeated(200)
                              << 0;
    QTest::newRow("deep list, then prose")
        << QStringLiteral("- ").repeated(30) + "deep words\n\n  > inner\n\nafter" << 1;
}

void TstMarkdownRender::deepNestingShowsFlat() {
    QFETCH(QString, markdown);
    QFETCH(int, quotes);
    const QList<MdElement> elements = renderMarkdown(markdown, {});
    QCOMPARE(quoteDepth(elements), quotes);
    qreal indent = 0;
    QString text;
    walkText(elements, &indent, &text);
    QVERIFY2(text.contains(QStringLiteral("deep words")), qPrintable(text.left(200)));
    QVERIFY2(indent <= 22 * 16, qPrintable(QString::number(indent)));
}

// Text layout measures an unbroken run again for every line it fills: long runs get places to
// break, and the rest of a very long one is left out.
void TstMarkdownRender::longRunsBreakAndCut_data() {
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<int>("longestRun"); // characters between spaces or breaks in the text
    QTest::addColumn<bool>("cut");
    QTest::newRow("ordinary word") << QString(150, QLatin1Char('a')) << 150 << false;
    QTest::newRow("long word") << QString(400'000, QLatin1Char('w')) << 64 << true;
    QTest::newRow("long inline code") << "`" + QString(5'000, QLatin1Char('c')) + "`" << 64 << false;
    QTest::newRow("long link text") << "[" + QString(3'000, QLatin1Char('l')) + "](https://x.test)" << 64
                                    << false;
    // A run goes on across pieces with no space between them: breaks begin once it is long.
    QTest::newRow("code spans back to back") << QStringLiteral("```{```{").repeated(2'000) << 160 << false;
    // Pairs of UTF-16 units stay together.
    QTest::newRow("emoji run") << QStringLiteral("😀").repeated(2'000) << 64 << false;
    QTest::newRow("emoji run cut") << "a" + QStringLiteral("😀").repeated(10'000) << 65 << true;
}

void TstMarkdownRender::longRunsBreakAndCut() {
    QFETCH(QString, markdown);
    QFETCH(int, longestRun);
    QFETCH(bool, cut);
    qreal indent = 0;
    QString text;
    walkText(renderMarkdown(markdown, {}), &indent, &text);
    int longest = 0;
    int run = 0;
    for (const QChar c : text) {
        run = (c.isSpace() || c == QChar(0x200B)) ? 0 : run + 1;
        longest = qMax(longest, run);
    }
    QCOMPARE(longest, longestRun);
    QVERIFY(text.isValidUtf16());
    QCOMPARE(text.trimmed().endsWith(QChar(0x2026)), cut);
    QVERIFY(text.size() <= 17'000);
}

// Thousands of columns keep the UI thread for seconds and no window shows them: the first 40
// show, and a last column says how many more there were.
void TstMarkdownRender::wideTableKeepsItsFirstColumns() {
    const int columns = 5'000;
    const QString markdown = "|" + QStringLiteral("h|").repeated(columns) + "\n|" +
                             QStringLiteral("-|").repeated(columns) + "\n|" +
                             QStringLiteral("1|").repeated(columns);
    const QList<MdElement> elements = renderMarkdown(markdown, {});
    QCOMPARE(elements.size(), 1);
    QCOMPARE(elements.first().outline, QStringList{"table:41"});
    QTextTable* table = nullptr;
    for (QTextBlock b = elements.first().doc->begin(); b.isValid() && !table; b = b.next())
        table = qobject_cast<QTextTable*>(QTextCursor(b).currentTable());
    QVERIFY(table);
    QCOMPARE(table->columns(), 41);
    QCOMPARE(table->cellAt(0, 39).firstCursorPosition().block().text(), "h");
    QCOMPARE(table->cellAt(0, 40).firstCursorPosition().block().text(), "+4960 more");
    QCOMPARE(table->cellAt(1, 40).firstCursorPosition().block().text(), QString(QChar(0x2026)));
}

} // namespace KS_TEST_UNIT

#include "tst_markdown_render.moc"
