#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTextCharFormat>
#include <QTextDocument>

namespace ks::inline widgets {

// Puts code into a document a slice of lines per event-loop turn. The rich text view lays out
// every line as it goes in, so a block or file of thousands of lines put in at once holds the
// window for tens of milliseconds before its first screen shows; in slices, the first lines
// show within the frame and the rest follow, each slice within a few milliseconds. A short text
// goes in at once.
class CodeTextFiller : public QObject {
    Q_OBJECT
public:
    explicit CodeTextFiller(QTextDocument* doc);

    // Adds the text at the document's end, after what is still waiting.
    void append(const QString& text, const QTextCharFormat& format);
    // Forgets what is still waiting, as when the document is cleared and filled anew.
    void cancel();
    bool done() const { return m_next >= m_pending.size(); }
    // Lines the document holds once everything waiting is in.
    int lineCount() const;

    // Lines put in at once (a little more than a screen of a reply's view), and the time one
    // later slice may take.
    static constexpr int kAtOnceLines = 40;
    static constexpr int kSliceMs = 4;
    void setSliceMs(int ms) { m_sliceMs = ms; }
    // A view that knows how many lines its first screen can show puts in only those at once.
    void setAtOnceLines(int lines) { m_atOnce = qMax(1, lines); }
    int atOnceLines() const { return m_atOnce; }

Q_SIGNALS:
    // After each later slice that was not the last.
    void grew();
    // When the last later slice went in (text that goes in at once signals nothing).
    void finished();

private:
    // Puts in whole lines: up to `lines` of them, or while the slice's time lasts.
    void insertSome(int lines, bool timed);
    void schedule();

    QPointer<QTextDocument> m_doc;
    // The text still to go in starts at m_next.
    QString m_pending;
    qsizetype m_next = 0;
    qsizetype m_pendingLines = 0; // line breaks still to go in
    QTextCharFormat m_format;
    bool m_scheduled = false;
    int m_sliceMs = kSliceMs;
    int m_atOnce = kAtOnceLines;
};

} // namespace ks::inline widgets
