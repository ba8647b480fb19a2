/*
 * Describes a Markdown text twice in the same line notation, so that a test can compare the two:
 * once from the cmark-gfm tree and once from what the reply widget's bodies report. For the first,
 * block nodes become indented lines, and the inline nodes in them become runs that marked() joins
 * into tagged text. For the second, the text reaches the widget in growing pieces and then whole,
 * or whole from the start. A mismatch is boiled down to its first differing lines.
 */
#include "support/markdown_reference.h"

#include "markdown/markdown_elements.h"
#include "markdown/markdown_stream.h"
#include "theme/material_icons.h"
#include "transcript/llm_response_widget.h"
#include "widgets/current_sandbox_target.h"
#include "widgets/markdown_body.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <random>

namespace ks::inline testing {

namespace {

// ---- The parser's own tree, written the way the reply view's structure is -----------------

QString typeOf(cmark_node* n) {
    return QString::fromLatin1(cmark_node_get_type_string(n));
}
QString literalOf(cmark_node* n) {
    const char* s = cmark_node_get_literal(n);
    // The parser gives null for nodes that carry no text of their own, which must not reach the
    // conversion as text.
    return s ? QString::fromUtf8(s) : QString();
}

// A stretch of text with one set of styles. The tree nests its styles; runs lay them flat, so
// neighbours can be compared and joined.
struct Run {
    QString text;
    bool link = false;
    QString href;
    bool em = false;
    bool strong = false;
    bool del = false;
    bool code = false;
};

// Declared ahead because the two functions call each other down the tree.
void inlineRuns(cmark_node* parent, Run flags, QList<Run>& runs);

// The styles come by value: a node adds its own to those around it and hands them to its children,
// and its siblings see none of it. A strong word inside emphasis thus ends up with both em and
// strong set.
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
        // Code shows without the emphasis or weight around it, but keeps an enclosing link or
        // strikethrough.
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
        // The mark is a run of its own with the same styles as the image's description, so
        // marked() puts both inside one link.
        Run mark = r;
        mark.text = QStringLiteral("🖼 ");
        runs << mark;
        inlineRuns(n, r, runs);
    } else {
        // A node of another kind adds no style and no text itself; what it contains still counts.
        inlineRuns(n, r, runs);
    }
}

void inlineRuns(cmark_node* parent, Run flags, QList<Run>& runs) {
    for (cmark_node* n = cmark_node_first_child(parent); n; n = cmark_node_next(n))
        nodeRuns(n, flags, runs);
}

// Writes the runs as tagged text and joins neighbours of equal style, so the result does not
// depend on how the parser split the text. Two plain runs, "a" and "b", give just "ab".
QString marked(const QList<Run>& runs) {
    QString out;
    Run open;
    bool any = false;
    // Tags close in the reverse of the order in which they are opened below, which keeps them
    // properly nested.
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
        // Skipped before the styles are compared, so an empty run neither closes a tag nor leaves
        // an empty pair.
        if (r.text.isEmpty())
            continue;
        // Any change of style closes all open tags and opens the new set. A strong "a" followed by
        // a "b" both strong and emphasised gives a strong pair around "a", then a fresh em and
        // strong pair around "b".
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

// Whether an inline node shows nothing but white space: a break, or text made only of blanks.
bool blankInline(cmark_node* n) {
    const QString t = typeOf(n);
    return t == QLatin1String("softbreak") || t == QLatin1String("linebreak") ||
           (t == QLatin1String("text") && literalOf(n).trimmed().isEmpty());
}

// A paragraph as the reply shows it: an image that stands in it is a view of its own between
// the words before and after it (those after it without the blanks that led to it).
struct Segment {
    QList<Run> words; // empty for an image
    // Null for words. An image without an address has an empty string here, not a null one, and so
    // still counts as an image.
    QString image;
};
// Only images that are direct children split the paragraph; one inside a link or emphasis stays
// among the words as a marked link. The words "see", an image and "now" give three segments, in
// that order.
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
    // Images with only blanks between them give one segment each, and the blanks are dropped.
    if (anyImage && onlyImages) {
        for (cmark_node* c : children)
            if (typeOf(c) == QLatin1String("image"))
                out << Segment{{}, QString::fromUtf8(cmark_node_get_url(c))};
        return out;
    }
    QList<cmark_node*> words;
    bool after = false;
    // Turns the words gathered so far into a segment. Words that are all blank give none, as
    // between two neighbouring images, but the list is emptied either way.
    auto flush = [&] {
        bool hasWords = false;
        for (cmark_node* w : words)
            hasWords = hasWords || !blankInline(w);
        if (hasWords) {
            Segment s;
            for (cmark_node* w : words)
                nodeRuns(w, {}, s.words);
            // Only a text node is trimmed: code keeps its own leading blanks. A text node gives
            // exactly one run, so the first run is the first word's.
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
            // Never reset: every later stretch of words in this paragraph follows some image.
            after = true;
            continue;
        }
        // Blank nodes right after an image are passed over, so that the list starts with the node
        // whose leading blanks flush() may have to trim.
        if (after && words.isEmpty() && blankInline(c))
            continue;
        words << c;
    }
    // Adds the words after the last image, or the whole paragraph when it has no image.
    flush();
    return out;
}

// Walks the block nodes in document order and writes their lines. Two measures make up the
// indentation: depth counts the list items around a block, and pad holds the blanks fixed by the
// quotes around it.
class Reference {
public:
    QStringList lines;

    void blocks(cmark_node* parent, int depth, const QString& pad) {
        for (cmark_node* n = cmark_node_first_child(parent); n; n = cmark_node_next(n))
            block(n, depth, pad);
    }

private:
    // Depth 2 with a pad of two blanks gives six blanks.
    static QString at(int depth, const QString& pad) { return pad + QString(2 * depth, QLatin1Char(' ')); }

    void segments(const QList<Segment>& segs, int depth, const QString& pad, qsizetype from = 0) {
        for (qsizetype i = from; i < segs.size(); ++i) {
            // The test is for null, not for empty, so that an image with an empty address is still
            // written as one.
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
            // Inside a quote the depth starts again at 0 and the indentation so far moves into the
            // pad. A quote at depth 1 is indented by two blanks, its content by four.
            blocks(n, 0, at(depth, pad) + QStringLiteral("  "));
        } else if (t == QLatin1String("code_block")) {
            QString code = literalOf(n);
            const QString info = QString::fromUtf8(cmark_node_get_fence_info(n)).trimmed();
            // The language is the first word of the fence's info: "cpp numbered" gives "cpp".
            const QString language = info.section(QLatin1Char(' '), 0, 0).trimmed();
            QString trimmed = code;
            // A block's text ends in a line feed, so the blanks at its end must go before the test
            // for a single line below.
            while (!trimmed.isEmpty() && trimmed.back().isSpace())
                trimmed.chop(1);
            // A short single line without a language is written trimmed and with no language: "ls
            // -la" gives "code : ls -la". At 81 characters it counts as an ordinary block.
            const bool chip =
                language.isEmpty() && !trimmed.contains(QLatin1Char('\n')) && trimmed.size() <= 80;
            if (chip)
                code = trimmed;
            // An ordinary block loses only the line feeds at its end; blanks on its last line
            // stay.
            while (code.endsWith(QLatin1Char('\n')))
                code.chop(1);
            // Line feeds inside the code are written as a backslash and an n, so that a block
            // takes exactly one line of the listing.
            lines << at(depth, pad) + QStringLiteral("code ") + (chip ? QString() : language) +
                         QStringLiteral(": ") + code.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
        } else if (t == QLatin1String("html_block")) {
            lines << at(depth, pad) + QStringLiteral("html: ") + literalOf(n).trimmed();
        } else if (t == QLatin1String("list")) {
            list(n, depth, pad);
        } else if (t == QLatin1String("table")) {
            // The table's own column count rules each row: cells past it are left out and missing
            // ones are filled in, so every row gives the same number of lines.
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
            // A block of another kind has no line of its own; its children are written at the same
            // depth.
            blocks(n, depth, pad);
        }
    }

    void list(cmark_node* n, int depth, const QString& pad) {
        const bool ordered = cmark_node_get_list_type(n) == CMARK_ORDERED_LIST;
        const QString delim =
            cmark_node_get_list_delim(n) == CMARK_PAREN_DELIM ? QStringLiteral(")") : QStringLiteral(".");
        // Counts on from the list's own start: one that starts at 3 with a parenthesis gives "3)",
        // then "4)". Only the first number written in the source matters.
        int number = cmark_node_get_list_start(n);
        for (cmark_node* item = cmark_node_first_child(n); item; item = cmark_node_next(item), ++number) {
            QString marker = ordered ? QString::number(number) + delim : QStringLiteral("•");
            // The tasklist extension gives its items a type of their own. Their box, ticked or
            // not, replaces the bullet or number.
            if (typeOf(item) == QLatin1String("tasklist"))
                marker = MaterialIcons::glyph(cmark_gfm_extensions_get_tasklist_item_checked(item) ? 0xE834
                                                                                                   : 0xE835);
            lines << at(depth, pad) + QStringLiteral("item ") + marker;
            cmark_node* first = cmark_node_first_child(item);
            // The children come one level deeper, on lines after the marker's, so even an item
            // with a single paragraph takes two lines.
            for (cmark_node* c = first; c; c = cmark_node_next(c))
                block(c, depth + 1, pad);
        }
    }
};

cmark_node* parse(const QString& markdown) {
    // Has to come before the lookups below, which find only registered extensions.
    cmark_gfm_core_extensions_ensure_registered();
    cmark_parser* parser = cmark_parser_new(CMARK_OPT_DEFAULT);
    // An extension that is not found is passed over, and its syntax is then read as ordinary
    // Markdown.
    for (const char* name : {"table", "strikethrough", "autolink", "tasklist"})
        if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser, ext);
    const QByteArray utf8 = markdown.toUtf8();
    cmark_parser_feed(parser, utf8.constData(), size_t(utf8.size()));
    cmark_node* doc = cmark_parser_finish(parser);
    // The finished tree outlives the parser and belongs to the caller, who frees it with
    // cmark_node_free().
    cmark_parser_free(parser);
    return doc;
}

} // namespace

QStringList referenceOf(const QString& markdown) {
    cmark_node* doc = parse(markdown);
    Reference r;
    r.blocks(doc, 0, {});
    // The lines hold copies of the text, so the tree can go before they are returned.
    cmark_node_free(doc);
    return r.lines;
}

QStringList shown(const LLMResponseWidget& view) {
    QStringList out;
    // The bodies' lines follow one another without a mark between them, so a reply split over
    // several bodies compares equal to the same blocks in one.
    for (const MarkdownBody* body : view.markdownBodies())
        out << body->structure();
    return out;
}

// Fed in cuts as a reply streams: what shows once the last piece arrived (`streaming`), then
// once the reply settled as the finished reply it became.
// `cut` 0: cuts of 1 to 24 characters at random (the same for the same text).
void streamInto(LLMResponseWidget& view, const QString& text, int cut) {
    // A seed given to qHash() keeps the process's random seed out of the result, so a failing text
    // is cut at the same places in the next run.
    std::mt19937 random(quint32(qHash(text, 7)));
    for (qsizetype i = 0; i < text.size();) {
        // The step ends at the text's end, and the view gets the whole text so far, not just the
        // new piece. With a cut of 5, a text of 12 characters is shown at lengths 5, 10 and 12.
        i = qMin(text.size(), i + (cut > 0 ? cut : qsizetype(random() % 24 + 1)));
        view.growContent(QStringView(text).left(i));
        view.flushPending();
    }
}
QStringList streamed(const QString& text, int cut, QStringList* streaming) {
    LLMResponseWidget view;
    streamInto(view, text, cut);
    // Read before setContent() below, or the state at the end of streaming would be lost. A null
    // pointer skips it.
    if (streaming)
        *streaming = shown(view);
    view.setContent(text);
    view.flushPending();
    return shown(view);
}

// Compares line by line at equal positions and does not look for moved lines: one extra line near
// the top makes those after it differ too, unless they happen to be equal. The shorter list is
// filled up with "(none)".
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

// What the parser makes of a finished reply, as the reply shows it.
QStringList finishedReference(const QString& text) {
    MarkdownStream whole(currentSandboxTarget());
    // Closed before the text goes in, so that the text is taken as a finished reply and not as one
    // still growing.
    whole.setOpen(false);
    whole.setText(text);
    // With no Markdown to show, the expected listing is empty.
    return whole.showMarkdown() ? referenceOf(whole.markdown()) : QStringList();
}

// The first lines where `lines` differ from `expected`.
QString differences(const QStringList& lines, const QStringList& expected) {
    QStringList differing;
    const QStringList compared = diff(lines, expected).split(QLatin1Char('\n'));
    // At most 8 lines of 400 characters each, which keeps a failure message readable. Positions
    // count from 0; equal listings give an empty string.
    for (qsizetype i = 0; i < compared.size() && differing.size() < 8; ++i)
        if (compared[i].startsWith(QStringLiteral(" ≠ ")))
            differing << QStringLiteral("line %1:%2").arg(i).arg(compared[i].left(400));
    return differing.join(QLatin1Char('\n'));
}

FinishedReply::FinishedReply(const QString& text, bool onScreen) : view(new LLMResponseWidget(text)) {
    area.setWidgetResizable(true);
    // The scroll area takes ownership of the view and destroys it along with itself.
    area.setWidget(view);
    // A fixed size, set before showing, so that the first layout already has its final width.
    area.resize(800, 600);
    if (onScreen)
        area.show();
}

MarkdownBody* FinishedReply::body() const {
    const QList<MarkdownBody*> bodies = view->markdownBodies();
    // Only the first body is looked at; null when the reply has none.
    return bodies.isEmpty() ? nullptr : bodies.first();
}

bool FinishedReply::settled() const {
    const MarkdownBody* b = body();
    // False as well while there is no body, so a test that waits for this also waits for the first
    // body to appear.
    return b && !b->readsLater() && !b->buildsAhead();
}

} // namespace ks::inline testing
