#pragma once

#include "widgets/code_highlighter.h"
#include "widgets/highlight_theme.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QTextLayout>

namespace ks::inline widgets {

// Lays the colours of a highlighting result over a document that already shows the code as
// plain text, one line per block, without editing the text: each line's spans become that
// block's extra formats. A long file is coloured a slice of lines per event-loop turn, each
// slice within a few milliseconds, and a line's spans are found only when its slice comes, so
// colours arriving for thousands of lines never hold the window for more than a frame; a short
// file is coloured at once.
class CodeColours : public QObject {
    Q_OBJECT
public:
    explicit CodeColours(QTextDocument* doc);

    // Replaces what is being laid (a newer result, or the same code in the other theme). The
    // document's blocks are the code's lines; a line that is empty in the code may show as
    // anything, it gets no colour.
    void apply(const QString& code, const HighlightResult& result, const HighlightTheme& theme);
    // Drops the colours, as when the text is replaced.
    void clear();
    bool done() const { return m_next >= m_lineCount; }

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
    // The next line's spans, cut to the line and placed from its start.
    QList<QTextLayout::FormatRange> nextLineRanges();

    QPointer<QTextDocument> m_doc;
    QString m_code;
    QList<HighlightSpan> m_spans;
    const HighlightTheme* m_theme = nullptr;
    // Most spans share a handful of class chains; working out a chain's format walks every rule.
    QHash<QList<QStringList>, QTextCharFormat> m_formats;
    qsizetype m_lineCount = 0;
    qsizetype m_next = 0;
    qsizetype m_lineStart = 0; // in m_code, of line m_next
    qsizetype m_span = 0;      // the first span that does not end before that line
    bool m_scheduled = false;
    int m_sliceMs = kSliceMs;
};

} // namespace ks::inline widgets
