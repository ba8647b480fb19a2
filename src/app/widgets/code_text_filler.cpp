#include "widgets/code_text_filler.h"

#include <QElapsedTimer>
#include <QTextCursor>
#include <QTimer>

namespace ks::inline widgets {

CodeTextFiller::CodeTextFiller(QTextDocument* doc) : QObject(doc), m_doc(doc) {}

void CodeTextFiller::append(const QString& text, const QTextCharFormat& format) {
    if (text.isEmpty())
        return;
    m_format = format;
    const bool waiting = !done();
    if (waiting) {
        m_pending += text;
    } else {
        m_pending = text;
        m_next = 0;
    }
    m_pendingLines += text.count(QLatin1Char('\n'));
    // New text belongs after the text still waiting, so it waits its turn too.
    if (waiting)
        return;
    insertSome(m_atOnce, false);
    if (!done())
        schedule();
}

void CodeTextFiller::cancel() {
    m_pending.clear();
    m_next = 0;
    m_pendingLines = 0;
}

int CodeTextFiller::lineCount() const {
    if (!m_doc)
        return 0;
    // A slice ends after a line break, so while text waits the document's last block is empty and
    // the waiting text's first line goes there.
    return m_doc->blockCount() + int(m_pendingLines);
}

void CodeTextFiller::insertSome(int lines, bool timed) {
    if (!m_doc)
        return;
    QElapsedTimer clock;
    clock.start();
    QTextCursor end(m_doc);
    end.movePosition(QTextCursor::End);
    // Lines go in a chunk at a time, so that the slice's clock counts their layout too.
    constexpr int kChunk = 48;
    int left = lines;
    while (!done() && (timed || left > 0)) {
        const int chunk = timed ? kChunk : qMin(left, kChunk);
        qsizetype cut = m_next - 1;
        int taken = 0;
        while (taken < chunk) {
            const qsizetype next = m_pending.indexOf(QLatin1Char('\n'), cut + 1);
            if (next < 0)
                break;
            cut = next;
            ++taken;
        }
        // The last lines of the text (no break after them) go in whole.
        const qsizetype to = taken < chunk ? m_pending.size() : cut + 1;
        end.insertText(m_pending.sliced(m_next, to - m_next), m_format);
        // Read on from an offset: taking each slice off the front would copy the rest of a long
        // text again for every slice.
        m_next = to;
        m_pendingLines -= taken;
        if (m_next == m_pending.size())
            cancel();
        left -= chunk;
        if (timed && clock.elapsed() >= m_sliceMs)
            break;
    }
}

void CodeTextFiller::schedule() {
    if (m_scheduled)
        return;
    m_scheduled = true;
    // A zero timer runs after the paint and input events already queued.
    QTimer::singleShot(0, this, [this] {
        m_scheduled = false;
        // Nothing waits when the text was dropped, or replaced by a text that went in at once.
        if (done())
            return;
        insertSome(0, true);
        if (done()) {
            Q_EMIT finished();
        } else {
            Q_EMIT grew();
            schedule();
        }
    });
}

} // namespace ks::inline widgets

#include "moc_code_text_filler.cpp"
