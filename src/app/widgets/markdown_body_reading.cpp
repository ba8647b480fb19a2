/*
 * Walks the elements kept in the body's piece views, in order, and turns them into strings; no
 * widget is consulted, so a piece whose view is not built reads the same as one that is. Three
 * recursive walks descend into quotes: one gathers bare text, one collects the outline entries
 * recorded at rendering, and one writes an indented line per block or marker. That last walk
 * recovers kinds, depths and markers from properties the renderer stored in the text documents,
 * and infers emphasis and code from character formats. It therefore depends on the renderer's
 * fonts, weights and property names, and must change along with them.
 */
#include "markdown/markdown_elements.h"
#include "widgets/code_block_view.h"
#include "widgets/code_font.h"
#include "widgets/markdown_body.h"
#include "widgets/markdown_piece_view.h"
#include "widgets/markdown_text_view.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextTable>

// What the body shows, read back: its text, what each piece rendered to, and its structure.
namespace ks::inline widgets {

// Images and rules add nothing here. List markers do appear, since they are ordinary characters of
// the text documents.
QString MarkdownBody::plainText() const {
    QStringList parts;
    std::function<void(const QList<MdElement>&)> walk = [&](const QList<MdElement>& elements) {
        for (const MdElement& e : elements) {
            if (e.kind == MdElement::Kind::Text)
                parts << e.doc->toPlainText();
            else if (e.kind == MdElement::Kind::CodeBlock || e.kind == MdElement::Kind::Chip)
                parts << e.code;
            else if (e.kind == MdElement::Kind::Quote)
                walk(e.children);
        }
    };
    for (const PieceView& pv : m_views)
        walk(pv.elements);
    return parts.join(QLatin1Char('\n'));
}

// A quote's own entry comes from its outline, so only the closing one is added here: a quote
// holding one paragraph gives "quote", "p", "/quote".
QStringList MarkdownBody::outline() const {
    QStringList out;
    std::function<void(const QList<MdElement>&)> walk = [&](const QList<MdElement>& elements) {
        for (const MdElement& e : elements) {
            out << e.outline;
            if (e.kind == MdElement::Kind::Quote) {
                walk(e.children);
                out << QStringLiteral("/quote");
            }
        }
    };
    for (const PieceView& pv : m_views)
        walk(pv.elements);
    return out;
}

namespace {

// The text of a run of characters with what marks it: links with their targets, emphasis,
// strong text, struck text and code spans.
QString markedText(const QTextBlock& block, int baseWeight, bool baseItalic) {
    QString out;
    bool link = false;
    QString href;
    bool em = false;
    bool strong = false;
    bool del = false;
    bool code = false;
    bool any = false;
    // Closes in the reverse of the order in which the tags are opened below, so the tags nest
    // properly.
    auto close = [&] {
        if (code)
            out += QStringLiteral("</code>");
        if (del)
            out += QStringLiteral("</del>");
        if (strong)
            out += QStringLiteral("</strong>");
        if (em)
            out += QStringLiteral("</em>");
        if (link)
            out += QStringLiteral("</a>");
    };
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        const QTextCharFormat c = f.charFormat();
        // Markers are skipped because structure() writes them as item lines of their own.
        if (c.hasProperty(MdProperty::kMarker))
            continue;
        // A link without a target is a link all the same.
        const bool fLink = c.isAnchor();
        const QString fHref = fLink ? c.anchorHref() : QString();
        const bool fCode = c.fontFamilies().toStringList().value(0) == CodeFont::family();
        // Emphasis is a difference from the surrounding slant: quoted text is italic and emphasis
        // in it upright. Code spans are always upright, so without the check for code each one in
        // a quote would read as emphasis.
        const bool fEm = !fCode && c.fontItalic() != baseItalic;
        const bool fStrong = !fCode && c.fontWeight() > baseWeight;
        const bool fDel = c.fontStrikeOut();
        // Any change closes every open tag and opens the new set, even for marks that carry on.
        // Bold "ab" with only "b" struck gives <strong>a</strong><strong><del>b</del></strong>.
        if (!any || fLink != link || fHref != href || fEm != em || fStrong != strong || fDel != del ||
            fCode != code) {
            if (any)
                close();
            if (fLink)
                out += QStringLiteral("<a ") + fHref + QLatin1Char('>');
            if (fEm)
                out += QStringLiteral("<em>");
            if (fStrong)
                out += QStringLiteral("<strong>");
            if (fDel)
                out += QStringLiteral("<del>");
            if (fCode)
                out += QStringLiteral("<code>");
            link = fLink;
            href = fHref;
            em = fEm;
            strong = fStrong;
            del = fDel;
            code = fCode;
            any = true;
        }
        // Hard line breaks are stored as line separators inside one block, so an entry can hold
        // real line feeds.
        out += QString(f.text()).replace(QChar::LineSeparator, QLatin1Char('\n'));
    }
    if (any)
        close();
    return out;
}

} // namespace

QStringList MarkdownBody::structure() const {
    QStringList out;
    const MdTypography& type = typography();
    std::function<void(const QList<MdElement>&, int, bool)> walk = [&](const QList<MdElement>& elements,
                                                                       int indent, bool quote) {
        const QString pad(indent, QLatin1Char(' '));
        for (const MdElement& e : elements) {
            // Depth counts list levels, two spaces each. Text elements keep depth 0, as their
            // blocks carry their own levels.
            const QString at = pad + QString(e.depth * 2, QLatin1Char(' '));
            switch (e.kind) {
            case MdElement::Kind::Text:
                for (QTextBlock b = e.doc->begin(); b.isValid(); b = b.next()) {
                    const QTextBlockFormat f = b.blockFormat();
                    const QString kind = f.property(MdProperty::kKind).toString();
                    // The line that holds a table, and the one after it, show nothing.
                    if (kind.isEmpty() || kind == QLatin1String("table"))
                        continue;
                    int level = f.property(MdProperty::kDepth).toInt();
                    // A cell's block has no depth property and would read as 0; the level is
                    // stored on the table's format instead.
                    if (const QTextTable* table = QTextCursor(b).currentTable())
                        level = table->format().property(MdProperty::kDepth).toInt();
                    const QString depth = pad + QString(level * 2, QLatin1Char(' '));
                    // The marker of a list item: its characters, before the item's text.
                    QString marker;
                    for (auto it = b.begin(); !it.atEnd(); ++it)
                        if (it.fragment().charFormat().hasProperty(MdProperty::kMarker))
                            marker += it.fragment().text();
                    marker = marker.trimmed();
                    // An item's content sits one level deeper than its list, so its marker line
                    // steps back two spaces: at level 1, "item •" starts at column 0 and "p: ..."
                    // follows at column 2.
                    if (!marker.isEmpty())
                        out << depth.left(qMax(0, depth.size() - 2)) + QStringLiteral("item ") + marker;
                    // Such a block holds a marker alone, for an item that does not start with
                    // prose, so there is no text to write.
                    if (kind == QLatin1String("item"))
                        continue;
                    int weight = QFont::Normal;
                    QString name = kind;
                    if (f.headingLevel() > 0) {
                        // The heading's own weight is the baseline; measured against normal
                        // weight, the whole heading would read as strong.
                        weight = type.headings[f.headingLevel() - 1].weight;
                        name = QStringLiteral("h%1").arg(f.headingLevel());
                    } else if (kind == QLatin1String("th")) {
                        weight = type.tableHeaderWeight;
                    }
                    out << depth + name + QStringLiteral(": ") + markedText(b, weight, quote);
                }
                break;
            case MdElement::Kind::CodeBlock:
            case MdElement::Kind::Chip: {
                // Works on a copy, since the replacement below edits the string in place. Trailing
                // line feeds go and inner ones are escaped, keeping the code on one line.
                QString code = e.code;
                while (code.endsWith(QLatin1Char('\n')))
                    code.chop(1);
                out << at + QStringLiteral("code ") + e.language + QStringLiteral(": ") +
                           code.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
                break;
            }
            case MdElement::Kind::Image:
                out << at + QStringLiteral("image ") + e.url;
                break;
            case MdElement::Kind::Rule:
                out << at + QStringLiteral("hr");
                break;
            case MdElement::Kind::Quote:
                out << at + QStringLiteral("quote");
                // Depths inside a quote start again at 0, so the position is handed down as an
                // indent: a quote at depth 1 stands at column 2 and its children at 4. The flag
                // makes italic the baseline.
                walk(e.children, int(at.size()) + 2, true);
                break;
            }
        }
    };
    for (const PieceView& pv : m_views)
        walk(pv.elements, 0, false);
    return out;
}

} // namespace ks::inline widgets
