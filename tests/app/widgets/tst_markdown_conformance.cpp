// Every example of the GFM spec and of the GFM parser's own extension and regression tests
// rendered through the reply view, at once and streamed in cuts of several sizes (compared once
// the reply has settled), block by block against the tree the parser makes of the reply as it
// arrived: blocks and their nesting, list markers and numbers, code with its language, images,
// links with their targets, emphasis, struck text and code spans, and the visible text. The
// few examples a preparation step changes on purpose are listed with the step and why. Long
// replies (each section's examples joined, and replies that define their links further down)
// streamed in cuts of every size end showing what they show at once, and so do they read as
// finished replies are, a part per turn with the views of their pieces built near the screen.
#include "markdown/markdown_elements.h"
#include "markdown/markdown_preparation.h"
#include "support/markdown_reference.h"
#include "theme/material_icons.h"
#include "transcript/llm_response_widget.h"
#include "widgets/current_sandbox_target.h"
#include "widgets/markdown_body.h"
#include "widgets/markdown_text_view.h"
#include "widgets/rule_view.h"

#include <QFile>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QtMath>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {

struct Example {
    QString source; // "spec", "extensions" or "regressions"
    int number;
    QString section;
    QString markdown;
    QString name() const { return source + QLatin1Char(' ') + QString::number(number); }
};

// The spec's examples from the pinned npm package, an ES module of one object literal: each
// case gives its section, number and markdown as quoted JavaScript strings.
QString jsString(const QString& text, qsizetype& at) {
    while (at < text.size() && text[at].isSpace())
        ++at;
    if (at >= text.size())
        return {};
    const QChar quote = text[at++];
    QString out;
    while (at < text.size() && text[at] != quote) {
        QChar c = text[at++];
        if (c == QLatin1Char('\\') && at < text.size()) {
            c = text[at++];
            if (c == QLatin1Char('n'))
                c = QLatin1Char('\n');
            else if (c == QLatin1Char('t'))
                c = QLatin1Char('\t');
            else if (c == QLatin1Char('r'))
                c = QLatin1Char('\r');
        }
        out += c;
    }
    ++at;
    return out;
}

QList<Example> specExamples() {
    QFile file(qEnvironmentVariable("KS_GFM_SPEC"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString js = QString::fromUtf8(file.readAll());
    QList<Example> out;
    QString section;
    const QString sectionKey = QStringLiteral("section:");
    const QString markdownKey = QStringLiteral("markdown:");
    for (qsizetype at = 0;;) {
        const qsizetype s = js.indexOf(sectionKey, at);
        const qsizetype m = js.indexOf(markdownKey, at);
        if (m < 0)
            break;
        if (s >= 0 && s < m) {
            at = s + sectionKey.size();
            section = jsString(js, at);
            continue;
        }
        at = m + markdownKey.size();
        out.append({QStringLiteral("spec"), int(out.size()) + 1, section, jsString(js, at)});
    }
    return out;
}

// The examples of a test file in the spec's own form: a fence of 32 backticks with "example",
// the markdown, a line ".", the expected HTML, the closing fence; "→" stands for a tab.
QList<Example> fileExamples(const QString& source) {
    QFile file(QStringLiteral(KS_SOURCE_ROOT "/tests/app/widgets/markdown/") + source +
               QStringLiteral(".txt"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString fence(32, QLatin1Char('`'));
    QList<Example> out;
    QString section;
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (line.startsWith(QLatin1Char('#'))) {
            section = line.section(QLatin1Char(' '), 1).trimmed();
            continue;
        }
        if (!line.startsWith(fence + QStringLiteral(" example")))
            continue;
        QString markdown;
        for (++i; i < lines.size() && lines[i] != QLatin1String("."); ++i)
            markdown += lines[i] + QLatin1Char('\n');
        while (i < lines.size() && lines[i] != fence)
            ++i;
        out.append(
            {source, int(out.size()) + 1, section, markdown.replace(QChar(0x2192), QLatin1Char('\t'))});
    }
    return out;
}

QList<Example> allExamples() {
    return specExamples() + fileExamples(QStringLiteral("extensions")) +
           fileExamples(QStringLiteral("regressions"));
}

// ---- The reply view ----------------------------------------------------------------------------

QStringList oneShot(const QString& text) {
    LLMResponseWidget view(text);
    return shown(view);
}

// What the preparation of a reply changes on purpose before the parser reads it, and why. An
// example one of these steps changes is compared with the parser's tree of the prepared text
// and counted under the step; every other example with the tree of the reply as it came.
struct Rewrite {
    const char* why;
    QString (*apply)(const QString&);
};
const QList<Rewrite>& rewrites() {
    using namespace MarkdownPrep;
    static const QList<Rewrite> list = {
        {"special tokens a model leaked (<|…|>) are removed", &stripLeakedPipeTokens},
        {"HTML <img> tags become images (raw HTML is shown as text otherwise)", &convertHtmlImages},
        {"links to web images, and bare web image URLs, show the image", &convertExternalImageLinks},
    };
    return list;
}

} // namespace

class TstMarkdownConformance : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void examples();
    void longReplies_data();
    void longReplies();
    void longRepliesReadLazily_data();
    void longRepliesReadLazily();
    void lateDefinitionsReadLazily_data();
    void lateDefinitionsReadLazily();
    void extensions_data();
    void extensions();
    void drawnAsStructured_data();
    void drawnAsStructured();
};

void TstMarkdownConformance::examples() {
    const QList<Example> examples = allExamples();
    QVERIFY2(examples.size() > 700, "the GFM spec examples were not found: run scripts/bootstrap");
    QMap<QString, QStringList> changedBy;
    QStringList failures;
    int streamFailures = 0;
    const SandboxTarget sandbox = currentSandboxTarget();
    for (const Example& ex : examples) {
        const MarkdownPrep::Prepared prepared = MarkdownPrep::prepare(ex.markdown, sandbox);
        bool intended = false;
        for (const Rewrite& r : rewrites())
            if (r.apply(ex.markdown) != ex.markdown) {
                changedBy[QString::fromLatin1(r.why)] << ex.name();
                intended = true;
            }
        const QString source = intended ? prepared.markdown : ex.markdown;
        const QStringList expected = !intended || prepared.showMarkdown ? referenceOf(source) : QStringList();
        const QStringList once = oneShot(ex.markdown);
        if (once != expected) {
            failures << QStringLiteral("%1 (%2):\n%3\n%4")
                            .arg(ex.name(), ex.section, ex.markdown, diff(once, expected));
            continue;
        }
        // Where balancing has nothing to close, the reply shows while streaming what it shows
        // once finished.
        const bool closed = MarkdownPrep::normalizeMarkdown(source) == source;
        for (const int cut : {1, 3, 4, 11, 0}) {
            QStringList streaming;
            const QStringList grown = streamed(ex.markdown, cut, &streaming);
            const bool settledWrong = grown != expected;
            if (settledWrong || (closed && streaming != expected)) {
                ++streamFailures;
                failures << QStringLiteral("%1 (%2) streamed in cuts of %3%4:\n%5\n%6")
                                .arg(ex.name(), ex.section)
                                .arg(cut ? QString::number(cut) : QStringLiteral("random size"))
                                .arg(settledWrong ? QString() : QStringLiteral(", before it settled"))
                                .arg(ex.markdown, diff(settledWrong ? grown : streaming, expected));
                break;
            }
        }
    }
    for (auto it = changedBy.cbegin(); it != changedBy.cend(); ++it)
        qInfo("%d examples changed on purpose (%s): %s", int(it.value().size()), qPrintable(it.key()),
              qPrintable(it.value().join(QStringLiteral(", "))));
    if (!failures.isEmpty()) {
        if (qEnvironmentVariableIsSet("KS_CONFORMANCE_ALL"))
            qInfo("%s", qPrintable(failures.join(QStringLiteral("\n"))));
        QFAIL(qPrintable(
            QStringLiteral("%1 of %2 examples render otherwise than the parser reads them (%3 only "
                           "when streamed):\n\n")
                .arg(failures.size())
                .arg(examples.size())
                .arg(streamFailures) +
            failures.mid(0, 12).join(QStringLiteral("\n"))));
    }
}

namespace {

// Long replies: every section of examples joined into one reply, and replies that refer to links
// defined further down, in the places a definition can stand.
QList<std::pair<QString, QString>> longReplyTexts() {
    QMap<QString, QString> sections;
    QStringList order;
    for (const Example& ex : allExamples()) {
        const QString key = ex.source + QLatin1Char(' ') + ex.section;
        if (!sections.contains(key))
            order << key;
        sections[key] += ex.markdown + QStringLiteral("\n\n");
    }
    QList<std::pair<QString, QString>> replies;
    for (const QString& key : order)
        replies.append({key, sections[key]});
    const QString prose = QStringLiteral("Some words about the build, long enough to wrap a line or two "
                                         "in the reply and to be streamed in many pieces.\n\n");
    replies.append(
        {QStringLiteral("definition with text after it"),
         QStringLiteral("See [the manual][man] and [the guide][guide].\n\n") + prose.repeated(3) +
             QStringLiteral("[man]: https://docs.test/manual\nThe manual covers the set-up.\n# Set-up\n"
                            "[guide]: https://docs.test/guide \"Guide\"\nMore about the guide, and "
                            "[the manual][man] again.\n")});
    replies.append({QStringLiteral("label defined twice"),
                    QStringLiteral("[man]: https://first.test/manual\n\nSee [the manual][man].\n\n") +
                        prose.repeated(2) +
                        QStringLiteral("[man]: https://second.test/manual\nand [Man] once more.\n\n") +
                        prose + QStringLiteral("[MAN]: https://third.test\n")});
    replies.append(
        {QStringLiteral("definitions in a list, a quote and before code"),
         QStringLiteral("Use [the tool][tool], read [the notes][notes] and [the code][code].\n\n") + prose +
             QStringLiteral("- one\n- [tool]: https://tool.test\n  two\n\n") + prose +
             QStringLiteral("> [notes]: https://notes.test\n> quoted\n\n[code]: "
                            "https://code.test\n```cpp\nint x = 1;\n```\n\n[the tool][tool] "
                            "once more.\n")});
    return replies;
}

} // namespace

void TstMarkdownConformance::longReplies_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("cut");
    for (const auto& [name, text] : longReplyTexts())
        for (const int cut : {1, 3, 0})
            QTest::newRow(qPrintable(
                name + (cut ? QStringLiteral(", cut every %1").arg(cut) : QStringLiteral(", cut at random"))))
                << text << cut;
}

// A long reply streamed ends showing what the finished text gives at once, however it was cut;
// so does the finished reply, which reads a part per turn: both show the parser's tree of the
// whole prepared text.
void TstMarkdownConformance::longReplies() {
    QFETCH(QString, text);
    QFETCH(int, cut);
    const QStringList expected = finishedReference(text);
    LLMResponseWidget view(text);
    QTRY_VERIFY(!view.markdownBodies().isEmpty() && !view.markdownBodies().first()->readsLater());
    const std::pair<const char*, QStringList> shownAs[] = {{"streamed", streamed(text, cut)},
                                                           {"finished", shown(view)}};
    for (const auto& [how, lines] : shownAs)
        if (lines != expected)
            QFAIL(qPrintable(QString::fromLatin1(how) + QStringLiteral(" | parser:\n") +
                             differences(lines, expected)));
}

void TstMarkdownConformance::longRepliesReadLazily_data() {
    QTest::addColumn<QString>("text");
    for (const auto& [name, text] : longReplyTexts()) {
        // Repeated until it is read in three parts or more: links of one copy stand in parts
        // read before the definitions of the next.
        QString reply = text;
        while (reply.size() <= 2 * 8 * 1024)
            reply += text;
        QTest::newRow(qPrintable(name)) << reply;
    }
}

// A long finished reply on screen, read a part per turn with the views of its pieces built only
// near the screen, ends showing what the parser makes of the whole text.
void TstMarkdownConformance::longRepliesReadLazily() {
    QFETCH(QString, text);
    const QStringList expected = finishedReference(text);
    FinishedReply reply(text, true);
    QVERIFY(reply.body() && reply.body()->readsLater());
    QTRY_VERIFY(reply.settled());
    if (reply.body()->pieceCount() > 48)
        QVERIFY(reply.body()->buildsNearScreen());
    if (const QStringList lines = shown(*reply.view); lines != expected)
        QFAIL(qPrintable(QStringLiteral("read lazily | parser:\n") + differences(lines, expected)));
}

void TstMarkdownConformance::lateDefinitionsReadLazily_data() {
    QTest::addColumn<QString>("text");
    // Paragraphs of about 115 characters; `link` is put in paragraph `at`.
    const auto paragraphs = [](int count, int at, const QString& link) {
        QString out;
        for (int i = 0; i < count; ++i)
            out += QStringLiteral("Paragraph %1 says a few words about the build and its tests, long enough "
                                  "to wrap in a narrow reply%2.\n\n")
                       .arg(i, 3, 10, QLatin1Char('0'))
                       .arg(i == at ? QStringLiteral(", see ") + link : QStringLiteral(" at all"));
        return out;
    };
    const QString inlineLink = QStringLiteral("[the docs](https://docs.test/a)");
    const QString value = QStringLiteral("The first value, arr[0]: 5, is the smallest.\n");
    QTest::newRow("inline link early, \"]:\" in the last paragraph")
        << paragraphs(80, 30, inlineLink) + value;
    QTest::newRow("inline link early, \"]=\" in the last paragraph")
        << paragraphs(80, 30, inlineLink) +
               QString(value).replace(QStringLiteral("]:"), QStringLiteral("]="));
    QTest::newRow("reference link early, its definition at the end")
        << paragraphs(80, 2, QStringLiteral("[the docs][1]")) + QStringLiteral("[1]: https://docs.test/a\n");
    QTest::newRow("a label that becomes a link when its definition comes")
        << paragraphs(120, 5, QStringLiteral("[foo]")) + QStringLiteral("[foo]: https://foo.test \"Foo\"\n");
    QTest::newRow("definitions in a middle part, links before and after them")
        << paragraphs(120, 10, QStringLiteral("[the guide][guide]")) +
               QStringLiteral("[guide]: https://guide.test\n[man]: https://man.test\n\n") +
               paragraphs(120, 100, QStringLiteral("[the manual][man] and [the guide][guide]"));
    QTest::newRow("definitions in every part")
        << paragraphs(100, 1, QStringLiteral("[a] [b] [c]")) + QStringLiteral("[a]: https://a.test\n\n") +
               paragraphs(100, 0, QStringLiteral("[b]")) + QStringLiteral("[b]: https://b.test\n\n") +
               paragraphs(100, 0, QStringLiteral("[c]")) + QStringLiteral("[c]: https://c.test\n");
    // Fewer pieces than a reply builds near the screen: every piece has its view.
    const QString longParagraph =
        QStringLiteral("A long paragraph of the reply, about the build. ").repeated(8);
    QString few = QStringLiteral("See [the docs][1] and [a page](https://page.test).\n\n");
    for (int i = 0; i < 30; ++i)
        few += longParagraph + QStringLiteral("\n\n");
    QTest::newRow("few pieces, \"]:\" in the last paragraph") << few + value;
    QTest::newRow("few pieces, a definition at the end")
        << few + QStringLiteral("[1]: https://docs.test/a\n");
}

// A long finished reply whose later parts bring link definitions, or text a definition could
// start with, renders the pieces read before them again, built or not, and ends as the parser
// reads the whole; a stream that takes the reply up again, with one more definition, ends so too.
void TstMarkdownConformance::lateDefinitionsReadLazily() {
    QFETCH(QString, text);
    for (const bool onScreen : {false, true}) {
        FinishedReply reply(text, onScreen);
        QVERIFY(reply.body() && reply.body()->readsLater());
        QTRY_VERIFY(reply.settled());
        QCOMPARE(reply.body()->buildsNearScreen(), reply.body()->pieceCount() > 48);
        if (const QStringList lines = shown(*reply.view); lines != finishedReference(text))
            QFAIL(qPrintable(QStringLiteral("read lazily | parser:\n") +
                             differences(lines, finishedReference(text))));

        const QString more = text + QStringLiteral("\n\nAnd [the end][end].\n\n[end]: https://end.test\n");
        for (qsizetype i = text.size() + 5; i < more.size(); i += 5) {
            reply.view->growContent(QStringView(more).left(i));
            reply.view->flushPending();
        }
        reply.view->setContent(more);
        reply.view->flushPending();
        QTRY_VERIFY(reply.settled());
        if (const QStringList lines = shown(*reply.view); lines != finishedReference(more))
            QFAIL(qPrintable(QStringLiteral("taken up again | parser:\n") +
                             differences(lines, finishedReference(more))));
    }
}

void TstMarkdownConformance::extensions_data() {
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<QStringList>("structure");
    const QString done = MaterialIcons::glyph(0xE834);
    const QString open = MaterialIcons::glyph(0xE835);
    QTest::newRow("table") << QStringLiteral("| a | *b* |\n|---|:-:|\n| 1 | `2` |\n| 3 |")
                           << QStringList{"th: a", "th: <em>b</em>", "td: 1", "td: <code>2</code>", "td: 3",
                                          "td: "};
    QTest::newRow("table inside a list item") << QStringLiteral("- rows:\n\n  | a |\n  |---|\n  | 1 |")
                                              << QStringList{"item •", "  p: rows:", "  th: a", "  td: 1"};
    QTest::newRow("task list") << QStringLiteral("- [x] done\n- [ ] open\n  - [X] nested")
                               << QStringList{"item " + done, "  p: done",      "item " + open,
                                              "  p: open",    "  item " + done, "    p: nested"};
    QTest::newRow("strikethrough")
        << QStringLiteral("~~gone~~ and ~kept~ **~~both~~**")
        << QStringList{"p: <del>gone</del> and <del>kept</del> <strong><del>both</del></strong>"};
    QTest::newRow("autolinks") << QStringLiteral(
                                      "Visit www.example.com, https://a.test/x?y=1 or mail a@b.test.")
                               << QStringList{"p: Visit <a http://www.example.com>www.example.com</a>, "
                                              "<a https://a.test/x?y=1>https://a.test/x?y=1</a> or mail "
                                              "<a mailto:a@b.test>a@b.test</a>."};
    QTest::newRow("loose numbered list")
        << QStringLiteral("1. First\n\n1. Second\n\n1. Third")
        << QStringList{"item 1.", "  p: First", "item 2.", "  p: Second", "item 3.", "  p: Third"};
    QTest::newRow("steps with code blocks")
        << QStringLiteral("1. Install\n\n   ```bash\n   npm i\n   ```\n2. Run\n\n   > note\n")
        << QStringList{"item 1.",  "  p: Install", "  code bash: npm i", "item 2.",
                       "  p: Run", "  quote",      "    p: note"};
    QTest::newRow("reference link and rule")
        << QStringLiteral("See [the docs][1].\n\n---\n\n[1]: https://docs.test/a \"Docs\"")
        << QStringList{"p: See <a https://docs.test/a>the docs</a>.", "hr"};
    QTest::newRow("empty item keeps its number")
        << QStringLiteral("1. foo\n2.\n3. bar")
        << QStringList{"item 1.", "  p: foo", "item 2.", "item 3.", "  p: bar"};
    QTest::newRow("linked image") << QStringLiteral("[![b](https://x.test/b.png)](https://x.test/page) here")
                                  << QStringList{"p: <a https://x.test/page>🖼 b</a> here"};
    QTest::newRow("heading in a list item")
        << QStringLiteral("- # Foo") << QStringList{"item •", "  h1: Foo"};
    QTest::newRow("inline HTML over a line break") << QStringLiteral("a <span\nclass=\"x\">b</span> c")
                                                   << QStringList{"p: a <span class=\"x\">b</span> c"};
}

void TstMarkdownConformance::extensions() {
    QFETCH(QString, markdown);
    QFETCH(QStringList, structure);
    const QStringList once = oneShot(markdown);
    QCOMPARE(once, structure);
    QCOMPARE(once, referenceOf(markdown));
    for (const int cut : {1, 3, 8})
        QCOMPARE(streamed(markdown, cut), once);
}

// What the structure cannot tell: where markers and rules are drawn, and which link a tap on
// a linked image opens.
void TstMarkdownConformance::drawnAsStructured_data() {
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<int>("rules");
    QTest::addColumn<QString>("imageLink");
    QTest::newRow("two-digit markers") << QStringLiteral("10. ten\n11. eleven\n") << 0 << QString();
    QTest::newRow("long markers, nested")
        << QStringLiteral("- a\n\n  123456789. nine digits\n  123456790. more\n") << 0 << QString();
    QTest::newRow("rule as a list item") << QStringLiteral("- foo\n- * * *\n") << 1 << QString();
    QTest::newRow("rule inside a list item")
        << QStringLiteral("1. foo\n\n   ***\n\n   bar\n") << 1 << QString();
    QTest::newRow("rule of a reply alone") << QStringLiteral("***\n---\n___\n") << 3 << QString();
    QTest::newRow("hard line breaks")
        << QStringLiteral("foo  \nbar\\\nbaz and a longer line that goes on for a while  \nqux\n") << 0
        << QString();
    QTest::newRow("linked image") << QStringLiteral("[![moon](moon.jpg)](/uri)\n") << 0
                                  << QStringLiteral("/uri");
    QTest::newRow("linked image by reference")
        << QStringLiteral("[![moon](moon.jpg)][ref]\n\n[ref]: /uri\n") << 0 << QStringLiteral("/uri");
}

void TstMarkdownConformance::drawnAsStructured() {
    QFETCH(QString, markdown);
    QFETCH(int, rules);
    QFETCH(QString, imageLink);
    for (const int cut : {0, 3}) {
        LLMResponseWidget view;
        if (cut == 0) {
            view.setContent(markdown);
        } else {
            view.setLayoutWidth(480);
            view.resize(480, 400);
            view.show();
            for (qsizetype i = cut; i < markdown.size() + cut; i += cut) {
                view.growContent(QStringView(markdown).left(qMin(i, markdown.size())));
                view.flushPending();
            }
            // While it streams the reply is as tall as once finished: no line break shows as a
            // gap between paragraphs until it settles.
            const int streaming = view.heightForWidth(480);
            view.setContent(markdown);
            view.flushPending();
            QCOMPARE(streaming, view.heightForWidth(480));
        }
        view.setLayoutWidth(480);
        view.resize(480, view.heightForWidth(480));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QRect inside = view.rect();

        // Every list marker starts inside the reply, right of its level's edge.
        for (auto* text : view.findChildren<MarkdownTextView*>()) {
            for (QTextBlock b = text->document()->begin(); b.isValid(); b = b.next()) {
                if (!b.begin().fragment().charFormat().hasProperty(MdProperty::kMarker) || !b.layout() ||
                    b.layout()->lineCount() == 0)
                    continue;
                const qreal x = b.layout()->position().x() + b.layout()->lineAt(0).x();
                const int left = text->viewport()->mapTo(&view, QPoint(qFloor(x), 0)).x();
                QVERIFY2(left >= 0, qPrintable(QStringLiteral("the marker \"%1\" starts at %2")
                                                   .arg(b.text().trimmed().section(QChar(0x2002), 0, 0))
                                                   .arg(left)));
            }
        }
        // Rules are drawn across the reply's width, inside it.
        const QList<RuleView*> drawn = view.findChildren<RuleView*>();
        QCOMPARE(drawn.size(), rules);
        for (RuleView* rule : drawn) {
            QVERIFY(rule->isVisibleTo(&view));
            const QRect at(rule->mapTo(&view, QPoint(0, 0)), rule->size());
            QVERIFY2(at.width() >= 100 && inside.contains(at),
                     qPrintable(QStringLiteral("a rule drawn at %1,%2 %3×%4")
                                    .arg(at.x())
                                    .arg(at.y())
                                    .arg(at.width())
                                    .arg(at.height())));
        }
        // A tap on a linked image opens the link.
        if (!imageLink.isEmpty()) {
            auto* text = view.findChild<MarkdownTextView*>();
            QVERIFY(text);
            QTextCursor glyph = text->document()->find(QStringLiteral("🖼"));
            QVERIFY(!glyph.isNull());
            glyph.setPosition(glyph.selectionStart());
            const QRect r = text->cursorRect(glyph);
            QSignalSpy opened(text, &MarkdownTextView::linkActivated);
            const QPoint at(r.right() + 4, r.center().y());
            QTest::mouseClick(text->viewport(), Qt::LeftButton, {}, at);
            QCOMPARE(opened.size(), 1);
            QCOMPARE(opened.first().first().toString(), imageLink);
        }
    }
}

KS_TEST_MAIN(TstMarkdownConformance)
} // namespace KS_TEST_UNIT

#include "tst_markdown_conformance.moc"
