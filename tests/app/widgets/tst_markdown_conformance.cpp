// Every example of the CommonMark spec's tests rendered through the reply view, at once and
// streamed in cuts of several sizes, compared block by block with the tree the parser itself
// makes of the same text: blocks and their nesting, list markers and numbers, code with its
// language, images, links with their targets, emphasis, struck text and code spans, and the
// visible text. Plus a table of the GitHub extensions (tables, task lists, strikethrough,
// autolinks).
#include "theme/material_icons.h"
#include "transcript/llm_response_widget.h"
#include "widgets/markdown_elements.h"
#include "widgets/markdown_preparation.h"
#include "widgets/markdown_views.h"

#include <QFile>
#include <QTest>
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

namespace KS_TEST_UNIT {

using namespace ks;

namespace {

struct Example {
    int number;
    QString section;
    QString markdown;
};

// The examples of the spec's text as its own test runner reads them: a fence of 32 backticks
// with "example", the markdown, a line ".", the HTML, the closing fence; "→" stands for a tab.
QList<Example> specExamples() {
    QFile file(qEnvironmentVariable("KS_COMMONMARK_SPEC"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString fence(32, QLatin1Char('`'));
    QList<Example> out;
    QString section;
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (line.startsWith(QLatin1String("<!-- END TESTS -->")))
            break;
        if (line.startsWith(QLatin1Char('#'))) {
            section = line.section(QLatin1Char(' '), 1).trimmed();
            continue;
        }
        if (line != fence + QStringLiteral(" example"))
            continue;
        QString markdown;
        for (++i; i < lines.size() && lines[i] != QLatin1String("."); ++i)
            markdown += lines[i] + QLatin1Char('\n');
        while (i < lines.size() && lines[i] != fence)
            ++i;
        out.append({int(out.size()) + 1, section, markdown.replace(QChar(0x2192), QLatin1Char('\t'))});
    }
    return out;
}

// ---- The parser's own tree, written the way the reply view's structure is -----------------

QString typeOf(cmark_node* n) {
    return QString::fromLatin1(cmark_node_get_type_string(n));
}
QString literalOf(cmark_node* n) {
    const char* s = cmark_node_get_literal(n);
    return s ? QString::fromUtf8(s) : QString();
}

struct Run {
    QString text;
    bool link = false;
    QString href;
    bool em = false;
    bool strong = false;
    bool del = false;
    bool code = false;
};

void inlineRuns(cmark_node* parent, Run flags, QList<Run>& runs);

void nodeRuns(cmark_node* n, Run flags, QList<Run>& runs) {
    const QString t = typeOf(n);
    Run r = flags;
    if (t == QLatin1String("text")) {
        r.text = replaceEmojiShortCodes(literalOf(n));
        runs << r;
    } else if (t == QLatin1String("softbreak")) {
        r.text = QStringLiteral(" ");
        runs << r;
    } else if (t == QLatin1String("linebreak")) {
        r.text = QStringLiteral("\n");
        runs << r;
    } else if (t == QLatin1String("code")) {
        r.code = true;
        r.em = r.strong = false;
        r.text = literalOf(n);
        runs << r;
    } else if (t == QLatin1String("html_inline")) {
        r.text = literalOf(n);
        runs << r;
    } else if (t == QLatin1String("emph")) {
        r.em = true;
        inlineRuns(n, r, runs);
    } else if (t == QLatin1String("strong")) {
        r.strong = true;
        inlineRuns(n, r, runs);
    } else if (t == QLatin1String("strikethrough")) {
        r.del = true;
        inlineRuns(n, r, runs);
    } else if (t == QLatin1String("link")) {
        r.link = true;
        r.href = QString::fromUtf8(cmark_node_get_url(n));
        inlineRuns(n, r, runs);
    } else if (t == QLatin1String("image")) {
        // The reply shows an image inside text as a marked link to it (a link around it
        // keeps its own target).
        if (!r.link) {
            r.link = true;
            r.href = QString::fromUtf8(cmark_node_get_url(n));
        }
        Run mark = r;
        mark.text = QStringLiteral("🖼 ");
        runs << mark;
        inlineRuns(n, r, runs);
    } else {
        inlineRuns(n, r, runs);
    }
}

void inlineRuns(cmark_node* parent, Run flags, QList<Run>& runs) {
    for (cmark_node* n = cmark_node_first_child(parent); n; n = cmark_node_next(n))
        nodeRuns(n, flags, runs);
}

QString marked(const QList<Run>& runs) {
    QString out;
    Run open;
    bool any = false;
    auto close = [&] {
        if (!any)
            return;
        if (open.code)
            out += QStringLiteral("</code>");
        if (open.del)
            out += QStringLiteral("</del>");
        if (open.strong)
            out += QStringLiteral("</strong>");
        if (open.em)
            out += QStringLiteral("</em>");
        if (open.link)
            out += QStringLiteral("</a>");
    };
    for (const Run& r : runs) {
        if (r.text.isEmpty())
            continue;
        if (!any || r.link != open.link || r.href != open.href || r.em != open.em ||
            r.strong != open.strong || r.del != open.del || r.code != open.code) {
            close();
            if (r.link)
                out += QStringLiteral("<a ") + r.href + QLatin1Char('>');
            if (r.em)
                out += QStringLiteral("<em>");
            if (r.strong)
                out += QStringLiteral("<strong>");
            if (r.del)
                out += QStringLiteral("<del>");
            if (r.code)
                out += QStringLiteral("<code>");
            open = r;
            any = true;
        }
        out += r.text;
    }
    close();
    return out;
}

bool blankInline(cmark_node* n) {
    const QString t = typeOf(n);
    return t == QLatin1String("softbreak") || t == QLatin1String("linebreak") ||
           (t == QLatin1String("text") && literalOf(n).trimmed().isEmpty());
}

// A paragraph as the reply shows it: an image that stands in it is a view of its own between
// the words before and after it (those after it without the blanks that led to it).
struct Segment {
    QList<Run> words; // empty for an image
    QString image;
};
QList<Segment> segmentsOf(cmark_node* paragraph) {
    QList<cmark_node*> children;
    for (cmark_node* c = cmark_node_first_child(paragraph); c; c = cmark_node_next(c))
        children << c;
    QList<Segment> out;
    bool anyImage = false;
    bool onlyImages = true;
    for (cmark_node* c : children) {
        if (typeOf(c) == QLatin1String("image"))
            anyImage = true;
        else if (!blankInline(c))
            onlyImages = false;
    }
    if (anyImage && onlyImages) {
        for (cmark_node* c : children)
            if (typeOf(c) == QLatin1String("image"))
                out << Segment{{}, QString::fromUtf8(cmark_node_get_url(c))};
        return out;
    }
    QList<cmark_node*> words;
    bool after = false;
    auto flush = [&] {
        bool hasWords = false;
        for (cmark_node* w : words)
            hasWords = hasWords || !blankInline(w);
        if (hasWords) {
            Segment s;
            for (cmark_node* w : words)
                nodeRuns(w, {}, s.words);
            if (after && !s.words.isEmpty() && typeOf(words.first()) == QLatin1String("text")) {
                // The words after an image lose the blanks that led to them.
                QString& first = s.words.first().text;
                qsizetype k = 0;
                while (k < first.size() && first[k].isSpace())
                    ++k;
                first.remove(0, k);
            }
            out << s;
        }
        words.clear();
    };
    for (cmark_node* c : children) {
        if (typeOf(c) == QLatin1String("image")) {
            flush();
            out << Segment{{}, QString::fromUtf8(cmark_node_get_url(c))};
            after = true;
            continue;
        }
        if (after && words.isEmpty() && blankInline(c))
            continue;
        words << c;
    }
    flush();
    return out;
}

class Reference {
public:
    QStringList lines;

    void blocks(cmark_node* parent, int depth, const QString& pad) {
        for (cmark_node* n = cmark_node_first_child(parent); n; n = cmark_node_next(n))
            block(n, depth, pad);
    }

private:
    static QString at(int depth, const QString& pad) { return pad + QString(2 * depth, QLatin1Char(' ')); }

    void segments(const QList<Segment>& segs, int depth, const QString& pad, qsizetype from = 0) {
        for (qsizetype i = from; i < segs.size(); ++i) {
            if (!segs[i].image.isNull())
                lines << at(depth, pad) + QStringLiteral("image ") + segs[i].image;
            else
                lines << at(depth, pad) + QStringLiteral("p: ") + marked(segs[i].words);
        }
    }

    void block(cmark_node* n, int depth, const QString& pad) {
        const QString t = typeOf(n);
        if (t == QLatin1String("paragraph")) {
            segments(segmentsOf(n), depth, pad);
        } else if (t == QLatin1String("heading")) {
            QList<Run> runs;
            inlineRuns(n, {}, runs);
            lines << at(depth, pad) + QStringLiteral("h%1: ").arg(cmark_node_get_heading_level(n)) +
                         marked(runs);
        } else if (t == QLatin1String("thematic_break")) {
            lines << at(depth, pad) + QStringLiteral("hr");
        } else if (t == QLatin1String("block_quote")) {
            lines << at(depth, pad) + QStringLiteral("quote");
            blocks(n, 0, at(depth, pad) + QStringLiteral("  "));
        } else if (t == QLatin1String("code_block")) {
            QString code = literalOf(n);
            const QString info = QString::fromUtf8(cmark_node_get_fence_info(n)).trimmed();
            const QString language = info.section(QLatin1Char(' '), 0, 0).trimmed();
            QString trimmed = code;
            while (!trimmed.isEmpty() && trimmed.back().isSpace())
                trimmed.chop(1);
            const bool chip =
                language.isEmpty() && !trimmed.contains(QLatin1Char('\n')) && trimmed.size() <= 80;
            if (chip)
                code = trimmed;
            while (code.endsWith(QLatin1Char('\n')))
                code.chop(1);
            lines << at(depth, pad) + QStringLiteral("code ") + (chip ? QString() : language) +
                         QStringLiteral(": ") + code.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
        } else if (t == QLatin1String("html_block")) {
            lines << at(depth, pad) + QStringLiteral("html: ") + literalOf(n).trimmed();
        } else if (t == QLatin1String("list")) {
            list(n, depth, pad);
        } else if (t == QLatin1String("table")) {
            const int columns = cmark_gfm_extensions_get_table_columns(n);
            for (cmark_node* r = cmark_node_first_child(n); r; r = cmark_node_next(r)) {
                const bool header = cmark_gfm_extensions_get_table_row_is_header(r);
                int col = 0;
                for (cmark_node* cell = cmark_node_first_child(r); cell && col < columns;
                     cell = cmark_node_next(cell), ++col) {
                    QList<Run> runs;
                    inlineRuns(cell, {}, runs);
                    lines << at(depth, pad) + (header ? QStringLiteral("th: ") : QStringLiteral("td: ")) +
                                 marked(runs);
                }
                // A row with fewer cells shows empty ones.
                for (; col < columns; ++col)
                    lines << at(depth, pad) + (header ? QStringLiteral("th: ") : QStringLiteral("td: "));
            }
        } else {
            blocks(n, depth, pad);
        }
    }

    void list(cmark_node* n, int depth, const QString& pad) {
        const bool ordered = cmark_node_get_list_type(n) == CMARK_ORDERED_LIST;
        const QString delim =
            cmark_node_get_list_delim(n) == CMARK_PAREN_DELIM ? QStringLiteral(")") : QStringLiteral(".");
        int number = cmark_node_get_list_start(n);
        for (cmark_node* item = cmark_node_first_child(n); item; item = cmark_node_next(item), ++number) {
            QString marker = ordered ? QString::number(number) + delim : QStringLiteral("•");
            if (typeOf(item) == QLatin1String("tasklist"))
                marker = MaterialIcons::glyph(cmark_gfm_extensions_get_tasklist_item_checked(item) ? 0xE834
                                                                                                   : 0xE835);
            lines << at(depth, pad) + QStringLiteral("item ") + marker;
            cmark_node* first = cmark_node_first_child(item);
            for (cmark_node* c = first; c; c = cmark_node_next(c))
                block(c, depth + 1, pad);
        }
    }
};

cmark_node* parse(const QString& markdown) {
    cmark_gfm_core_extensions_ensure_registered();
    cmark_parser* parser = cmark_parser_new(CMARK_OPT_DEFAULT);
    for (const char* name : {"table", "strikethrough", "autolink", "tasklist"})
        if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser, ext);
    const QByteArray utf8 = markdown.toUtf8();
    cmark_parser_feed(parser, utf8.constData(), size_t(utf8.size()));
    cmark_node* doc = cmark_parser_finish(parser);
    cmark_parser_free(parser);
    return doc;
}

QStringList referenceOf(const QString& markdown) {
    cmark_node* doc = parse(markdown);
    Reference r;
    r.blocks(doc, 0, {});
    cmark_node_free(doc);
    return r.lines;
}

// ---- The reply view ----------------------------------------------------------------------------

QStringList shown(const LLMResponseWidget& view) {
    QStringList out;
    for (const MarkdownBody* body : view.markdownBodies())
        out << body->structure();
    return out;
}

QStringList oneShot(const QString& text) {
    LLMResponseWidget view(text);
    return shown(view);
}

QStringList streamed(const QString& text, int cut) {
    LLMResponseWidget view;
    for (qsizetype i = cut; i < text.size() + cut; i += cut) {
        view.growContent(QStringView(text).left(qMin(i, text.size())));
        view.flushPending();
    }
    return shown(view);
}

// What the preparation of a reply changes on purpose before the parser reads it, and why. The
// reference is the parser's tree of the prepared text; an example these steps change is
// counted under each step that changed it.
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
        {"balancing closes a fence, '**' or code span left open, so a streaming reply renders cleanly",
         &normalizeMarkdown},
    };
    return list;
}

QString diff(const QStringList& a, const QStringList& b) {
    QString out;
    for (qsizetype i = 0; i < qMax(a.size(), b.size()); ++i) {
        const QString x = a.value(i, QStringLiteral("(none)"));
        const QString y = b.value(i, QStringLiteral("(none)"));
        out += (x == y ? QStringLiteral("   ") : QStringLiteral(" ≠ ")) + x +
               (x == y ? QString() : QStringLiteral("   |   ") + y) + QLatin1Char('\n');
    }
    return out;
}

} // namespace

class TstMarkdownConformance : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void spec();
    void extensions_data();
    void extensions();
};

void TstMarkdownConformance::spec() {
    const QList<Example> examples = specExamples();
    QVERIFY2(examples.size() > 600, "the CommonMark spec tests were not found: run scripts/bootstrap");
    QMap<QString, int> changedBy;
    QStringList failures;
    const SandboxTarget sandbox = SandboxTarget::current();
    for (const Example& ex : examples) {
        const MarkdownPrep::Prepared prepared = MarkdownPrep::prepare(ex.markdown, sandbox);
        for (const Rewrite& r : rewrites())
            if (r.apply(ex.markdown) != ex.markdown)
                ++changedBy[QString::fromLatin1(r.why)];
        const QStringList expected = prepared.showMarkdown ? referenceOf(prepared.markdown) : QStringList();
        const QStringList once = oneShot(ex.markdown);
        if (once != expected) {
            failures << QStringLiteral("example %1 (%2):\n%3\n%4")
                            .arg(ex.number)
                            .arg(ex.section, ex.markdown, diff(once, expected));
            continue;
        }
        for (const int cut : {1, 4, 11}) {
            const QStringList grown = streamed(ex.markdown, cut);
            if (grown != once) {
                failures << QStringLiteral("example %1 (%2) streamed in cuts of %3:\n%4\n%5")
                                .arg(ex.number)
                                .arg(ex.section)
                                .arg(cut)
                                .arg(ex.markdown, diff(grown, once));
                break;
            }
        }
    }
    for (auto it = changedBy.cbegin(); it != changedBy.cend(); ++it)
        qInfo("%d examples changed on purpose: %s", it.value(), qPrintable(it.key()));
    if (!failures.isEmpty())
        QFAIL(qPrintable(QStringLiteral("%1 of %2 examples render otherwise than the parser reads them:\n\n")
                             .arg(failures.size())
                             .arg(examples.size()) +
                         failures.mid(0, 12).join(QStringLiteral("\n"))));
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
                                                   << QStringList{"p: a <span\nclass=\"x\">b</span> c"};
}

void TstMarkdownConformance::extensions() {
    QFETCH(QString, markdown);
    QFETCH(QStringList, structure);
    const QStringList once = oneShot(markdown);
    QCOMPARE(once, structure);
    QCOMPARE(once, referenceOf(MarkdownPrep::prepare(markdown, SandboxTarget::current()).markdown));
    for (const int cut : {1, 3, 8})
        QCOMPARE(streamed(markdown, cut), once);
}

KS_TEST_MAIN(TstMarkdownConformance)
} // namespace KS_TEST_UNIT

#include "tst_markdown_conformance.moc"
