#pragma once

#include "markdown/markdown_code_map.h"
#include "markdown/markdown_preparation.h"

#include <QList>
#include <QSet>
#include <QString>

namespace ks::inline markdown {

// The prepared markdown of a reply's prose (the whole preparation chain over the whole text),
// kept up to date while the text grows without preparing it all again: the text is prepared up
// to a line start where no rewrite can reach across (no open bracket, link target, HTML tag or
// leaked tool call), and only the rest is prepared again as text arrives. Steps that look at the
// whole text (a trailing source list, a gallery, balancing) are applied to the whole.
// The markdown is the same whichever way the text arrived: `setText` of the finished text gives
// what streaming it gave. Balancing applies only while the text is open (still streaming): a
// finished reply is read as it came, since closers appended to it would rewrite what it says.
class MarkdownStream {
public:
    explicit MarkdownStream(SandboxTarget target = {}) : m_target(std::move(target)) {}
    const SandboxTarget& target() const { return m_target; }

    // The whole reply text so far. Text that extends the previous one is read from the open
    // end on; any other text starts over.
    void setText(const QString& text);
    // The text so far grew by `more`: only what arrived is read.
    void append(QStringView more);
    // Whether the text is still streaming (then what it leaves open is closed) or finished (it
    // is read as it came: closers would rewrite a complete reply). Gives whether the markdown
    // changed.
    bool setOpen(bool open);
    bool isOpen() const { return m_open; }
    // The whole text read so far.
    const QString& text() const { return m_text; }

    // The markdown for the renderer (steps 1 to 10).
    const QString& markdown() const { return m_markdown; }
    // Where the markdown first differs from what it was before the last change.
    qsizetype changedFrom() const { return m_changedFrom; }
    // The markdown before this offset is made of whole lines: a block that starts before it
    // begins on a line that can no longer change.
    qsizetype completeEnd() const { return m_completeEnd; }
    // The last fence of the markdown was closed by balancing: it is still streaming.
    bool fenceOpen() const { return m_fenceOpen; }
    // How many characters the last append added at the end of the markdown as plain prose
    // (text that renders as itself); 0 when the markdown was made otherwise.
    qsizetype plainGrowth() const { return m_plainGrowth; }
    // A character that means nothing to markdown, to the preparation steps or to the emoji and
    // autolink rules on its own.
    static bool isPlainChar(QChar c);

    bool showMarkdown() const { return m_showMarkdown; }
    const QList<SandboxArtifact>& files() const { return m_files; }
    const QList<ImageRef>& gallery() const { return m_gallery; }
    // How much of the text is prepared for good (tests).
    qsizetype stableText() const { return m_cut; }

private:
    struct Part {
        QString prepared; // steps 1 to 7
        QList<SandboxArtifact> artifacts;
        int imageLines = 0;
        qsizetype firstImageLine = -1;
        qsizetype firstCitation = -1;
        bool blank = true;
    };
    // The text from `from` to `to`. `toLineEnd`: whether it ends where a line does.
    Part prepareRaw(qsizetype from, qsizetype to, bool toLineEnd) const;
    void reset();
    void scan();
    void scanLongLine();
    void track(qsizetype from, qsizetype to);
    void trackChar(qsizetype i);
    // The start of the last line of the prepared text that holds more than white space.
    QString lastWrittenLineHead(const QString& tail) const;
    // Whether the text can be prepared for good up to `at`, where the scan stands.
    bool safeCut(qsizetype at) const;
    void settle(qsizetype cut);
    bool appendsAsText(QStringView more) const;
    void update();

    SandboxTarget m_target;
    QString m_text;
    bool m_open = true;

    // The text before m_cut is prepared for good, as m_stable.
    qsizetype m_cut = 0;
    QString m_stable;
    qsizetype m_stableLineStart = 0; // where the last line of m_stable starts
    MarkdownPrep::Balance m_stableBalance;
    int m_stableImageLines = 0;
    qsizetype m_firstImageLine = -1;
    qsizetype m_firstCitation = -1;
    bool m_stableShown = false;
    QList<SandboxArtifact> m_stableFiles;
    QSet<QString> m_stableFileUrls;

    // Where each rewrite that can run over line ends last opened and closed, in the text
    // read so far (complete lines up to m_scanned).
    qsizetype m_scanned = 0;
    qsizetype m_searched = 0;            // no line break from m_scanned up to here
    qsizetype m_scanMid = 0;             // the open line is read up to here
    MarkdownPrep::Balance m_scanBalance; // fences at m_scanned
    qsizetype m_lastLt = -1, m_lastGt = -1;
    qsizetype m_lastPipe = -1; // where the last "<|" or "|>" starts
    qsizetype m_lastOpenBracket = -1, m_lastCloseBracket = -1;
    qsizetype m_lastTarget = -1, m_lastCloseParen = -1;
    qsizetype m_lastImgTag = -1;
    bool m_callOpen = false;
    // The text holds "<|" or "|>": a "<" then starts a token that may end lines later, and
    // where code stands is read (tokens are removed outside code only).
    bool m_pipeTokens = false;
    MarkdownCodeMap m_code;
    qsizetype m_codeRead = 0; // how much of the text m_code read last
    qsizetype m_pipeChecked = 0;

    QString m_markdown;
    // How much of the markdown is m_stable as it is.
    qsizetype m_markdownStable = 0;
    // The markdown was made by steps over the whole text (a source list or a gallery).
    bool m_whole = false;
    qsizetype m_changedFrom = 0;
    qsizetype m_completeEnd = 0;
    bool m_fenceOpen = false;
    bool m_tailTakesText = false;
    qsizetype m_plainGrowth = 0;
    bool m_showMarkdown = true;
    QList<SandboxArtifact> m_files;
    QList<ImageRef> m_gallery;
};

} // namespace ks::inline markdown
