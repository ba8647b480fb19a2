#pragma once

#include "widgets/line_numbered_code_view.h"

#include <QObject>
#include <QPointer>
#include <QTextDocument>

namespace ks::inline widgets {

// Lays the colours of a highlighting result over a document that already shows the code as
// plain text, one line per block, without editing the text: each line's runs become that
// block's extra formats. A long file is coloured a slice of lines per event-loop turn, each
// slice within a few milliseconds, so colours arriving for thousands of lines never hold the
// window for more than a frame; a short one is coloured at once.
class CodeColours : public QObject {
    Q_OBJECT
public:
    explicit CodeColours(QTextDocument* doc);

    // Replaces what is being laid (a newer result, or the same code in the other theme).
    void apply(CodeLines lines);
    // Drops the colours, as when the text is replaced.
    void clear();
    bool done() const { return m_next >= m_lines.size(); }

    // Lines coloured at once without slicing, and the time one slice may take.
    static constexpr int kAtOnceLines = 200;
    static constexpr int kSliceMs = 4;
    // The time one slice may take; a fast machine colours thousands of lines within the
    // default, so tests that watch the slicing make it shorter.
    void setSliceMs(int ms) { m_sliceMs = ms; }

Q_SIGNALS:
    void finished();

private:
    void colourSome(bool all);
    void schedule();

    QPointer<QTextDocument> m_doc;
    CodeLines m_lines;
    qsizetype m_next = 0;
    bool m_scheduled = false;
    int m_sliceMs = kSliceMs;
};

} // namespace ks::inline widgets
