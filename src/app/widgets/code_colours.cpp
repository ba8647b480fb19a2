#include "widgets/code_colours.h"

#include <QElapsedTimer>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>

namespace ks::inline widgets {

CodeColours::CodeColours(QTextDocument* doc) : QObject(doc), m_doc(doc) {}

void CodeColours::apply(CodeLines lines) {
    m_lines = std::move(lines);
    m_next = 0;
    colourSome(m_lines.size() <= kAtOnceLines);
}

void CodeColours::clear() {
    m_lines.clear();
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

void CodeColours::colourSome(bool all) {
    if (!m_doc || done())
        return;
    QElapsedTimer clock;
    clock.start();
    QTextBlock block = m_doc->findBlockByNumber(int(m_next));
    if (!block.isValid()) {
        m_next = m_lines.size();
        Q_EMIT finished();
        return;
    }
    const int from = block.position();
    int to = from;
    // The clock is read every few lines: reading it costs more than colouring a short line.
    while (block.isValid() && !done()) {
        QList<QTextLayout::FormatRange> ranges;
        int pos = 0;
        for (const CodeRun& run : m_lines[m_next]) {
            const int length = int(run.text.size());
            ranges.append({pos, length, run.format});
            pos += length;
        }
        block.layout()->setFormats(ranges);
        to = block.position() + block.length();
        block = block.next();
        ++m_next;
        if (!all && (m_next % 32) == 0 && clock.elapsed() >= m_sliceMs)
            break;
    }
    // One notice for the whole slice: the layout redoes these lines only.
    m_doc->markContentsDirty(from, to - from);
    if (done())
        Q_EMIT finished();
    else
        schedule();
}

} // namespace ks::inline widgets
