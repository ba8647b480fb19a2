#include "markdown/markdown_stream_document.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextList>
#include <algorithm>

namespace ks::inline markdown {

namespace {

QTextCharFormat formatAt(const QTextBlock& block, int offset) {
    const int pos = block.position() + offset;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        if (f.position() <= pos && pos < f.position() + f.length())
            return f.charFormat();
    }
    return block.charFormat();
}

bool drawsOnSpaces(const QTextCharFormat& format) {
    return format.hasProperty(QTextFormat::BackgroundBrush) || format.fontUnderline() ||
           format.fontStrikeOut() || format.fontOverline();
}

} // namespace

MarkdownStreamDocument::MarkdownStreamDocument(const QTextDocument& source, qreal width)
    : m_doc(source.clone()), m_width(width) {
    m_doc->setUndoRedoEnabled(false);
    m_doc->setTextWidth(width);
    keepGlyphs(m_doc->begin());
}

void MarkdownStreamDocument::keepGlyphs(QTextBlock from) {
    // While a reply streams with its end in view, every new line moves what is on screen and
    // all of it is painted again: lines that keep their shaped glyphs are drawn without being
    // shaped anew each time.
    for (; from.isValid(); from = from.next())
        if (QTextLayout* layout = from.layout())
            layout->setCacheEnabled(true);
}

MarkdownStreamDocument::~MarkdownStreamDocument() = default;

QList<MarkdownStreamDocument::Run> MarkdownStreamDocument::runsOf(const QTextBlock& block) {
    QList<Run> runs;
    const int base = block.position();
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        if (f.isValid())
            runs.append({f.position() - base, f.length(), f.charFormat()});
    }
    return runs;
}

int MarkdownStreamDocument::agreeingFormats(const QList<Run>& a, int aFrom, const QList<Run>& b, int bFrom,
                                            int length) {
    // The first runs that reach past the starts (runs are in order).
    auto firstReaching = [](const QList<Run>& runs, int from) {
        return qsizetype(std::partition_point(runs.begin(), runs.end(),
                                              [from](const Run& r) { return r.start + r.length <= from; }) -
                         runs.begin());
    };
    qsizetype ia = firstReaching(a, aFrom);
    qsizetype ib = firstReaching(b, bFrom);
    for (int pos = 0; pos < length;) {
        while (ia < a.size() && a[ia].start + a[ia].length <= aFrom + pos)
            ++ia;
        while (ib < b.size() && b[ib].start + b[ib].length <= bFrom + pos)
            ++ib;
        if (ia >= a.size() || ib >= b.size() || a[ia].format != b[ib].format)
            return pos;
        pos += qMin(a[ia].start + a[ia].length - (aFrom + pos), b[ib].start + b[ib].length - (bFrom + pos));
    }
    return length;
}

bool MarkdownStreamDocument::sameRuns(const QList<Run>& a, int aFrom, const QList<Run>& b, int bFrom,
                                      int length) {
    return agreeingFormats(a, aFrom, b, bFrom, length) == length;
}

int MarkdownStreamDocument::sharedStart(const QString& aText, const QList<Run>& a, int aFrom,
                                        const QString& bText, const QList<Run>& b, int bFrom) {
    int n = 0;
    const int most = int(qMin(aText.size() - aFrom, bText.size() - bFrom));
    while (n < most && aText[aFrom + n] == bText[bFrom + n])
        ++n;
    // Then as far as the formats agree too.
    return agreeingFormats(a, aFrom, b, bFrom, n);
}

void MarkdownStreamDocument::rewrite(QTextDocument* doc, int at, int oldLength, int keep, const QString& text,
                                     const QList<Run>& runs) {
    QTextCursor c(doc);
    c.beginEditBlock();
    c.setPosition(at + keep);
    if (keep < oldLength) {
        c.setPosition(at + oldLength, QTextCursor::KeepAnchor);
        c.removeSelectedText();
    }
    for (const Run& r : runs) {
        const int start = qMax(r.start, keep);
        const int end = r.start + r.length;
        if (end > start)
            c.insertText(text.mid(start, end - start), r.format);
    }
    c.endEditBlock();
}

bool MarkdownStreamDocument::sameContent(const QTextDocument& a, const QTextDocument& b) {
    if (&a == &b)
        return true;
    if (a.blockCount() != b.blockCount() || a.characterCount() != b.characterCount() ||
        !a.rootFrame()->childFrames().isEmpty() || !b.rootFrame()->childFrames().isEmpty() ||
        a.rootFrame()->frameFormat() != b.rootFrame()->frameFormat() || a.defaultFont() != b.defaultFont() ||
        a.documentMargin() != b.documentMargin() || a.indentWidth() != b.indentWidth())
        return false;
    for (QTextBlock x = a.begin(), y = b.begin(); x.isValid() && y.isValid(); x = x.next(), y = y.next()) {
        const QString text = x.text();
        if (text != y.text() || x.blockFormat() != y.blockFormat() || x.charFormat() != y.charFormat() ||
            !sameRuns(runsOf(x), 0, runsOf(y), 0, int(text.size())))
            return false;
        // A list item's marker is drawn from its list's format.
        const QTextList* xl = x.textList();
        const QTextList* yl = y.textList();
        if (bool(xl) != bool(yl) ||
            (xl && (xl->format() != yl->format() || xl->itemNumber(x) != yl->itemNumber(y))))
            return false;
    }
    return true;
}

QList<MarkdownStreamDocument::Run> MarkdownStreamDocument::runsFrom(const QTextBlock& block, int from,
                                                                    QString* text) {
    // From the block's end back to `from`: the cost is what follows `from`, not the block.
    QList<Run> runs;
    QStringList parts;
    const int base = block.position() + from;
    // Walking back, a fragment is given merged with the ones of its format after it (an edit
    // inside the block leaves those apart): each ends where the one read before it starts.
    int limit = block.position() + block.length() - 1;
    auto it = block.end();
    while (it != block.begin()) {
        --it;
        const QTextFragment f = it.fragment();
        if (!f.isValid())
            continue;
        const int end = qMin(f.position() + f.length(), limit);
        if (end <= base)
            break;
        const int start = qMax(f.position(), base);
        if (end > start) {
            parts.prepend(f.text().mid(start - f.position(), end - start));
            runs.prepend({start - base, end - start, f.charFormat()});
        }
        limit = qMin(limit, f.position());
    }
    *text = parts.join(QString());
    return runs;
}

bool MarkdownStreamDocument::grow(const QTextDocument& source, int unchanged) {
    m_changedAt = -1;
    // Tables are frames of their own: their layout is not followed here.
    if (!source.rootFrame()->childFrames().isEmpty() || !m_doc->rootFrame()->childFrames().isEmpty())
        return false;
    const int count = source.blockCount();
    if (count < 1 || m_doc->blockCount() != count + m_lineBlocks)
        return false;
    QTextBlock s = source.begin();
    QTextBlock v = m_doc->begin();
    for (int i = 0; i + 1 < count; ++i, s = s.next(), v = v.next()) {
        const QString text = s.text();
        if (text != v.text() || s.blockFormat() != v.blockFormat() || s.charFormat() != v.charFormat() ||
            !sameRuns(runsOf(s), 0, runsOf(v), 0, int(text.size())))
            return false;
    }
    const int from = int(m_lineText.size());
    if (m_lineBlocks > 0) {
        if (s.blockFormat() != m_blockFormat || s.charFormat() != m_blockCharFormat)
            return false;
        // What the caller says is as it was needs no comparing: the lines cut off are compared
        // from there on.
        const int checked = qBound(0, unchanged, from);
        if (s.length() - 1 < from)
            return false;
        if (checked < from) {
            QString text;
            const QList<Run> runs = runsFrom(s, checked, &text);
            if (!QStringView(text).startsWith(QStringView(m_lineText).mid(checked)) ||
                !sameRuns(runs, 0, m_lineRuns, checked, from - checked))
                return false;
        }
        for (int i = 0; i < m_lineBlocks; ++i)
            v = v.next();
    } else if (s.blockFormat() != v.blockFormat() || s.charFormat() != v.charFormat()) {
        return false;
    }
    QString text; // of the source's last block from `from` on
    const QList<Run> runs = runsFrom(s, from, &text);
    const QString tail = v.text();
    const int keep = sharedStart(text, runs, 0, tail, runsOf(v), 0);
    if (keep == tail.size() && keep == text.size())
        return true;
    // A line was cut where its next word did not fit: once that word changes (a marker that
    // stood beside it turns into a format), it might, and the cut no longer holds.
    if (m_lineBlocks > 0 && keep < tail.size()) {
        QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, tail);
        if (keep < breaks.toNextBoundary() || breaks.position() < 0)
            return false;
    }
    m_changedAt = v.position() + keep;
    rewrite(m_doc.get(), v.position(), int(tail.size()), keep, text, runs);
    keepGlyphs(m_doc->lastBlock());
    return true;
}

void MarkdownStreamDocument::splitFinishedLines() {
    if (m_width <= 0 || !m_doc->rootFrame()->childFrames().isEmpty())
        return;
    QTextBlock tail = m_doc->lastBlock();
    m_doc->documentLayout()->blockBoundingRect(tail); // lays the block out
    const QTextLayout* layout = tail.layout();
    if (!layout || layout->lineCount() < 2)
        return;
    const QString text = tail.text();
    QList<int> ends;
    int previous = 0;
    for (int i = 0; i + 1 < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        const int end = line.textStart() + line.textLength();
        if (end <= previous || end >= text.size())
            return;
        previous = end;
        // The spaces that end a wrapped line draw their background and lines otherwise than
        // the spaces that end a paragraph: a line ending inside a code span, a struck or
        // underlined run stays with the next.
        if (text.at(end - 1).isSpace() && drawsOnSpaces(formatAt(tail, end - 1)))
            continue;
        ends.append(end);
    }
    if (ends.isEmpty())
        return;
    if (m_lineBlocks == 0) {
        m_blockFormat = tail.blockFormat();
        m_blockCharFormat = tail.charFormat();
    }
    QTextBlockFormat first = m_blockFormat;
    first.setBottomMargin(0);
    QTextBlockFormat middle = first;
    middle.setTopMargin(0);
    middle.setTextIndent(0);
    QTextBlockFormat last = m_blockFormat;
    last.setTopMargin(0);
    last.setTextIndent(0);

    const QList<Run> runs = runsOf(tail);
    const int base = tail.position();
    QTextCursor c(m_doc.get());
    c.beginEditBlock();
    c.setPosition(base);
    c.setBlockFormat(m_lineBlocks == 0 ? first : middle);
    // From the last cut up, so the positions of the earlier ones stay.
    for (qsizetype i = ends.size() - 1; i >= 0; --i) {
        c.setPosition(base + ends[i]);
        // A hard line break ends its line as the block break now does: kept, it would add an
        // empty line.
        if (text.at(ends[i] - 1) == QChar::LineSeparator)
            c.deletePreviousChar();
        c.insertBlock(i + 1 < ends.size() ? middle : last, m_blockCharFormat);
    }
    c.endEditBlock();
    keepGlyphs(m_doc->findBlock(base));

    const int cut = ends.last();
    for (const Run& r : runs)
        if (r.start < cut)
            m_lineRuns.append({int(m_lineText.size()) + r.start, qMin(r.length, cut - r.start), r.format});
    m_lineText += text.left(cut);
    m_lineBlocks += int(ends.size());
}

} // namespace ks::inline markdown
