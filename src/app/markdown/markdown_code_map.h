#pragma once

#include "markdown/markdown_preparation.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <utility>

namespace ks::inline markdown {

// Where code stands in a reply's markdown as the markdown parser reads it: fenced and indented
// blocks (a fence's opening line included) and code spans, in whatever quotes and list items
// they stand. Leaked special tokens are removed outside code only, so code is read from the text
// the parser will be given, the text without the tokens that go: first without the tokens glued
// to a fence ("<|x|>```", "```<|x|>"; without them the fence opens or closes as it was meant
// to), then without every token outside the code that gave (a line of tokens alone ends a
// paragraph once they are gone). A token that text has in code stays there.
//
// The text is read as it grows: the parser reads again only from a line that starts a block of
// the top level, a block in a quote there or an item of a list there, or, inside a fence, from
// its last line on behind the line that opened it; never from a line that may still join the
// block above it. What stands before `settled()` is read for good.
class MarkdownCodeMap {
public:
    using Range = std::pair<qsizetype, qsizetype>;

    // Reads `text`, the whole text so far, which extends the text read before (any other text:
    // `reset()` first). `streaming`: balancing closes what the text leaves open before the parser
    // reads it (an open code span runs to the end then).
    void read(QStringView text, bool streaming);
    void reset() { *this = MarkdownCodeMap(); }

    // What stands before this offset is code or no code for good, whatever text comes after it.
    qsizetype settled() const { return m_settled; }
    // The code that meets [from, to), in order; neighbours may touch.
    QList<Range> codeIn(qsizetype from, qsizetype to) const;

private:
    // Moves the start of the next reading to `restart` of the region read; each reading gave its
    // text (the region without its cuts).
    void advance(qsizetype restart, QStringView firstBody, const QList<Range>& firstCuts,
                 QStringView lastBody, const QList<Range>& lastCuts);

    // The parser reads again from here (a line start), behind `m_prefix`.
    qsizetype m_restart = 0;
    QString m_prefix;
    // Balancing of the text before m_restart, as the parser was given it in the first reading
    // (without the tokens glued to fences) and in the last (without every token outside code).
    MarkdownPrep::Balance m_balanceFirst;
    MarkdownPrep::Balance m_balanceLast;
    QList<Range> m_final;  // code before m_restart
    QList<Range> m_latest; // code from m_restart on, as last read
    qsizetype m_settled = 0;
    qsizetype m_read = -1;
    bool m_streaming = false;
    // The text ends in a long line of prose, read for good.
    bool m_longProse = false;
};

} // namespace ks::inline markdown
