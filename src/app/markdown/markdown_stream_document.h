#pragma once

#include <QList>
#include <QString>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <memory>

class QTextBlock;
class QTextDocument;

namespace ks::inline markdown {

// A run of characters of one format in a block.
struct TextRun {
    int start;
    int length;
    QTextCharFormat format;
};

// The document a text view shows while the prose it holds still streams: a private copy of the
// rendered document that is brought to each newer rendering by editing only its end, so a frame
// lays out what arrived instead of the whole text.
//
// Text that is appended to a paragraph would still make the paragraph be wrapped and shaped
// again as a whole, so the finished lines of the last paragraph are moved into blocks of their
// own (first line with the paragraph's top margin and indent, the rest without, the bottom
// margin on the last one): greedy wrapping never moves an earlier break when text is appended
// at a fixed width, so the copy looks exactly like the rendering it follows at the width it was
// cut at. Anything else (a change above the last paragraph, a table, another width) is for the
// caller to show the rendering itself again.
class MarkdownStreamDocument {
public:
    // Whether `a` and `b` hold the same text in the same block and character formats (tables
    // are never taken as the same).
    static bool sameContent(const QTextDocument& a, const QTextDocument& b);

    // A copy of `source`, laid out at `width`.
    MarkdownStreamDocument(const QTextDocument& source, qreal width);
    ~MarkdownStreamDocument();

    const std::shared_ptr<QTextDocument>& document() const { return m_doc; }
    // Brings the copy to `source`. False when that takes more than an edit at the end of its
    // last paragraph: the copy is then left as it was. `unchanged`: how many characters of the
    // source's last block the caller knows to be as they were at the last call.
    bool grow(const QTextDocument& source, int unchanged = 0);
    // Where the copy's text changed at the last growth: a position in the copy, or -1 when
    // it did not change.
    int changedAt() const { return m_changedAt; }
    // Moves the finished lines of the last paragraph into blocks of their own.
    void splitFinishedLines();
    // How many blocks were cut off the last paragraph of the rendering.
    int lineBlocks() const { return m_lineBlocks; }
    qreal width() const { return m_width; }

    using Run = TextRun;
    static QList<Run> runsOf(const QTextBlock& block);
    // The runs of a block from `from` on (positions counted from `from`), and their text.
    static QList<Run> runsFrom(const QTextBlock& block, int from, QString* text);
    static bool sameRuns(const QList<Run>& a, int aFrom, const QList<Run>& b, int bFrom, int length);
    // The length of the longest start that `a` and `b` share in text and formats.
    static int sharedStart(const QString& aText, const QList<Run>& a, int aFrom, const QString& bText,
                           const QList<Run>& b, int bFrom);
    // Replaces the `oldLength` characters at `at` of `doc` with `text` in its `runs`, in one edit,
    // leaving the first `keep` characters (which both share) as they are.
    static void rewrite(QTextDocument* doc, int at, int oldLength, int keep, const QString& text,
                        const QList<Run>& runs);

private:
    static void keepGlyphs(QTextBlock from);
    // How far from their starts the formats of `a` and `b` agree, at most `length` units.
    static int agreeingFormats(const QList<Run>& a, int aFrom, const QList<Run>& b, int bFrom, int length);

    std::shared_ptr<QTextDocument> m_doc;
    qreal m_width;
    // The lines cut off the last paragraph so far: their text, formats and the paragraph's
    // own block formats.
    int m_lineBlocks = 0;
    int m_changedAt = -1;
    QString m_lineText;
    QList<Run> m_lineRuns;
    QTextBlockFormat m_blockFormat;
    QTextCharFormat m_blockCharFormat;
};

} // namespace ks::inline markdown
