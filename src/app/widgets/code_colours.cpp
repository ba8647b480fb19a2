#include "widgets/code_colours.h"

#include <QElapsedTimer>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>

namespace ks::inline widgets {

CodeColours::CodeColours(QTextDocument* doc) : QObject(doc), m_doc(doc) {}

void CodeColours::apply(const QString& code, const HighlightResult& result, const HighlightTheme& theme) {
    if (m_theme != &theme)
        m_formats.clear();
    m_code = code;
    m_spans = result.ok ? result.spans : QList<HighlightSpan>();
    m_theme = &theme;
    m_lineCount = code.count(QLatin1Char('\n')) + 1;
    m_next = 0;
    m_lineStart = 0;
    m_span = 0;
    colourSome(m_lineCount <= kAtOnceLines);
}

void CodeColours::clear() {
    m_code.clear();
    m_spans.clear();
    m_lineCount = 0;
    m_next = 0;
}

void CodeColours::schedule() {
    if (m_scheduled)
        return;
    m_scheduled = true;
    // A zero timer runs after the paint and input events already queued, so the window stays
    // live between slices.
    QTimer::singleShot(0, this, [this] {
        m_scheduled = false;
        colourSome(false);
    });
}

QList<QTextLayout::FormatRange> CodeColours::nextLineRanges() {
    qsizetype end = m_code.indexOf(QLatin1Char('\n'), m_lineStart);
    if (end < 0)
        end = m_code.size();
    QList<QTextLayout::FormatRange> ranges;
    while (m_span < m_spans.size() && m_spans[m_span].start + m_spans[m_span].length <= m_lineStart)
        ++m_span;
    // A span may run over several lines (a block comment): each line gets its part.
    for (qsizetype k = m_span; k < m_spans.size() && m_spans[k].start < end; ++k) {
        const HighlightSpan& span = m_spans[k];
        const qsizetype from = qMax<qsizetype>(span.start, m_lineStart);
        const qsizetype to = qMin<qsizetype>(span.start + span.length, end);
        if (to <= from)
            continue;
        auto known = m_formats.constFind(span.classes);
        if (known == m_formats.cend())
            known = m_formats.insert(span.classes, m_theme->formatFor(span.classes));
        ranges.append({int(from - m_lineStart), int(to - from), *known});
    }
    m_lineStart = end + 1;
    ++m_next;
    return ranges;
}

void CodeColours::colourSome(bool all) {
    if (!m_doc || done())
        return;
    QElapsedTimer clock;
    clock.start();
    QTextBlock block = m_doc->findBlockByNumber(int(m_next));
    // Lines are laid out again a chunk at a time, inside the slice, so that its clock counts
    // the layout too.
    constexpr int kChunk = 32;
    while (block.isValid() && !done()) {
        const int from = block.position();
        int to = from;
        for (int n = 0; n < kChunk && block.isValid() && !done(); ++n) {
            block.layout()->setFormats(nextLineRanges());
            to = block.position() + block.length();
            block = block.next();
        }
        m_doc->markContentsDirty(from, to - from);
        if (!all && clock.elapsed() >= m_sliceMs)
            break;
    }
    if (!block.isValid())
        m_next = m_lineCount; // the document holds fewer lines than the code
    if (done())
        Q_EMIT finished();
    else
        schedule();
}

} // namespace ks::inline widgets

#include "moc_code_colours.cpp"
