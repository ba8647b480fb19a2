// Every example of the GFM spec and of the GFM parser's own extension and regression tests
// rendered through the reply view, at once and streamed in cuts of several sizes (compared once
// the reply has settled), block by block against the tree the parser makes of the reply as it
// arrived: blocks and their nesting, list markers and numbers, code with its language, images,
// links with their targets, emphasis, struck text and code spans, and the visible text. The
// few examples a preparation step changes on purpose are listed with the step and why. Long
// replies (each section's examples joined, and replies that define their links further down)
// streamed in cuts of every size end showing what they show at once, and so do they read as
// finished replies are, a part per turn with the views of their pieces built near the screen. A
// link in a long reply resolves as in the whole text wherever its definition stands (after a
// fence, in a list or a quote, across the end of a part, defined twice) and on whichever way the
// reply came, also in long replies made at random.
#include "markdown/markdown_elements.h"
#include "markdown/markdown_preparation.h"
#include "markdown/markdown_stream.h"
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
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <random>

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
        // A line feed in text (a character reference) is white space, as in any page.
        r.text = replaceEmojiShortCodes(literalOf(n)).replace(QLatin1Char('\n'), QLatin1Char(' '));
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
        // Raw HTML shows as its text, on the lines of the paragraph it stands in.
        r.text = literalOf(n).replace(QLatin1Char('\n'), QLatin1Char(' '));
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

// Fed in cuts as a reply streams: what shows once the last piece arrived (`streaming`), then
// once the reply settled as the finished reply it became.
// `cut` 0: cuts of 1 to 24 characters at random (the same for the same text).
void streamInto(LLMResponseWidget& view, const QString& text, int cut) {
    std::mt19937 random(quint32(qHash(text, 7)));
    for (qsizetype i = 0; i < text.size();) {
        i = qMin(text.size(), i + (cut > 0 ? cut : qsizetype(random() % 24 + 1)));
        view.growContent(QStringView(text).left(i));
        view.flushPending();
    }
}
QStringList streamed(const QString& text, int cut, QStringList* streaming = nullptr) {
    LLMResponseWidget view;
    streamInto(view, text, cut);
    if (streaming)
        *streaming = shown(view);
    view.setContent(text);
    view.flushPending();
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
    void examples();
    void longReplies_data();
    void longReplies();
    void longRepliesReadLazily_data();
    void longRepliesReadLazily();
    void lateDefinitionsReadLazily_data();
    void lateDefinitionsReadLazily();
    void definitionsAnywhere_data();
    void definitionsAnywhere();
    void definitionsAnywhereAtRandom_data();
    void definitionsAnywhereAtRandom();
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

// What the parser makes of a finished reply, as the reply shows it.
QStringList finishedReference(const QString& text) {
    MarkdownStream whole(currentSandboxTarget());
    whole.setOpen(false);
    whole.setText(text);
    return whole.showMarkdown() ? referenceOf(whole.markdown()) : QStringList();
}

// The first lines where `lines` differ from `expected`.
QString differences(const QStringList& lines, const QStringList& expected) {
    QStringList differing;
    const QStringList compared = diff(lines, expected).split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < compared.size() && differing.size() < 8; ++i)
        if (compared[i].startsWith(QStringLiteral(" ≠ ")))
            differing << QStringLiteral("line %1:%2").arg(i).arg(compared[i].left(400));
    return differing.join(QLatin1Char('\n'));
}

// A finished reply shown as a stored one is: in a list's viewport of 800 by 600 (`onScreen`), or
// not on screen at all. It reads its text a part per turn and builds its pieces near the screen.
struct FinishedReply {
    QScrollArea area;
    LLMResponseWidget* view;

    FinishedReply(const QString& text, bool onScreen) : view(new LLMResponseWidget(text)) {
        area.setWidgetResizable(true);
        area.setWidget(view);
        area.resize(800, 600);
        if (onScreen)
            area.show();
    }
    MarkdownBody* body() const {
        const QList<MarkdownBody*> bodies = view->markdownBodies();
        return bodies.isEmpty() ? nullptr : bodies.first();
    }
    bool settled() const {
        const MarkdownBody* b = body();
        return b && !b->readsLater() && !b->buildsAhead();
    }
};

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

namespace {

// `count` paragraphs of about twenty words each.
QString wordyParagraphs(int count) {
    QString out;
    for (int i = 0; i < count; ++i)
        out += QStringLiteral("Paragraph %1 tells a little more about the build, its steps, and the tests "
                              "that guard them before each new release.\n\n")
                   .arg(i, 3, 10, QLatin1Char('0'));
    return out;
}

// `head`, a paragraph that pads it, then `tail`, whose line `line` (from 0) holds the character
// after the first 8 KB: a finished reply is read in parts that end at a line end past that.
QString withPartEndAt(const QString& head, const QString& tail, int line) {
    qsizetype lineStart = 0;
    for (int i = 0; i < line; ++i)
        lineStart = tail.indexOf(QLatin1Char('\n'), lineStart) + 1;
    const qsizetype padding = 8 * 1024 - head.size() - lineStart - 2;
    QString pad = QStringLiteral("Padding words. ").repeated(int(padding / 15) + 1).left(padding - 2);
    if (pad.endsWith(QLatin1Char(' ')))
        pad[pad.size() - 1] = QLatin1Char('.');
    return head + pad + QStringLiteral("\n\n") + tail;
}

// A long reply made at random from paragraphs that refer to a few labels, definitions of them
// (some more than once, some with a title on the next line), fences, indented code, lists,
// quotes, headings and HTML comments, each directly after the one before or after a blank line.
QString randomLongReply(quint32 seed) {
    std::mt19937 random(seed);
    const auto pick = [&](int n) { return int(random() % quint32(n)); };
    const QStringList labels = {QStringLiteral("man"), QStringLiteral("guide"), QStringLiteral("api"),
                                QStringLiteral("Notes"), QStringLiteral("faq")};
    const auto label = [&] { return labels[pick(int(labels.size()))]; };
    int defined = 0;
    const auto definition = [&] {
        ++defined;
        QString d =
            QLatin1Char('[') + label() + QStringLiteral("]: https://docs.test/") + QString::number(defined);
        if (pick(4) == 0)
            d += QStringLiteral("\n  \"Title %1\"").arg(defined);
        return d + QLatin1Char('\n');
    };
    const qsizetype size = 9 * 1024 + pick(2) * 8 * 1024;
    QString out;
    while (out.size() < size) {
        switch (pick(9)) {
        case 0:
        case 1:
            out +=
                QStringLiteral("Some words about the build and [the %1][%1] or [%2], with more words after "
                               "them for a line that wraps.\n")
                    .arg(label(), label());
            break;
        case 2:
            out += definition();
            break;
        case 3:
            out += (pick(2) ? QStringLiteral("```") : QStringLiteral("~~~python")) +
                   QStringLiteral("\nx = 1\n") +
                   (pick(2) ? QStringLiteral("```\n") : QStringLiteral("~~~\n"));
            break;
        case 4:
            out += QStringLiteral("\n    indented code\n    more code\n");
            break;
        case 5:
            out += QStringLiteral("- an item about [%1]\n- ").arg(label()) +
                   (pick(2) ? definition() : QStringLiteral("another item\n"));
            break;
        case 6:
            out += QStringLiteral("> a quote that names [%1][]\n> ").arg(label()) +
                   (pick(2) ? definition() : QStringLiteral("and goes on\n"));
            break;
        case 7:
            out += QStringLiteral("## About [%1]\n").arg(label());
            break;
        case 8:
            out += QStringLiteral("<!-- a note -->\n");
            break;
        }
        if (pick(2))
            out += QLatin1Char('\n');
    }
    return out + QStringLiteral("END.\n");
}

// What a reply shows for `text` on each way it can come: read in parts as a finished reply is (off
// screen, and on screen with its pieces built near it), streamed (in cuts of `streamCut`, or at
// random when 0) until the stream ends and then set again as the finished text, and shown in a
// view that showed another long reply before; the first that differs from what the parser makes
// of the whole text.
QString firstDifference(const QString& text, int streamCut) {
    QList<std::pair<QString, QStringList>> ways;
    const auto settle = [&](const QString& how, const FinishedReply& reply) {
        ways.append({how, QTest::qWaitFor([&] { return reply.settled(); }) ? shown(*reply.view)
                                                                           : QStringList{"(never settled)"}});
    };
    settle(QStringLiteral("read in parts"), FinishedReply(text, false));
    settle(QStringLiteral("read in parts on screen"), FinishedReply(text, true));
    LLMResponseWidget stream;
    streamInto(stream, text, streamCut);
    stream.setStreaming(false);
    stream.flushPending();
    ways.append({QStringLiteral("at the end of its stream"), shown(stream)});
    stream.setContent(text);
    stream.flushPending();
    ways.append({QStringLiteral("set again after its stream"), shown(stream)});
    FinishedReply replaced(wordyParagraphs(90) + QStringLiteral("[man]: https://other.test\n"), true);
    if (!QTest::qWaitFor([&] { return replaced.settled(); }))
        return QStringLiteral("the reply to replace never settled");
    replaced.view->setContent(text);
    settle(QStringLiteral("replacing another reply"), replaced);

    const QStringList expected = finishedReference(text);
    for (const auto& [how, lines] : ways)
        if (lines != expected)
            return how + QStringLiteral(" | parser:\n") + differences(lines, expected);
    return {};
}

} // namespace

void TstMarkdownConformance::definitionsAnywhere_data() {
    QTest::addColumn<QString>("text");
    const QString see = QStringLiteral("See [the manual][man].\n\n");
    const QString head = see + wordyParagraphs(70);
    const QString man = QStringLiteral("[man]: https://example.org/manual\n");
    const QString end = QStringLiteral("\nEND.\n");
    QTest::newRow("after a fence") << head + QStringLiteral("```\ncode\n```\n") + man + end;
    QTest::newRow("after a fence, read at once")
        << see + wordyParagraphs(66) + QStringLiteral("```\ncode\n```\n") + man + end;
    QTest::newRow("after a paragraph") << head + QStringLiteral("A paragraph.\n\n") + man + end;
    QTest::newRow("after a fence in a quote") << head + QStringLiteral("> ```\n> code\n> ```\n") + man + end;
    QTest::newRow("after a fence that closes the reply's first part")
        << withPartEndAt(see + wordyParagraphs(40), QStringLiteral("```\ncode\n```\n") + man + end, 2);
    QTest::newRow("after a tilde fence, in the next part")
        << withPartEndAt(see + wordyParagraphs(40), QStringLiteral("~~~js\ncode\n~~~\n") + man + end, 1);
    QTest::newRow("after an indented block") << head + QStringLiteral("    code\n    more\n") + man + end;
    QTest::newRow("after an HTML comment") << head + QStringLiteral("<!-- a note -->\n") + man + end;
    QTest::newRow("after an HTML block and a blank line")
        << head + QStringLiteral("<div>\nraw\n</div>\n\n") + man + end;
    QTest::newRow("after a list") << head + QStringLiteral("- one\n- two\n\n") + man + end;
    QTest::newRow("in a list item, after its fence")
        << head + QStringLiteral("- one\n\n  ```\n  code\n  ```\n  ") + man + end;
    QTest::newRow("in a quote") << head + QStringLiteral("> a quote\n>\n> ") + man + end;
    QTest::newRow("its title in the next part") << withPartEndAt(
        see + wordyParagraphs(40),
        QStringLiteral("```\ncode\n```\n[man]: https://example.org/manual\n\"The manual\"\n") + end, 3);
    QTest::newRow("its destination in the next part")
        << withPartEndAt(see + wordyParagraphs(40),
                         QStringLiteral("```\ncode\n```\n[man]:\nhttps://example.org/manual\n") + end, 3);
    QTest::newRow("defined after a fence twice: the first wins")
        << head + QStringLiteral("```\ncode\n```\n[man]: https://first.test\n\n") + wordyParagraphs(70) +
               QStringLiteral("```\ncode\n```\n[man]: https://second.test\n") + end;
    QTest::newRow("defined, then again after a fence: the first wins")
        << QStringLiteral("[man]: https://first.test\n\n") + head + QStringLiteral("```\ncode\n```\n") + man +
               end;
    QTest::newRow("defined after a fence, then again: the first wins")
        << head + QStringLiteral("```\ncode\n```\n") + man + QLatin1Char('\n') + wordyParagraphs(70) +
               QStringLiteral("[MAN]: https://second.test\n") + end;
}

// A link anywhere in a long reply resolves as in the whole text read at once, wherever its
// definition stands and wherever the parts a finished reply is read in fall.
void TstMarkdownConformance::definitionsAnywhere() {
    QFETCH(QString, text);
    if (const QString difference = firstDifference(text, 0); !difference.isEmpty())
        QFAIL(qPrintable(difference));
}

void TstMarkdownConformance::definitionsAnywhereAtRandom_data() {
    QTest::addColumn<quint32>("seed");
    for (int seed = 1; seed <= 10; ++seed)
        QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << quint32(seed);
}

void TstMarkdownConformance::definitionsAnywhereAtRandom() {
    QFETCH(quint32, seed);
    const QString text = randomLongReply(seed);
    if (const QString difference = firstDifference(text, 61); !difference.isEmpty())
        QFAIL(qPrintable(difference + QStringLiteral("\n\nthe reply:\n") + text));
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
