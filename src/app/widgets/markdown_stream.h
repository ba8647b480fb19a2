#pragma once

#include "widgets/markdown_preparation.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace ks::inline widgets {

// Prepares a reply's prose in top-level pieces (a piece ends at a blank line outside a code
// fence that is followed by an unindented line), so that while a reply streams only the open
// last piece is prepared again: finished pieces keep their prepared text, and the views made
// from them stay. A very long line (a streamed reply arrives without its line breaks) is cut
// after a sentence once it has grown past a threshold (after a word when it has no sentence end),
// so it too is laid out in pieces.
// Pieces depend on the text alone: rendering the finished text at once gives the same ones.
class MarkdownStream {
public:
    struct Piece {
        QString markdown;       // what the markdown renderer gets
        bool openFence = false; // its last code fence was closed by balancing
    };

    explicit MarkdownStream(SandboxTarget target = {}) : m_target(std::move(target)) {}
    const SandboxTarget& target() const { return m_target; }

    // The whole reply text so far. Text that extends the previous one is scanned from the
    // open piece on; any other text starts over.
    void setText(const QString& text);
    // The text so far grew by `more`: only what arrived is scanned.
    void append(QStringView more);

    const QList<Piece>& pieces() const { return m_pieces; }
    // How many characters the last append added to the open piece as plain prose at its end
    // (text that renders as itself); 0 when the pieces were made anew.
    qsizetype plainGrowth() const { return m_plainGrowth; }
    // A character that means nothing to markdown, to the preparation steps or to the emoji and
    // autolink rules on its own.
    static bool isPlainChar(QChar c);
    bool showMarkdown() const { return m_showMarkdown; }
    const QList<SandboxArtifact>& files() const { return m_files; }
    const QList<ImageRef>& gallery() const { return m_gallery; }
    // The raw pieces (tests).
    QStringList rawPieces() const;

private:
    struct Cached {
        QString raw;
        QString prepared; // steps 1 to 7
        QList<SandboxArtifact> artifacts;
        int imageLines = 0;
        bool citations = false;
        MarkdownPrep::MarkerCounts counts;
        bool blank = true;
    };
    Cached prepareRaw(const QString& raw) const;
    bool appendsAsText(QStringView more) const;
    void finishPiece(qsizetype end);
    bool balanced(qsizetype end) const;
    void scan();
    void softSplit(qsizetype lineStart, qsizetype lineEnd);
    void assemble();
    void assembleAll(Cached tail);

    SandboxTarget m_target;
    QString m_text;
    QList<Cached> m_done; // finished pieces
    qsizetype m_tailStart = 0;
    // Scan state at m_scanPos, the start of the first line not scanned to its end.
    qsizetype m_scanPos = 0;
    bool m_inFence = false;
    QChar m_fenceChar;
    bool m_prevBlank = false;
    bool m_firstLineOfTail = true;
    qsizetype m_softPos = 0;     // where the search for a sentence end to cut at goes on
    qsizetype m_lastWordCut = 0; // the last word end weighed as a cut
    // What the finished pieces add up to, kept as they finish: a token costs the open piece.
    MarkdownPrep::MarkerCounts m_doneCounts;
    int m_doneImageLines = 0;
    bool m_doneShown = false;
    QList<SandboxArtifact> m_doneFiles;
    QSet<QString> m_doneFileUrls;
    // How many leading entries of m_pieces are finished pieces as prepared.
    qsizetype m_plainPieces = 0;

    // The open piece as last made ends in prose with nothing left open: plain text that
    // arrives can be added to it as it is.
    bool m_tailTakesText = false;
    qsizetype m_plainGrowth = 0;

    QList<Piece> m_pieces;
    bool m_showMarkdown = true;
    QList<SandboxArtifact> m_files;
    QList<ImageRef> m_gallery;
};

} // namespace ks::inline widgets
