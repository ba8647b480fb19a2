#include "markdown/markdown_stream.h"

#include <QRegularExpression>

namespace ks::inline markdown {

namespace {

const QRegularExpression& imageLine() {
    static const QRegularExpression re(QStringLiteral("^[ \\t]*!\\[([^\\]]*)\\]\\(([^\\)\\n]+)\\)[ \\t]*$"),
                                       QRegularExpression::MultilineOption);
    return re;
}

// The number of lines that hold only an image, and where the first starts. A text that starts
// or ends inside a line has no whole line there.
std::pair<int, qsizetype> imageLines(const QString& text, bool fromLineStart, bool toLineEnd) {
    if (!text.contains(QStringLiteral("![")))
        return {0, -1};
    int n = 0;
    qsizetype first = -1;
    for (auto it = imageLine().globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if ((!fromLineStart && m.capturedStart(0) == 0) || (!toLineEnd && m.capturedEnd(0) == text.size()))
            continue;
        if (n++ == 0)
            first = m.capturedStart(0);
    }
    return {n, first};
}

qsizetype firstDifference(QStringView a, QStringView b) {
    const qsizetype n = qMin(a.size(), b.size());
    qsizetype i = 0;
    while (i < n && a[i] == b[i])
        ++i;
    return i;
}

// Where `withClosers` puts closers into a text.
qsizetype closersAt(const QString& text, const QString& closers) {
    if (closers.isEmpty() || closers.startsWith(QLatin1Char('\n')))
        return text.size();
    qsizetype end = text.size();
    while (end > 0 && text[end - 1].isSpace())
        --end;
    return end;
}

} // namespace

MarkdownStream::Part MarkdownStream::prepareRaw(qsizetype from, qsizetype to, bool toLineEnd) const {
    using namespace MarkdownPrep;
    Part p;
    const QStringView raw = QStringView(m_text).mid(from, to - from);
    const bool fromLineStart = from == 0 || m_text[from - 1] == QLatin1Char('\n');
    QString t = m_pipeTokens ? stripLeakedPipeTokens(raw, from, m_code) : raw.toString();
    t = stripLeakedUiCalls(t);
    t = replaceListingMarkers(t);
    t = convertImagePlaceholders(t);
    t = convertHtmlImages(t);
    t = convertExternalImageLinks(t);
    p.prepared = extractSandboxArtifacts(t, m_target, &p.artifacts);
    std::tie(p.imageLines, p.firstImageLine) = imageLines(p.prepared, fromLineStart, toLineEnd);
    p.firstCitation = p.prepared.indexOf(QStringLiteral("【Source"));
    p.blank = p.prepared.trimmed().isEmpty();
    return p;
}

bool MarkdownStream::isPlainChar(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u' ' ||
           u == u',' || u == u'.' || u == u';' || u == u'?' || u == u'\'' || u == u'"' || u == u'-';
}

void MarkdownStream::reset() {
    m_cut = 0;
    m_stable.clear();
    m_stableLineStart = 0;
    m_searched = 0;
    m_scanMid = 0;
    m_scanBalance = {};
    m_stableBalance = {};
    m_code.reset();
    m_codeRead = 0;
    m_stableImageLines = 0;
    m_firstImageLine = -1;
    m_firstCitation = -1;
    m_stableShown = false;
    m_stableFiles.clear();
    m_stableFileUrls.clear();
    m_scanned = 0;
    m_lastLt = m_lastGt = -1;
    m_lastPipe = -1;
    m_lastOpenBracket = m_lastCloseBracket = -1;
    m_lastTarget = m_lastCloseParen = -1;
    m_lastImgTag = -1;
    m_callOpen = false;
    m_markdownStable = 0;
}

void MarkdownStream::setText(const QString& text) {
    if (!m_text.isEmpty() && text.size() > m_text.size() && text.startsWith(m_text)) {
        append(QStringView(text).mid(m_text.size()));
        return;
    }
    if (text == m_text && !m_text.isEmpty()) {
        m_plainGrowth = 0;
        m_changedFrom = m_markdown.size();
        return;
    }
    reset();
    m_pipeTokens = false;
    m_pipeChecked = 0;
    m_text = text;
    update();
}

void MarkdownStream::append(QStringView more) {
    if (m_text.isEmpty()) {
        setText(more.toString());
        return;
    }
    if (more.isEmpty()) {
        m_plainGrowth = 0;
        m_changedFrom = m_markdown.size();
        return;
    }
    if (appendsAsText(more)) {
        // Preparing the open end again would give what it gave plus `more`.
        m_text.append(more);
        m_changedFrom = m_markdown.size();
        m_markdown.append(more);
        m_plainGrowth = more.size();
        return;
    }
    m_text.append(more);
    update();
}

bool MarkdownStream::setOpen(bool open) {
    if (open == m_open)
        return false;
    m_open = open;
    if (m_text.isEmpty())
        return false;
    const QString before = m_markdown;
    const bool fenceBefore = m_fenceOpen;
    update();
    return m_markdown != before || m_fenceOpen != fenceBefore;
}

bool MarkdownStream::appendsAsText(QStringView more) const {
    if (!m_tailTakesText || more.isEmpty())
        return false;
    for (const QChar c : more)
        if (!isPlainChar(c))
            return false;
    const QStringView tail = QStringView(m_text).mid(m_cut);
    if (tail.isEmpty())
        return false;
    // The word being written, once complete, must not read as a URL, a path or a web address
    // (the preparation steps and the autolinks look at whole words). Text that starts with a
    // space leaves the word before it as it was: the end of a line reads as a space too, so
    // even a marker there (closing emphasis, a code span, a link) keeps its meaning.
    qsizetype w = tail.size();
    if (more.front() != QLatin1Char(' ')) {
        constexpr qsizetype kLongWord = 64;
        while (w > 0 && tail[w - 1] != QLatin1Char(' ') && tail[w - 1] != QLatin1Char('\n')) {
            if (!isPlainChar(tail[w - 1]) || tail.size() - w > kLongWord)
                return false;
            --w;
        }
    }
    if ((tail.mid(w).toString() + more.toString()).contains(QLatin1String("www."), Qt::CaseInsensitive))
        return false;
    // The line must already be what it is: a list marker, a heading or a quote is decided by
    // its first characters, and a letter ends every marker. A line that begins with a link, an
    // image, a table cell, HTML or a quote, or is indented as code, takes the full way.
    const qsizetype lineStart = tail.lastIndexOf(QLatin1Char('\n')) + 1;
    const QStringView line = tail.mid(lineStart);
    qsizetype i = 0;
    while (i < line.size() && line[i] == QLatin1Char(' '))
        ++i;
    if (i >= 4 || i == line.size() || QStringView(u"[<|!>").contains(line[i]))
        return false;
    // A bracket after a list marker may make a task of the item once text follows it.
    if (line.contains(QLatin1Char('[')))
        return false;
    bool letter = false;
    for (qsizetype k = line.size() - 1; k >= i && !letter; --k)
        letter = (line[k] >= QLatin1Char('a') && line[k] <= QLatin1Char('z')) ||
                 (line[k] >= QLatin1Char('A') && line[k] <= QLatin1Char('Z'));
    // The preparation left the line as it came.
    return letter && QStringView(m_markdown).endsWith(line.mid(i));
}

void MarkdownStream::trackChar(qsizetype i) {
    switch (m_text[i].unicode()) {
    case u'<':
        m_lastLt = i;
        if (QStringView(m_text).mid(i + 1, 3).compare(QLatin1String("img"), Qt::CaseInsensitive) == 0)
            m_lastImgTag = i;
        break;
    case u'>':
        m_lastGt = i;
        if (i > 0 && m_text[i - 1] == QLatin1Char('|'))
            m_lastPipe = i - 1;
        break;
    case u'|':
        if (i > 0 && m_text[i - 1] == QLatin1Char('<'))
            m_lastPipe = i - 1;
        break;
    case u'[':
        m_lastOpenBracket = i;
        break;
    case u']':
        m_lastCloseBracket = i;
        if (i + 1 < m_text.size() && m_text[i + 1] == QLatin1Char('('))
            m_lastTarget = i;
        break;
    case u')':
        m_lastCloseParen = i;
        break;
    default:
        break;
    }
}

void MarkdownStream::track(qsizetype from, qsizetype to) {
    for (qsizetype i = from; i < to; ++i)
        trackChar(i);
    // A leaked tool call runs from its name to its inline=… argument, over any lines.
    const QStringView line = QStringView(m_text).mid(from, to - from);
    if (line.contains(QLatin1String("propose")) || (m_callOpen && line.contains(QLatin1String("inline")))) {
        static const QRegularExpression marks(
            QStringLiteral("(propose[-_]ui\\s*(?:\\(|$))|(inline\\s*=\\s*(?:true|false)\\s*\\))"));
        for (auto it = marks.globalMatch(line); it.hasNext();)
            m_callOpen = it.next().capturedStart(1) >= 0;
    }
}

bool MarkdownStream::safeCut(qsizetype at) const {
    // No rewrite that runs over line ends can have started above and end below: every "["
    // closed, every link target closed, every <img> tag and leaked tool call ended, and, once
    // the text holds special tokens, every "<", and what is code above is so for good (or what
    // is prepared for good holds no token, where code makes no difference).
    return m_lastOpenBracket <= m_lastCloseBracket && m_lastTarget <= m_lastCloseParen &&
           m_lastImgTag <= m_lastGt && !m_callOpen &&
           (!m_pipeTokens || (m_lastLt <= m_lastGt && (at <= m_code.settled() || m_lastPipe < m_cut)));
}

void MarkdownStream::scan() {
    qsizetype cut = -1;
    for (;;) {
        const qsizetype nl = m_text.indexOf(QLatin1Char('\n'), qMax(m_scanned, m_searched));
        if (nl < 0) {
            m_searched = m_text.size();
            break;
        }
        // Tracking is idempotent: what the open line read before is read again whole.
        track(m_scanned, nl + 1);
        m_scanBalance.feed(QStringView(m_text).mid(m_scanned, nl + 1 - m_scanned));
        m_scanned = m_searched = m_scanMid = nl + 1;
        if (safeCut(m_scanned))
            cut = m_scanned;
    }
    if (cut > m_cut)
        settle(cut);
    scanLongLine();
}

void MarkdownStream::scanLongLine() {
    // A long line (a reply that arrives without its line breaks) is cut inside too, well before
    // its end: after a space and before a letter, where nothing is open, on a line that is no
    // fence and in none.
    constexpr qsizetype kLong = 2048;
    constexpr qsizetype kMargin = 256;
    const qsizetype end = m_text.size() - kMargin;
    if (end - qMax(m_cut, m_scanned) < kLong || m_scanBalance.fenceOpen())
        return;
    MarkdownPrep::Balance probe = m_scanBalance;
    probe.feed(QStringView(m_text).mid(m_scanned, 64));
    const qsizetype from = qMax(m_scanMid, m_scanned);
    if (probe.fenceOpen() || QStringView(m_text).mid(from, end - from).contains(QLatin1String("propose")))
        return;
    qsizetype cut = -1;
    for (qsizetype p = from; p < end; ++p) {
        if (p - m_cut >= kLong && m_text[p - 1] == QLatin1Char(' ') && m_text[p].isLetter() && safeCut(p))
            cut = p;
        trackChar(p);
    }
    m_scanMid = end;
    if (cut > m_cut)
        settle(cut);
}

void MarkdownStream::settle(qsizetype cut) {
    Part p = prepareRaw(m_cut, cut, m_text[cut - 1] == QLatin1Char('\n'));
    if (m_firstImageLine < 0 && p.firstImageLine >= 0)
        m_firstImageLine = m_stable.size() + p.firstImageLine;
    if (m_firstCitation < 0 && p.firstCitation >= 0)
        m_firstCitation = m_stable.size() + p.firstCitation;
    m_stableImageLines += p.imageLines;
    m_stableShown = m_stableShown || !p.blank;
    m_stableBalance.feed(p.prepared);
    for (const SandboxArtifact& a : p.artifacts)
        if (!a.isImage && !m_stableFileUrls.contains(a.url)) {
            m_stableFileUrls.insert(a.url);
            m_stableFiles.append(a);
        }
    const qsizetype nl = p.prepared.lastIndexOf(QLatin1Char('\n'));
    if (nl >= 0)
        m_stableLineStart = m_stable.size() + nl + 1;
    m_stable += p.prepared;
    m_cut = cut;
}

QString MarkdownStream::lastWrittenLineHead(const QString& tail) const {
    constexpr qsizetype kHead = 2048;
    qsizetype end = tail.size();
    while (end > 0 && tail[end - 1].isSpace())
        --end;
    if (end > 0) {
        const qsizetype nl = tail.lastIndexOf(QLatin1Char('\n'), end - 1);
        if (nl >= 0)
            return tail.mid(nl + 1, qMin(kHead, end - nl - 1)).trimmed();
        const QString head = m_stable.mid(m_stableLineStart, kHead) + tail.left(qMin(end, kHead));
        return head.left(kHead).trimmed();
    }
    end = m_stable.size();
    while (end > 0 && m_stable[end - 1].isSpace())
        --end;
    if (end == 0)
        return {};
    const qsizetype start = m_stable.lastIndexOf(QLatin1Char('\n'), end - 1) + 1;
    return m_stable.mid(start, qMin(kHead, end - start)).trimmed();
}

void MarkdownStream::update() {
    using namespace MarkdownPrep;
    m_plainGrowth = 0;
    // Special tokens may remove text from a "<" far above: the text read so far is prepared
    // again with that in mind.
    if (!m_pipeTokens) {
        const QStringView unchecked = QStringView(m_text).mid(qMax<qsizetype>(0, m_pipeChecked - 1));
        if (unchecked.contains(QLatin1String("<|")) || unchecked.contains(QLatin1String("|>"))) {
            m_pipeTokens = true;
            reset();
        }
        m_pipeChecked = m_text.size();
    }
    // Where code stands matters where tokens are: it is read again while the open end holds
    // some, and else now and then, so that a token arriving late has little to read.
    constexpr qsizetype kReadEvery = 4096;
    const QStringView open = QStringView(m_text).mid(m_cut);
    if (m_pipeTokens && (open.contains(QLatin1String("<|")) || open.contains(QLatin1String("|>")) ||
                         m_text.size() - m_codeRead >= kReadEvery)) {
        m_code.read(m_text, m_open);
        m_codeRead = m_text.size();
    }
    scan();
    const Part tail = prepareRaw(m_cut, m_text.size(), true);

    m_files = m_stableFiles;
    QSet<QString> seen = m_stableFileUrls;
    for (const SandboxArtifact& a : tail.artifacts)
        if (!a.isImage && !seen.contains(a.url)) {
            seen.insert(a.url);
            m_files.append(a);
        }

    // A trailing source list or a gallery change text anywhere: those replies take the steps
    // over the whole text. Anything else costs the open end alone.
    const int images = m_stableImageLines + tail.imageLines;
    bool whole = images >= 2;
    if (!whole) {
        // Only a line that may start a source list is worth the walk over the whole text.
        const QString head = lastWrittenLineHead(tail.prepared);
        whole = isSourceEntry(head) || (head.size() >= 2048 && head[0].isDigit());
    }
    m_gallery.clear();
    if (whole) {
        QString full = m_stable + tail.prepared;
        const Sources sources = extractSourcesFromText(full);
        if (!sources.urls.isEmpty()) {
            full = (m_firstCitation >= 0 || tail.firstCitation >= 0)
                       ? injectCitationLinks(sources.text, sources.urls)
                       : sources.text;
        } else if (images < 2) {
            whole = false;
        }
        if (whole) {
            full = extractStandaloneImages(full, &m_gallery);
            m_showMarkdown = !full.trimmed().isEmpty();
            Balance balance;
            balance.feed(full);
            m_fenceOpen = m_open && balance.fenceOpen();
            const QString closers = m_open ? balance.closers() : QString();
            const qsizetype insert = closersAt(full, closers);
            QString markdown = full.left(insert) + closers + full.mid(insert);
            m_changedFrom = firstDifference(m_markdown, markdown);
            m_completeEnd = full.lastIndexOf(QLatin1Char('\n')) + 1;
            if (m_completeEnd > insert)
                m_completeEnd += closers.size();
            m_markdown = std::move(markdown);
            m_markdownStable = 0;
            m_whole = true;
            m_tailTakesText = false;
            return;
        }
    }
    m_whole = false;
    m_showMarkdown = m_stableShown || !tail.blank;
    Balance balance = m_stableBalance;
    balance.feed(tail.prepared);
    m_fenceOpen = m_open && balance.fenceOpen();
    const QString closers = m_open ? balance.closers() : QString();

    // Where the closers go: at the end, or before the white space that ends the text.
    const qsizetype total = m_stable.size() + tail.prepared.size();
    qsizetype insert = total;
    if (!closers.isEmpty() && !closers.startsWith(QLatin1Char('\n'))) {
        qsizetype end = tail.prepared.size();
        while (end > 0 && tail.prepared[end - 1].isSpace())
            --end;
        if (end > 0 || m_stable.isEmpty()) {
            insert = m_stable.size() + end;
        } else {
            qsizetype s = m_stable.size();
            while (s > 0 && m_stable[s - 1].isSpace())
                --s;
            insert = s;
        }
    }
    // The markdown from `base` on is made anew; before it, it is the stable text already.
    const qsizetype base = qMin(m_markdownStable, insert);
    QString suffix = m_stable.mid(base) + tail.prepared;
    if (!closers.isEmpty())
        suffix.insert(insert - base, closers);
    m_changedFrom =
        base + firstDifference(QStringView(m_markdown).mid(qMin(base, m_markdown.size())), suffix);
    m_markdown.truncate(base);
    m_markdown += suffix;
    m_markdownStable = qMin(m_stable.size(), insert);

    const qsizetype tailLine = tail.prepared.lastIndexOf(QLatin1Char('\n'));
    qsizetype complete = tailLine >= 0 ? m_stable.size() + tailLine + 1 : m_stableLineStart;
    if (complete > insert)
        complete += closers.size();
    m_completeEnd = complete;
    m_tailTakesText = closers.isEmpty() && !tail.blank && !balance.fenceOpen();
}

} // namespace ks::inline markdown
