#include "markdown/markdown_stream.h"
#include "markdown/markdown_stream_document.h"
#include "widgets/code_font.h"
#include "widgets/markdown_body.h"
#include "widgets/markdown_piece_view.h"
#include "widgets/markdown_text_view.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>

// How the last paragraph of a streaming text grows without being rendered whole again: the plain
// prose that arrived is added as it is, or only its open end is rendered.
namespace ks::inline widgets {

bool MarkdownBody::growPlainText(PieceView& pv, QStringView markdown) {
    const qsizetype growth = m_stream->plainGrowth();
    if (growth <= 0 || !pv.view || pv.open || pv.elements.isEmpty() ||
        pv.markdown.size() + growth != markdown.size() || (m_glossary && !m_glossary->terms.isEmpty()))
        return false;
    MdElement& e = pv.elements.last();
    if (e.kind != MdElement::Kind::Text || !e.doc || !e.doc->rootFrame()->childFrames().isEmpty())
        return false;
    const QTextBlock block = e.doc->lastBlock();
    // A heading names its text in the outline; HTML shows as it came.
    if (block.blockFormat().headingLevel() > 0 ||
        block.blockFormat().property(MdProperty::kKind).toString() == QLatin1String("html"))
        return false;
    // The spaces that end a paragraph are dropped: they show once text follows them. What
    // the piece ended in must be what its last paragraph ends in.
    const QString& old = pv.markdown;
    qsizetype end = old.size();
    while (end > 0 && old[end - 1] == QLatin1Char(' '))
        --end;
    if (end == 0)
        return false;
    QStringView added = markdown.mid(end);
    while (!added.isEmpty() && added.back() == QLatin1Char(' '))
        added.chop(1);
    QTextCursor cursor(e.doc.get());
    // A cursor that moves or inserts looks up where it stands on its line, and in a paragraph
    // never laid out (this rendering is shown through a copy) that breaks all of its text into
    // items again: on every token, for the whole paragraph. Within an edit it does not.
    cursor.beginEditBlock();
    auto endEdit = qScopeGuard([&cursor] { cursor.endEditBlock(); });
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat format;
    if (MarkdownStream::isPlainChar(old[end - 1])) {
        constexpr qsizetype kCompared = 32;
        qsizetype start = end;
        while (start > 0 && end - start < kCompared && MarkdownStream::isPlainChar(old[start - 1]))
            --start;
        // The block's last characters, without copying a long paragraph whole.
        const int n = int(end - start);
        const int blockEnd = block.position() + block.length() - 1;
        if (block.length() - 1 < n)
            return false;
        QTextCursor last(e.doc.get());
        last.setPosition(blockEnd - n);
        last.setPosition(blockEnd, QTextCursor::KeepAnchor);
        if (last.selectedText() != QStringView(old).mid(start, n))
            return false;
        // Text after a link (an autolink ends in a letter) is not part of it.
        format = cursor.charFormat();
        if (format.isAnchor() || format.hasProperty(MdProperty::kMarker))
            return false;
    } else if (!added.isEmpty() && added.front() != QLatin1Char(' ')) {
        return false;
    } else {
        // After markdown that closed (emphasis, a code span, a link), prose that follows a
        // space is the paragraph's own: nothing left open can reach past the end.
        format = block.charFormat();
    }
    pv.markdown.append(markdown.mid(pv.markdown.size()));
    if (added.isEmpty())
        return true;
    const int unchanged = block.length() - 1;
    cursor.insertText(added.toString(), format);
    endEdit.dismiss();
    cursor.endEditBlock();
    static_cast<MarkdownTextView*>(pv.widgets.last())->growDocument(e.doc, unchanged);
    return true;
}

namespace {

// Whether a line of `text` after its first could turn the lines before it into a table's head
// or a heading: a row of dashes, equals signs, colons and pipes.
bool underlinesAbove(QStringView text) {
    for (qsizetype nl = text.indexOf(QLatin1Char('\n')); nl >= 0;
         nl = text.indexOf(QLatin1Char('\n'), nl + 1)) {
        const qsizetype end = text.indexOf(QLatin1Char('\n'), nl + 1);
        const QStringView line = text.mid(nl + 1, (end < 0 ? text.size() : end) - nl - 1).trimmed();
        bool marks = !line.isEmpty();
        for (const QChar c : line)
            marks = marks && QStringView(u"-=|: \t").contains(c);
        if (marks && (line.contains(QLatin1Char('-')) || line.contains(QLatin1Char('='))))
            return true;
    }
    return false;
}

bool isCodeRun(const QTextCharFormat& format) {
    return format.fontFamilies().toStringList().contains(CodeFont::family());
}

// Whether rendered prose leaves nothing open that later text could close: every emphasis,
// strike and code marker was taken (one left as text could still pair with a later one, unless
// spaces stand on both sides of it, or letters on both sides of an underscore), every bracket
// closed and no link target begun, and no "<" that could start a tag or an address.
bool closedProse(const QString& text, const QList<MarkdownStreamDocument::Run>& runs) {
    int brackets = 0;
    auto spaceAt = [&text](qsizetype i) { return i < 0 || i >= text.size() || text[i].isSpace(); };
    auto wordAt = [&text](qsizetype i) { return i >= 0 && i < text.size() && text[i].isLetterOrNumber(); };
    for (const MarkdownStreamDocument::Run& r : runs) {
        if (isCodeRun(r.format))
            continue;
        for (qsizetype i = r.start; i < r.start + r.length && i < text.size(); ++i) {
            const QChar c = text[i];
            switch (c.unicode()) {
            case u'*':
            case u'_':
            case u'~': {
                qsizetype end = i;
                while (end + 1 < text.size() && text[end + 1] == c)
                    ++end;
                const bool loose = spaceAt(i - 1) && spaceAt(end + 1);
                const bool inWord = c == QLatin1Char('_') && wordAt(i - 1) && wordAt(end + 1);
                if (!loose && !inWord)
                    return false;
                i = end;
                break;
            }
            case u'`':
                return false;
            case u'<':
                if (i + 1 < text.size() &&
                    (text[i + 1].isLetter() || QStringView(u"/!?").contains(text[i + 1])))
                    return false;
                break;
            case u'[':
                ++brackets;
                break;
            case u']':
                if (i + 1 < text.size() && text[i + 1] == QLatin1Char('('))
                    return false;
                brackets = qMax(0, brackets - 1);
                break;
            default:
                break;
            }
        }
    }
    return brackets == 0;
}

} // namespace

void MarkdownBody::markOpenParagraph(PieceView& pv, const QString& type, bool last) {
    pv.openAt = -1;
    pv.openText = 0;
    pv.openOutline = 0;
    pv.nextCut = 0;
    if (!last || pv.open || type != QLatin1String("paragraph") || pv.elements.size() != 1)
        return;
    const MdElement& e = pv.elements.first();
    if (e.kind == MdElement::Kind::Text && e.doc && e.indent == 0 && e.doc->blockCount() == 1 &&
        e.doc->rootFrame()->childFrames().isEmpty())
        pv.openAt = 0;
}

bool MarkdownBody::growOpenParagraph(PieceView& pv) {
    const QString& md = m_stream->markdown();
    if (pv.openAt < 0 || !pv.view || pv.open || m_stream->fenceOpen() || !pv.ownDefinitions.isEmpty() ||
        pv.elements.size() != 1 || (m_glossary && !m_glossary->terms.isEmpty()))
        return false;
    const qsizetype from = pv.start + pv.openAt;
    const qsizetype changed = m_stream->changedFrom();
    if (changed < from || from >= md.size())
        return false;
    // Until its first line is complete, the paragraph may still belong to the block before it
    // (a table's next row): that is rendered with it.
    const qsizetype index = m_views.size() - 1;
    if (index > 0) {
        const qsizetype lineEnd = md.indexOf(QLatin1Char('\n'), pv.start);
        if (m_final < index ||
            !((lineEnd >= 0 && lineEnd < changed) || (pv.start < changed && startsFresh(index))))
            return false;
    }
    // What arrived must leave one paragraph, with what is before it too: no link definition, no
    // row that would make a table's head or a heading of the lines above it.
    const QStringView open = QStringView(md).mid(from);
    if (open.contains(QLatin1String("]:")) || underlinesAbove(open))
        return false;
    ++m_renders;
    QList<MdBlock> blocks = renderMarkdownBlocks(open.toString(), options(false), m_definitions);
    if (blocks.size() != 1 || blocks.first().type != QLatin1String("paragraph") ||
        blocks.first().elements.size() != 1)
        return false;
    const MdElement& fresh = blocks.first().elements.first();
    MdElement& e = pv.elements.first();
    if (fresh.kind != MdElement::Kind::Text || !fresh.doc || fresh.doc->blockCount() != 1 ||
        !fresh.doc->rootFrame()->childFrames().isEmpty() || e.kind != MdElement::Kind::Text || !e.doc ||
        e.doc->blockCount() != 1)
        return false;
    const QTextBlock shown = e.doc->firstBlock();
    const QTextBlock now = fresh.doc->firstBlock();
    if (now.blockFormat() != shown.blockFormat() || now.charFormat() != shown.charFormat() ||
        shown.length() - 1 < pv.openText)
        return false;

    // The paragraph's text from the open end on becomes the new rendering of it: the part both
    // share stays, the rest is written once, run by run.
    using Run = MarkdownStreamDocument::Run;
    QString was;
    const QList<Run> wasRuns = MarkdownStreamDocument::runsFrom(shown, pv.openText, &was);
    QString text;
    const QList<Run> runs = MarkdownStreamDocument::runsFrom(now, 0, &text);
    const int keep = MarkdownStreamDocument::sharedStart(was, wasRuns, 0, text, runs, 0);
    if (keep < was.size() || keep < text.size()) {
        const int at = shown.position() + pv.openText;
        MarkdownStreamDocument::rewrite(e.doc.get(), at, int(was.size()), keep, text, runs);
        if (auto* view = qobject_cast<MarkdownTextView*>(innerOf(pv.widgets.first())))
            view->growDocument(e.doc, pv.openText + keep);
    }
    e.outline = e.outline.mid(0, pv.openOutline) + (pv.openAt == 0 ? fresh.outline : fresh.outline.mid(1));
    pv.markdown.truncate(qMax(qsizetype(0), m_stream->changedFrom() - pv.start));
    pv.markdown.append(QStringView(md).mid(pv.start + pv.markdown.size()));
    closeParagraphHead(pv, text, runs);
    return true;
}

void MarkdownBody::closeParagraphHead(PieceView& pv, const QString& openText,
                                      const QList<MarkdownStreamDocument::Run>& openRuns) {
    // The open end is kept between a few hundred characters and a few times that: the head
    // rendered alone to check it costs about what one frame's rendering costs.
    constexpr qsizetype kMost = 768;
    constexpr qsizetype kLeast = 192;
    constexpr qsizetype kRetry = 256;
    const QString& md = m_stream->markdown();
    const qsizetype from = pv.start + pv.openAt;
    const qsizetype end = md.size();
    if (end - from < kMost || end < pv.nextCut)
        return;
    pv.nextCut = end + kRetry;
    // The head ends before a space that is followed by a letter: no line, list or block starts
    // there, and nothing that starts after it reaches back over the space.
    qsizetype cut = end - kLeast;
    while (cut > from + 1 && !(md[cut - 1] == QLatin1Char(' ') && md[cut].isLetter() &&
                               md[cut - 2] != QLatin1Char(' ') && md[cut - 2] != QLatin1Char('\n')))
        --cut;
    if (cut <= from + 1)
        return;
    ++m_renders;
    QList<MdBlock> blocks = renderMarkdownBlocks(md.mid(from, cut - 1 - from), options(false), m_definitions);
    if (blocks.size() != 1 || blocks.first().type != QLatin1String("paragraph") ||
        blocks.first().elements.size() != 1)
        return;
    const MdElement& head = blocks.first().elements.first();
    if (head.kind != MdElement::Kind::Text || !head.doc || head.doc->blockCount() != 1)
        return;
    QString headText;
    const QList<MarkdownStreamDocument::Run> headRuns =
        MarkdownStreamDocument::runsFrom(head.doc->firstBlock(), 0, &headText);
    // The head alone renders as it does followed by the rest, and the space after it is text.
    if (!closedProse(headText, headRuns) || openText.size() <= headText.size() ||
        openText[headText.size()] != QLatin1Char(' ') || !openText.startsWith(headText) ||
        !MarkdownStreamDocument::sameRuns(headRuns, 0, openRuns, 0, int(headText.size())))
        return;
    pv.openOutline += head.outline.size() - (pv.openAt == 0 ? 0 : 1);
    pv.openText += int(headText.size()) + 1;
    pv.openAt = cut - pv.start;
}

} // namespace ks::inline widgets
