#include "markdown/markdown_code_map.h"

#include "markdown/markdown_elements.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <cmark-gfm.h>
#include <cstring>
#include <limits>
#include <vector>

namespace ks::inline markdown {

namespace {

using Range = MarkdownCodeMap::Range;

// A line at least this long is a paragraph's for good, also before it ends.
constexpr qsizetype kLongLine = 2048;

bool isBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

bool isLineBreak(QChar c) {
    return c == QLatin1Char('\n') || c == QLatin1Char('\r');
}

// Stretches cut out of a text, in order: the text the parser is given is the text without
// them, and its positions are told back in the text.
class Cuts {
public:
    Cuts() = default;
    explicit Cuts(QList<Range> cuts) : m_cuts(std::move(cuts)) {
        qsizetype removed = 0;
        for (const auto& [start, end] : m_cuts) {
            m_at.push_back(start - removed);
            removed += end - start;
            m_removed.push_back(removed);
        }
    }
    const QList<Range>& list() const { return m_cuts; }

    QString apply(QStringView text) const {
        if (m_cuts.isEmpty())
            return text.toString();
        QString out;
        out.reserve(text.size());
        qsizetype last = 0;
        for (const auto& [start, end] : m_cuts) {
            out += text.mid(last, start - last);
            last = end;
        }
        out += text.mid(last);
        return out;
    }
    // Where a position in the text without the cuts stands in the text: after a cut made right
    // there (`after`, for where something starts) or before it (for where something ends).
    qsizetype inText(qsizetype at, bool after) const {
        const auto it = after ? std::upper_bound(m_at.begin(), m_at.end(), at)
                              : std::lower_bound(m_at.begin(), m_at.end(), at);
        const auto n = it - m_at.begin();
        return at + (n == 0 ? 0 : m_removed[size_t(n - 1)]);
    }

private:
    QList<Range> m_cuts;
    std::vector<qsizetype> m_at;      // where each cut stands in the text without the cuts
    std::vector<qsizetype> m_removed; // how much is cut up to and with each
};

// A leaked token at `at` that stays within its line and holds no fence character: its end, or
// -1.
qsizetype plainTokenAt(QStringView text, qsizetype at) {
    if (at >= text.size() || text[at] != QLatin1Char('<'))
        return -1;
    const QRegularExpressionMatch m = MarkdownPrep::leakedPipeToken().match(
        text, at, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
    if (!m.hasMatch())
        return -1;
    for (qsizetype k = at; k < m.capturedEnd(); ++k)
        if (isLineBreak(text[k]) || text[k] == QLatin1Char('`') || text[k] == QLatin1Char('~'))
            return -1;
    return m.capturedEnd();
}

qsizetype fenceRunAt(QStringView text, qsizetype at) {
    if (at >= text.size() || (text[at] != QLatin1Char('`') && text[at] != QLatin1Char('~')))
        return 0;
    qsizetype end = at;
    while (end < text.size() && text[end] == text[at])
        ++end;
    return end - at >= 3 ? end - at : 0;
}

// Tokens glued to a fence: in front of a run of three or more backticks or tildes, or after one
// up to the end of its line (with blanks between them). They make no part of the fence line.
QList<Range> gluedTokens(QStringView text) {
    QList<Range> out;
    for (qsizetype ls = 0; ls < text.size();) {
        qsizetype le = ls;
        bool lt = false;
        for (; le < text.size() && !isLineBreak(text[le]); ++le)
            lt = lt || text[le] == QLatin1Char('<');
        for (qsizetype k = ls; lt && k < le; ++k) {
            // What can stand before a fence on its line: blanks and container markers.
            const bool lineHead = k == ls || isBlank(text[k - 1]) || text[k - 1] == QLatin1Char('>');
            if (!lineHead)
                continue;
            if (const qsizetype run = fenceRunAt(text.left(le), k); run > 0) {
                QList<Range> after;
                qsizetype p = k + run;
                for (;;) {
                    while (p < le && isBlank(text[p]))
                        ++p;
                    const qsizetype end = p < le ? plainTokenAt(text.left(le), p) : -1;
                    if (end < 0)
                        break;
                    after.append({p, end});
                    p = end;
                }
                if (p == le)
                    out.append(after);
                k = p - 1;
                continue;
            }
            QList<Range> before;
            qsizetype p = k;
            for (;;) {
                const qsizetype end = plainTokenAt(text.left(le), p);
                if (end < 0)
                    break;
                before.append({p, end});
                p = end;
                while (p < le && isBlank(text[p]))
                    ++p;
            }
            if (!before.isEmpty()) {
                if (fenceRunAt(text.left(le), p) > 0)
                    out.append(before);
                k = before.last().second - 1;
            }
        }
        ls = le;
        if (ls < text.size() && text[ls] == QLatin1Char('\r'))
            ++ls;
        if (ls < text.size() && text[ls] == QLatin1Char('\n'))
            ++ls;
    }
    return out;
}

// The tokens outside `code` (ranges of `text`, in order), each stretch of prose read alone.
QList<Range> tokensOutside(QStringView text, const QList<Range>& code) {
    QList<Range> out;
    auto prose = [&](qsizetype from, qsizetype to) {
        if (to <= from)
            return;
        const QStringView part = text.mid(from, to - from);
        if (!part.contains(QLatin1String("<|")) && !part.contains(QLatin1String("|>")))
            return;
        for (auto it = MarkdownPrep::leakedPipeToken().globalMatch(part); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            out.append({from + m.capturedStart(), from + m.capturedEnd()});
        }
    };
    qsizetype last = 0;
    for (const auto& [start, end] : code) {
        prose(last, start);
        last = qMax(last, end);
    }
    prose(last, text.size());
    return out;
}

// The text given to the parser, with where its lines start and end in bytes (the parser counts
// columns in bytes of UTF-8) and where each byte stands in the text.
class ParsedText {
public:
    explicit ParsedText(const QString& text) : m_text(text) {
        // At most three bytes for each unit of UTF-16 (a surrogate pair makes four of two).
        m_utf8.resize(text.size() * 3);
        m_unit.resize(size_t(text.size()) * 3 + 1, -1);
        char* out = m_utf8.data();
        qsizetype bytes = 0;
        auto put = [&](char32_t c, qsizetype unit) {
            m_unit[size_t(bytes)] = unit;
            if (c < 0x80) {
                out[bytes++] = char(c);
            } else if (c < 0x800) {
                out[bytes++] = char(0xC0 | (c >> 6));
                out[bytes++] = char(0x80 | (c & 0x3F));
            } else if (c < 0x10000) {
                out[bytes++] = char(0xE0 | (c >> 12));
                out[bytes++] = char(0x80 | ((c >> 6) & 0x3F));
                out[bytes++] = char(0x80 | (c & 0x3F));
            } else {
                out[bytes++] = char(0xF0 | (c >> 18));
                out[bytes++] = char(0x80 | ((c >> 12) & 0x3F));
                out[bytes++] = char(0x80 | ((c >> 6) & 0x3F));
                out[bytes++] = char(0x80 | (c & 0x3F));
            }
        };
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t u = text[i].unicode();
            if (QChar::isHighSurrogate(u) && i + 1 < text.size() &&
                QChar::isLowSurrogate(text[i + 1].unicode())) {
                put(QChar::surrogateToUcs4(u, text[i + 1].unicode()), i);
                ++i;
            } else if (QChar::isSurrogate(u) || u == 0) {
                // The parser reads a NUL as U+FFFD; a lone surrogate has no UTF-8 of its own.
                put(0xFFFD, i);
            } else {
                put(u, i);
            }
        }
        m_utf8.truncate(bytes);
        m_unit.resize(size_t(bytes) + 1);
        m_unit[size_t(bytes)] = text.size();
        m_lineStart.push_back(0);
        for (qsizetype b = 0; b < m_utf8.size(); ++b) {
            const char c = m_utf8[b];
            if (c == '\n' || c == '\r') {
                m_lineEnd.push_back(b);
                if (c == '\r' && b + 1 < m_utf8.size() && m_utf8[b + 1] == '\n')
                    ++b;
                m_lineStart.push_back(b + 1);
            }
        }
        m_lineEnd.push_back(m_utf8.size());
    }

    const QString& text() const { return m_text; }
    const QByteArray& utf8() const { return m_utf8; }
    int lines() const { return int(m_lineStart.size()); }
    qsizetype lineStart(int line) const { return unitOf(m_lineStart[size_t(clampLine(line) - 1)], false); }
    qsizetype lineEnd(int line) const { return unitOf(m_lineEnd[size_t(clampLine(line) - 1)], false); }
    // Where the parser's position (a line and a column of bytes from 1) starts.
    qsizetype at(int line, int column) const {
        const size_t l = size_t(clampLine(line) - 1);
        return unitOf(std::min(m_lineStart[l] + std::max(column - 1, 0), m_lineEnd[l]), false);
    }
    // Where the character at the parser's position ends (column 0: the line starts there).
    qsizetype after(int line, int column) const {
        const size_t l = size_t(clampLine(line) - 1);
        return unitOf(std::min(m_lineStart[l] + std::max(column, 0), m_lineEnd[l]), true);
    }
    // The line of the parser's count that holds `unit`.
    int lineOf(qsizetype unit) const {
        int lo = 1;
        int hi = lines();
        while (lo < hi) {
            const int mid = (lo + hi + 1) / 2;
            if (lineStart(mid) <= unit)
                lo = mid;
            else
                hi = mid - 1;
        }
        return lo;
    }

private:
    int clampLine(int line) const { return std::clamp(line, 1, lines()); }
    // A byte inside a character stands at its start, or (`up`) after it.
    qsizetype unitOf(qsizetype byte, bool up) const {
        while (m_unit[size_t(byte)] < 0)
            byte += up ? 1 : -1;
        return m_unit[size_t(byte)];
    }

    QString m_text;
    QByteArray m_utf8;
    std::vector<qsizetype> m_unit;
    std::vector<qsizetype> m_lineStart;
    std::vector<qsizetype> m_lineEnd;
};

// The text of a code span as the parser gives it for what stands between its backtick runs:
// line ends read as spaces, and one space comes off each end when both ends have one.
QString spanText(QStringView between, bool tableCell) {
    QString s = between.toString();
    if (tableCell)
        s.replace(QLatin1String("\\|"), QLatin1String("|"));
    bool nonSpace = false;
    for (QChar& c : s) {
        if (c != QLatin1Char(' '))
            nonSpace = true;
        if (c == QLatin1Char('\n'))
            c = QLatin1Char(' ');
    }
    if (nonSpace && s.size() >= 2 && s.front() == QLatin1Char(' ') && s.back() == QLatin1Char(' '))
        return s.mid(1, s.size() - 2);
    return s;
}

// The code spans of a block of inline text (a paragraph, a heading, a table row): the parser
// names their texts, in order; the backtick runs of the block's lines that give those texts,
// taken in order, are where they stand. The parser's own positions of inline text drift in
// containers and over line breaks, so they are not used.
void spansOf(const ParsedText& src, cmark_node* block, int quotes, bool tableRow, QList<Range>* out) {
    QStringList texts;
    cmark_iter* it = cmark_iter_new(block);
    for (cmark_event_type ev; (ev = cmark_iter_next(it)) != CMARK_EVENT_DONE;) {
        cmark_node* n = cmark_iter_get_node(it);
        if (ev == CMARK_EVENT_ENTER && cmark_node_get_type(n) == CMARK_NODE_CODE)
            texts << QString::fromUtf8(cmark_node_get_literal(n));
    }
    cmark_iter_free(it);
    if (texts.isEmpty())
        return;

    // The block's inline text: its lines without what the containers take of them, joined
    // with line feeds, and where each line of it stands in the source.
    const QString& text = src.text();
    QString inline_;
    QList<Range> lines; // (start in inline_, start in the source)
    const int first = cmark_node_get_start_line(block);
    int last = std::max(first, cmark_node_get_end_line(block));
    for (cmark_node* up = cmark_node_parent(block); up; up = cmark_node_parent(up))
        if (cmark_node_get_start_line(up) > 0)
            last = std::max(first, std::min(last, cmark_node_get_end_line(up)));
    for (int line = first; line <= last; ++line) {
        qsizetype from =
            line == first ? src.at(line, cmark_node_get_start_column(block)) : src.lineStart(line);
        const qsizetype to = src.lineEnd(line);
        if (line != first) {
            while (from < to && isBlank(text[from]))
                ++from;
            for (int q = 0; q < quotes && from < to && text[from] == QLatin1Char('>'); ++q) {
                ++from;
                while (from < to && isBlank(text[from]))
                    ++from;
            }
            inline_ += QLatin1Char('\n');
        }
        lines.append({inline_.size(), from});
        inline_ += QStringView(text).mid(from, qMax<qsizetype>(0, to - from));
    }
    auto inSource = [&](qsizetype at) {
        auto l = std::upper_bound(lines.begin(), lines.end(), at,
                                  [](qsizetype v, const Range& r) { return v < r.first; });
        --l;
        return l->second + (at - l->first);
    };

    struct Run {
        qsizetype at;
        qsizetype length;
    };
    std::vector<Run> runs;
    QHash<qsizetype, std::vector<size_t>> byLength;
    for (qsizetype k = 0; k < inline_.size();) {
        if (inline_[k] != QLatin1Char('`')) {
            ++k;
            continue;
        }
        qsizetype end = k;
        while (end < inline_.size() && inline_[end] == QLatin1Char('`'))
            ++end;
        byLength[end - k].push_back(runs.size());
        runs.push_back({k, end - k});
        k = end;
    }
    auto add = [&](qsizetype from, qsizetype to) {
        if (to > from)
            out->append({inSource(from), inSource(to - 1) + 1});
    };
    size_t next = 0;
    for (const QString& wanted : std::as_const(texts)) {
        bool found = false;
        for (size_t i = next; i < runs.size() && !found; ++i) {
            qsizetype open = runs[i].at;
            qsizetype length = runs[i].length;
            // A backslash escapes the first backtick of a run outside code.
            qsizetype slashes = 0;
            while (open - slashes > 0 && inline_[open - slashes - 1] == QLatin1Char('\\'))
                ++slashes;
            if (slashes % 2 == 1) {
                ++open;
                --length;
            }
            const auto same = byLength.constFind(length);
            if (length == 0 || same == byLength.constEnd())
                continue;
            const auto close = std::upper_bound(same->begin(), same->end(), i);
            if (close == same->end())
                continue;
            const Run& c = runs[*close];
            // The text between the runs, read as the parser reads a span, is as long as the
            // wanted one or longer by the spaces it loses (and, in a table, the escapes).
            const qsizetype between = c.at - open - length;
            if (between < wanted.size() || (!tableRow && between > wanted.size() + 2))
                continue;
            if (spanText(QStringView(inline_).mid(open + length, between), tableRow) == wanted) {
                add(open, c.at + c.length);
                next = *close + 1;
                found = true;
            }
        }
        if (!found) {
            // Not found as the parser read it (raw HTML or a link target took a backtick the
            // same way): what is left of the block is kept as it stands.
            if (next < runs.size())
                add(runs[next].at, inline_.size());
            return;
        }
    }
}

// What the parser read in a text, in positions of the text.
struct Reading {
    struct Code {
        qsizetype start;
        qsizetype end;
        // An indented block starts with what stands at its start (a token cut away in front
        // of a fence run is code there); a fence starts with its fence.
        bool fromLineStart;
        // A code block that ends with its last line, not with a closing fence: what stands at
        // the end of that line (a token cut away after a fence run) is in it.
        bool toLineEnd;
        bool operator<(const Code& o) const { return start < o.start; }
    };
    QList<Code> code;
    // Where the parser can read again: the lines that start a block of the top level or an
    // item of a list there (an item reads the same alone). The last of them starts `block`.
    QList<qsizetype> starts;
    qsizetype block = -1;
    enum class Leaf { None, Fence, Lines, Prose };
    // The last leaf block: where its last line starts, and for prose, where its first backtick
    // stands (or the end).
    Leaf leaf = Leaf::None;
    qsizetype leafLast = 0;
    qsizetype proseEnd = 0;
    // A fence that the line of `block` opens and that goes on over later lines: that line.
    bool fenceGoesOn = false;
    Range opener;
    // Nothing from here on is read for good.
    qsizetype unsure = std::numeric_limits<qsizetype>::max();
};

// Where the last line of `text` starts: after its last line break (a CR at the very end may be
// the first half of one).
qsizetype lastLineStart(QStringView text) {
    qsizetype at = text.endsWith(QLatin1Char('\r')) ? text.size() - 1 : text.size();
    while (at > 0 && !isLineBreak(text[at - 1]))
        --at;
    return at;
}

bool hasPosition(cmark_node* n) {
    return cmark_node_get_start_line(n) > 0;
}

// Reads `src`, whose text ends at `textEnd` (closers follow). Blocks that start at `limit` or
// after it (on a line that is not complete yet, or in closers) are no last block: that line may
// yet join the block before it. `open`: where a "<" stands that no ">" follows yet (or -1): a
// token it starts may take lines away from the block of prose that holds it, which is not read
// for good (in code it starts no token).
Reading readSource(const ParsedText& src, qsizetype textEnd, qsizetype limit, qsizetype open) {
    Reading r;
    cmark_parser* parser = newMarkdownParser();
    cmark_parser_feed(parser, src.utf8().constData(), size_t(src.utf8().size()));
    cmark_node* doc = cmark_parser_finish(parser);
    const QString& text = src.text();
    auto tokensIn = [&](qsizetype from, qsizetype to) {
        const QStringView part = QStringView(text).mid(from, to - from);
        return part.contains(QLatin1Char('`')) &&
               (part.contains(QLatin1String("<|")) || part.contains(QLatin1String("|>")));
    };
    auto startOf = [&](cmark_node* n) {
        return src.at(cmark_node_get_start_line(n), cmark_node_get_start_column(n));
    };
    auto endOf = [&](cmark_node* n) {
        return src.after(cmark_node_get_end_line(n), cmark_node_get_end_column(n));
    };

    // The lines of a code block: the parser's end of a block that a container's end closed can
    // lie on a later line, so they are counted from its content, within the lines of its
    // containers. A fence's line after its content, inside them, is its closing fence: what
    // stands on it besides the fence are tokens glued to it, no code. Closers are no code either.
    struct CodeLines {
        int first;
        int last;   // of its code
        int ending; // its closing fence, or its last line
        bool fenced;
    };
    auto codeLines = [&](cmark_node* n) {
        const int first = cmark_node_get_start_line(n);
        int lines = 0;
        for (const char* c = cmark_node_get_literal(n); c && *c; ++c)
            if (*c == '\n' || (*c == '\r' && c[1] != '\n'))
                ++lines;
        int within = src.lines();
        for (cmark_node* up = cmark_node_parent(n); up; up = cmark_node_parent(up))
            if (hasPosition(up))
                within = qMin(within, cmark_node_get_end_line(up));
        int length = 0;
        int offset = 0;
        char fence = 0;
        const bool fenced = cmark_node_get_fenced(n, &length, &offset, &fence) != 0;
        const int textLast = src.lineOf(qMax<qsizetype>(0, textEnd - 1));
        const int last =
            std::clamp(fenced ? first + lines : first + lines - 1, first, std::max(first, textLast));
        const bool closed = fenced && last + 1 <= within && src.lineEnd(last + 1) <= textEnd;
        return CodeLines{first, last, closed ? last + 1 : last, fenced};
    };

    if (open >= 0)
        r.unsure = src.lineStart(src.lineOf(open));
    auto holdsOpen = [&](cmark_node* n, qsizetype end) {
        if (open >= 0 && startOf(n) <= open && open < end)
            r.unsure = qMin(r.unsure, src.lineStart(cmark_node_get_start_line(n)));
    };

    int quotes = 0;
    QList<Range> spans;
    cmark_iter* it = cmark_iter_new(doc);
    for (cmark_event_type ev; (ev = cmark_iter_next(it)) != CMARK_EVENT_DONE;) {
        cmark_node* n = cmark_iter_get_node(it);
        const cmark_node_type type = cmark_node_get_type(n);
        if (type == CMARK_NODE_BLOCK_QUOTE) {
            quotes += ev == CMARK_EVENT_ENTER ? 1 : -1;
            continue;
        }
        if (ev != CMARK_EVENT_ENTER || !hasPosition(n))
            continue;
        if (type == CMARK_NODE_CODE_BLOCK) {
            if (startOf(n) >= textEnd)
                continue;
            const CodeLines lines = codeLines(n);
            r.code.append(
                {startOf(n), qBound(startOf(n), src.lineEnd(lines.last), textEnd), !lines.fenced, true});
        } else if (type == CMARK_NODE_HTML_BLOCK) {
            holdsOpen(n, src.lineEnd(cmark_node_get_end_line(n)));
        } else if (type == CMARK_NODE_PARAGRAPH || type == CMARK_NODE_HEADING) {
            holdsOpen(n, src.lineEnd(cmark_node_get_end_line(n)));
            if (tokensIn(startOf(n), endOf(n)))
                spansOf(src, n, quotes, false, &spans);
            cmark_iter_reset(it, n, CMARK_EVENT_EXIT);
        } else if (std::strcmp(cmark_node_get_type_string(n), "table") == 0) {
            // A table whose delimiter row is not complete yet may fall back to the paragraph
            // it was read from: nothing from there on is read for good.
            if (startOf(n) < limit && src.lineEnd(cmark_node_get_end_line(n)) >= limit)
                r.unsure = qMin(r.unsure, startOf(n));
            holdsOpen(n, src.lineEnd(cmark_node_get_end_line(n)));
            for (cmark_node* row = cmark_node_first_child(n); row; row = cmark_node_next(row))
                if (hasPosition(row) && tokensIn(startOf(row), src.lineEnd(cmark_node_get_start_line(row))))
                    spansOf(src, row, quotes, true, &spans);
            cmark_iter_reset(it, n, CMARK_EVENT_EXIT);
        }
    }
    cmark_iter_free(it);
    for (const auto& [start, end] : std::as_const(spans))
        r.code.append({start, end, false, false});
    std::sort(r.code.begin(), r.code.end());

    // A block read before the limit: it starts there, and a table ends there too (the line
    // under a paragraph's last line makes it a table's head, or not; the parser places a table
    // read from a paragraph where the paragraph starts).
    auto placed = [&](cmark_node* n) {
        if (!hasPosition(n) || startOf(n) >= limit)
            return false;
        return std::strcmp(cmark_node_get_type_string(n), "table") != 0 ||
               src.lineEnd(cmark_node_get_end_line(n)) < limit;
    };
    auto lastPlaced = [&](cmark_node* parent) {
        cmark_node* n = cmark_node_last_child(parent);
        while (n && !placed(n))
            n = cmark_node_previous(n);
        return n;
    };
    // Where the parser can read again: a line that starts a block of the top level, a block in
    // a quote there, or an item of a list there (a quote goes on the same from any of its
    // lines; an item reads the same alone).
    auto addStart = [&](cmark_node* n) {
        const qsizetype line = src.lineStart(cmark_node_get_start_line(n));
        if (r.starts.isEmpty() || r.starts.last() < line)
            r.starts.append(line);
    };
    std::vector<cmark_node*> next{cmark_node_first_child(doc)};
    while (!next.empty()) {
        cmark_node* n = next.back();
        next.pop_back();
        if (!n)
            continue;
        next.push_back(cmark_node_next(n));
        if (!placed(n))
            continue;
        addStart(n);
        if (cmark_node_get_type(n) == CMARK_NODE_BLOCK_QUOTE) {
            next.push_back(cmark_node_first_child(n));
        } else if (cmark_node_get_type(n) == CMARK_NODE_LIST) {
            for (cmark_node* item = cmark_node_first_child(n); item; item = cmark_node_next(item))
                if (placed(item))
                    addStart(item);
        }
    }
    cmark_node* block = lastPlaced(doc);
    while (block && cmark_node_get_type(block) == CMARK_NODE_BLOCK_QUOTE && lastPlaced(block))
        block = lastPlaced(block);
    if (block && cmark_node_get_type(block) == CMARK_NODE_LIST && lastPlaced(block))
        block = lastPlaced(block);
    if (block) {
        const int blockLine = cmark_node_get_start_line(block);
        r.block = src.lineStart(blockLine);
        cmark_node* leaf = block;
        for (;;) {
            const cmark_node_type t = cmark_node_get_type(leaf);
            if (t != CMARK_NODE_BLOCK_QUOTE && t != CMARK_NODE_LIST && t != CMARK_NODE_ITEM)
                break;
            cmark_node* child = lastPlaced(leaf);
            if (!child)
                break;
            leaf = child;
        }
        const int lastLine = cmark_node_get_type(leaf) == CMARK_NODE_CODE_BLOCK
                                 ? codeLines(leaf).ending
                                 : std::max(cmark_node_get_start_line(leaf), cmark_node_get_end_line(leaf));
        r.leafLast = src.lineStart(lastLine);
        const cmark_node_type t = cmark_node_get_type(leaf);
        int length = 0;
        int offset = 0;
        char c = 0;
        if (t == CMARK_NODE_PARAGRAPH || t == CMARK_NODE_HEADING) {
            r.leaf = Reading::Leaf::Prose;
            const qsizetype tick = text.indexOf(QLatin1Char('`'), startOf(leaf));
            r.proseEnd = tick < 0 ? text.size() : tick;
        } else if (t == CMARK_NODE_CODE_BLOCK && cmark_node_get_fenced(leaf, &length, &offset, &c) != 0) {
            r.leaf = Reading::Leaf::Fence;
            const int opened = cmark_node_get_start_line(leaf);
            // Every container of a fence opened on the line of the block opens on that line
            // too: the fence's later lines read the same behind that line alone.
            r.fenceGoesOn = opened == blockLine && lastLine > opened;
            r.opener = {src.lineStart(opened), src.lineEnd(opened)};
        } else {
            r.leaf = Reading::Leaf::Lines;
        }
    }
    cmark_node_free(doc);
    cmark_parser_free(parser);
    return r;
}

} // namespace

QList<Range> MarkdownCodeMap::codeIn(qsizetype from, qsizetype to) const {
    QList<Range> out;
    auto take = [&](const QList<Range>& list) {
        auto it = std::lower_bound(list.begin(), list.end(), from,
                                   [](const Range& r, qsizetype v) { return r.second <= v; });
        for (; it != list.end() && it->first < to; ++it)
            out.append(*it);
    };
    take(m_final);
    take(m_latest);
    return out;
}

void MarkdownCodeMap::read(QStringView text, bool streaming) {
    if (text.size() == m_read && streaming == m_streaming)
        return;
    // More of a long line of prose read for good, without anything that can make code or a
    // token: it is prose too.
    if (m_longProse && streaming == m_streaming && m_settled == m_read && text.size() > m_read) {
        const QStringView more = text.mid(m_read);
        if (std::none_of(more.begin(), more.end(),
                         [](QChar c) { return QStringView(u"\n\r`~<>|").contains(c); })) {
            m_read = m_settled = text.size();
            return;
        }
    }
    m_read = text.size();
    m_streaming = streaming;
    const QStringView region = text.mid(m_restart);

    // A "<" that no ">" follows yet may start a token that takes lines away when it ends.
    qsizetype openAt = region.lastIndexOf(QLatin1Char('<'));
    if (openAt >= 0 && region.indexOf(QLatin1Char('>'), openAt) >= 0)
        openAt = -1;

    // What one reading of the region gives, in positions of the region; a block that starts
    // inside the prefix starts at -1.
    struct View {
        QList<Range> cuts;
        QString body; // the region without the cuts
        QList<Range> code;
        QList<qsizetype> starts;
        qsizetype block = -1;
        qsizetype settled = 0;
        qsizetype resume = -1;
        QString opener;
    };
    // The parser reads the region without `cuts`, behind the prefix, with balancing's closers
    // while the text streams (balancing reading the same text before the region as `balance`).
    auto readWithout = [&](const Cuts& cuts, const MarkdownPrep::Balance& before) {
        View v;
        v.cuts = cuts.list();
        v.body = cuts.apply(region);
        const QString given = m_prefix + v.body;
        QString closers;
        if (streaming) {
            MarkdownPrep::Balance balance = before;
            balance.feed(v.body);
            closers = balance.closers();
        }
        qsizetype insert = given.size();
        if (!closers.isEmpty() && !closers.startsWith(QLatin1Char('\n')))
            while (insert > 0 && given[insert - 1].isSpace())
                --insert;
        const qsizetype lastLine = lastLineStart(v.body);
        // Closers put at the end of a line change how that line reads (a backtick next to a run
        // of two makes a fence): no block that starts there is the last one read for good.
        const qsizetype closersLine = closers.isEmpty() || closers.startsWith(QLatin1Char('\n'))
                                          ? insert
                                          : lastLineStart(QStringView(given).left(insert));
        // A line that long is what it is whatever follows on it (as is a line that ended).
        const qsizetype partial = v.body.size() - lastLine >= kLongLine ? insert : m_prefix.size() + lastLine;
        // The open "<", which no cut holds, in the text given.
        qsizetype open = -1;
        if (openAt >= 0) {
            open = m_prefix.size() + openAt;
            for (const auto& [start, end] : cuts.list())
                if (end <= openAt)
                    open -= end - start;
        }
        const Reading r = readSource(ParsedText(MarkdownPrep::withClosers(given, closers)), insert,
                                     std::min({insert, closersLine, partial}), open);
        // A position of the reading in the body (negative inside the prefix), and in the region.
        auto inBody = [&](qsizetype at) {
            const qsizetype inGiven =
                at < insert ? at : (at < insert + closers.size() ? insert : at - closers.size());
            return inGiven - m_prefix.size();
        };
        auto inRegion = [&](qsizetype at, bool after) {
            return cuts.inText(std::clamp<qsizetype>(inBody(at), 0, v.body.size()), after);
        };
        auto lineInRegion = [&](qsizetype at) {
            return inBody(at) < 0 ? qsizetype(-1) : inRegion(at, false);
        };
        for (const Reading::Code& c : r.code) {
            // Code that goes on from the prefix goes on from the region's start.
            const qsizetype s = inBody(c.start) < 0 ? 0 : inRegion(c.start, !c.fromLineStart);
            const qsizetype e = inBody(c.end) < 0 ? 0 : inRegion(c.end, c.toLineEnd);
            if (e > s)
                v.code.append({s, e});
        }
        for (const qsizetype line : r.starts)
            if (const qsizetype at = lineInRegion(line); v.starts.isEmpty() || v.starts.last() < at)
                v.starts.append(at);
        v.block = r.block < 0 ? -2 : lineInRegion(r.block);
        // What is read for good: the lines before the last leaf block, the lines of a code
        // block but its last, and prose up to its first backtick (a later run may close it).
        qsizetype settled = 0;
        if (r.leaf == Reading::Leaf::Prose)
            settled = inBody(r.proseEnd);
        else if (r.leaf != Reading::Leaf::None)
            settled = qMin(inBody(r.leafLast), lastLine);
        settled = qMin(settled, inBody(r.unsure < insert ? r.unsure : insert));
        v.settled = cuts.inText(std::clamp<qsizetype>(settled, 0, v.body.size()), false);
        if (r.leaf == Reading::Leaf::Fence && r.fenceGoesOn) {
            const qsizetype resume = qMin(inBody(r.leafLast), lastLine);
            if (resume > 0) {
                v.resume = cuts.inText(resume, false);
                v.opener = given.mid(r.opener.first, r.opener.second - r.opener.first);
            }
        }
        return v;
    };

    // First without the tokens glued to fences, then without every token outside the code that
    // gave: a line of tokens alone ends a paragraph once they are gone, and a token in front of
    // an indented line may have kept it from being code. Where the two read alike, the text
    // reads again from there alike too.
    QList<View> views;
    views.append(readWithout(Cuts(gluedTokens(region)), m_balanceFirst));
    const QList<Range> gone = tokensOutside(region, views.last().code);
    if (gone != views.last().cuts || !(m_balanceLast == m_balanceFirst))
        views.append(readWithout(Cuts(gone), m_balanceLast));
    const View& last = views.last();
    // A token the second reading finds in code stays there. One that would not read the same
    // back in goes: one that holds a line break or a backtick, stands next to a backtick
    // (without it two runs were one), or starts what its line holds after its container
    // markers (without it the line was blank, or indented otherwise).
    QList<Range> unsafe;
    auto tick = [&](qsizetype at) { return at >= 0 && at < region.size() && region[at] == QLatin1Char('`'); };
    qsizetype removed = 0;
    for (const auto& [start, end] : std::as_const(last.cuts)) {
        const QStringView token = region.mid(start, end - start);
        qsizetype k = start - removed; // where it stood in the body
        while (k > 0 && (isBlank(last.body[k - 1]) || QStringView(u">-*+.)").contains(last.body[k - 1]) ||
                         last.body[k - 1].isDigit()))
            --k;
        const bool leads = k == 0 || isLineBreak(last.body[k - 1]);
        removed += end - start;
        if (token.contains(QLatin1Char('\n')) || token.contains(QLatin1Char('\r')) ||
            token.contains(QLatin1Char('`')) || tick(start - 1) || tick(end) || leads)
            unsafe.append({start, end});
    }
    m_latest.clear();
    for (auto [start, end] : last.code) {
        for (const auto& [cutStart, cutEnd] : std::as_const(unsafe)) {
            if (cutEnd <= start || cutStart >= end)
                continue;
            if (cutStart > start)
                m_latest.append({m_restart + start, m_restart + cutStart});
            start = cutEnd;
        }
        if (end > start)
            m_latest.append({m_restart + start, m_restart + end});
    }

    // The block that holds an open "<" is not read for good (each reading says where it starts),
    // and the parser does not read again from its line (without the token the line may join the
    // block above).
    const qsizetype openLine = openAt < 0 ? region.size() : lastLineStart(region.left(openAt));
    // Balancing counts lines by their line feeds: the parser reads again only after one.
    auto before = [&](qsizetype at) {
        return (at < openLine || openLine == region.size()) &&
               (at <= 0 || region[at - 1] == QLatin1Char('\n'));
    };
    qsizetype settled = qMin(last.settled, openLine);
    QList<qsizetype> starts = last.starts;
    for (const View& v : std::as_const(views)) {
        settled = qMin(settled, v.settled);
        QList<qsizetype> common;
        std::set_intersection(starts.begin(), starts.end(), v.starts.begin(), v.starts.end(),
                              std::back_inserter(common));
        starts = common;
    }
    while (!starts.isEmpty() && !before(starts.last()))
        starts.removeLast();
    // Nor does the parser read again between a "<" and the ">" after it, where a token may run
    // over lines (which the parser reads as a token or not as code around it decides).
    std::vector<Range> angles;
    for (qsizetype lt = region.indexOf(QLatin1Char('<')); lt >= 0;) {
        const qsizetype gt = region.indexOf(QLatin1Char('>'), lt + 1);
        angles.push_back({lt, gt < 0 ? region.size() : gt});
        lt = gt < 0 ? -1 : region.indexOf(QLatin1Char('<'), gt + 1);
    }
    auto inToken = [&](qsizetype at) {
        auto it = std::lower_bound(angles.begin(), angles.end(), at,
                                   [](const Range& r, qsizetype v) { return r.first < v; });
        return it != angles.begin() && std::prev(it)->second >= at;
    };
    starts.removeIf(inToken);
    m_settled = m_restart + settled;

    // Where the parser reads again next time: the last block start all readings share, or,
    // inside a fence they all read alike, its last line behind the line that opened it.
    qsizetype restart = 0;
    QString prefix = m_prefix;
    if (!starts.isEmpty() && starts.last() >= 0) {
        restart = starts.last();
        prefix.clear();
    }
    const bool fenceAlike = std::all_of(views.begin(), views.end(), [&](const View& v) {
        return v.resume > restart && before(v.resume) && !inToken(v.resume) && v.resume == last.resume &&
               v.opener == last.opener && starts.contains(v.block);
    });
    if (fenceAlike) {
        restart = last.resume;
        prefix = last.opener + QLatin1Char('\n');
    }
    advance(restart, views.first().body, views.first().cuts, last.body, last.cuts);
    m_prefix = prefix;
    m_longProse = m_settled == text.size() && text.size() - lastLineStart(text) >= kLongLine;
}

void MarkdownCodeMap::advance(qsizetype restart, QStringView firstBody, const QList<Range>& firstCuts,
                              QStringView lastBody, const QList<Range>& lastCuts) {
    if (restart <= 0)
        return;
    // Balancing at the new start, over each reading's text as the parser was given it.
    auto inBody = [&](const QList<Range>& cuts) {
        qsizetype at = restart;
        for (const auto& [start, end] : cuts)
            if (end <= restart)
                at -= end - start;
        return at;
    };
    m_balanceFirst.feed(firstBody.left(inBody(firstCuts)));
    m_balanceLast.feed(lastBody.left(inBody(lastCuts)));
    const qsizetype at = m_restart + restart;
    QList<Range> latest;
    for (const auto& [start, end] : std::as_const(m_latest)) {
        if (start < at)
            m_final.append({start, qMin(end, at)});
        if (end > at)
            latest.append({qMax(start, at), end});
    }
    m_latest = latest;
    m_restart = at;
}

} // namespace ks::inline markdown
