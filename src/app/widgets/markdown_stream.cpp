#include "widgets/markdown_stream.h"

#include <QRegularExpression>
#include <QSet>

namespace ks::inline widgets {

namespace {

const QRegularExpression& imageLine() {
    static const QRegularExpression re(QStringLiteral("^[ \\t]*!\\[([^\\]]*)\\]\\(([^\\)\\n]+)\\)[ \\t]*$"),
                                       QRegularExpression::MultilineOption);
    return re;
}

int countImageLines(const QString& text) {
    if (!text.contains(QStringLiteral("![")))
        return 0;
    int n = 0;
    for (auto it = imageLine().globalMatch(text); it.hasNext(); it.next())
        ++n;
    return n;
}

// Every line that holds only an image goes; its URL joins the gallery once.
QString removeImageLines(const QString& text, QList<ImageRef>* gallery) {
    for (auto it = imageLine().globalMatch(text); it.hasNext();) {
        const ImageRef ref{it.next().captured(2).trimmed()};
        if (!gallery->contains(ref))
            gallery->append(ref);
    }
    static const QRegularExpression manyBreaks(QStringLiteral("\\n{3,}"));
    return QString(text).remove(imageLine()).replace(manyBreaks, QStringLiteral("\n\n"));
}

// A line that opens or closes a fenced code block: up to three blanks, then ``` or ~~~.
QChar fenceOf(QStringView line) {
    int i = 0;
    while (i < 3 && i < line.size() && line[i] == QLatin1Char(' '))
        ++i;
    const QStringView rest = line.mid(i);
    if (rest.startsWith(QLatin1String("```")))
        return QLatin1Char('`');
    if (rest.startsWith(QLatin1String("~~~")))
        return QLatin1Char('~');
    return {};
}

} // namespace

MarkdownStream::Cached MarkdownStream::prepareRaw(const QString& raw) const {
    using namespace MarkdownPrep;
    Cached c;
    c.raw = raw;
    QString t = stripLeakedPipeTokens(raw);
    t = stripLeakedUiCalls(t);
    t = replaceListingMarkers(t);
    t = convertImagePlaceholders(t);
    t = convertHtmlImages(t);
    t = convertExternalImageLinks(t);
    c.prepared = extractSandboxArtifacts(t, m_target, &c.artifacts);
    c.imageLines = countImageLines(c.prepared);
    c.citations = c.prepared.contains(QStringLiteral("【Source"));
    c.counts = countMarkers(c.prepared);
    c.blank = c.prepared.trimmed().isEmpty();
    return c;
}

QStringList MarkdownStream::rawPieces() const {
    QStringList out;
    for (const Cached& c : m_done)
        out << c.raw;
    out << m_text.mid(m_tailStart);
    return out;
}

void MarkdownStream::setText(const QString& text) {
    if (!m_text.isEmpty() && text.size() > m_text.size() && text.startsWith(m_text)) {
        append(QStringView(text).mid(m_text.size()));
        return;
    }
    if (!text.startsWith(m_text) || m_text.isEmpty()) {
        m_done.clear();
        m_tailStart = 0;
        m_scanPos = 0;
        m_inFence = false;
        m_prevBlank = false;
        m_firstLineOfTail = true;
        m_softPos = 0;
        m_lastWordCut = 0;
        m_doneCounts = {};
        m_doneImageLines = 0;
        m_doneShown = false;
        m_doneFiles.clear();
        m_doneFileUrls.clear();
        m_pieces.clear();
        m_plainPieces = 0;
    }
    m_text = text;
    scan();
    assemble();
}

void MarkdownStream::append(QStringView more) {
    if (m_text.isEmpty()) {
        setText(more.toString());
        return;
    }
    const bool asText = appendsAsText(more);
    const qsizetype done = m_done.size();
    m_text.append(more);
    scan();
    if (asText && m_done.size() == done) {
        // Preparing the piece again would give what it gave plus `more`.
        m_pieces.last().markdown.append(more);
        m_plainGrowth = more.size();
        return;
    }
    assemble();
}

bool MarkdownStream::isPlainChar(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u' ' ||
           u == u',' || u == u'.' || u == u';' || u == u'?' || u == u'\'' || u == u'"' || u == u'-';
}

bool MarkdownStream::appendsAsText(QStringView more) const {
    if (!m_tailTakesText || more.isEmpty() || m_pieces.isEmpty())
        return false;
    for (const QChar c : more)
        if (!isPlainChar(c))
            return false;
    const QStringView tail = QStringView(m_text).mid(m_tailStart);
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
    bool letter = false;
    for (qsizetype k = line.size() - 1; k >= i && !letter; --k)
        letter = (line[k] >= QLatin1Char('a') && line[k] <= QLatin1Char('z')) ||
                 (line[k] >= QLatin1Char('A') && line[k] <= QLatin1Char('Z'));
    // The preparation left the line as it came.
    return letter && QStringView(m_pieces.last().markdown).endsWith(line.mid(i));
}

void MarkdownStream::finishPiece(qsizetype end) {
    Cached c = prepareRaw(m_text.mid(m_tailStart, end - m_tailStart));
    m_doneCounts += c.counts;
    m_doneImageLines += c.imageLines;
    m_doneShown = m_doneShown || !c.blank;
    for (const SandboxArtifact& a : c.artifacts)
        if (!a.isImage && !m_doneFileUrls.contains(a.url)) {
            m_doneFileUrls.insert(a.url);
            m_doneFiles.append(a);
        }
    m_done.append(std::move(c));
    m_tailStart = end;
}

void MarkdownStream::scan() {
    // Lines are judged as soon as their first characters are there: a boundary needs only
    // the line's first character and the lines before it.
    qsizetype pos = m_scanPos;
    while (pos < m_text.size()) {
        const qsizetype nl = m_text.indexOf(QLatin1Char('\n'), pos);
        const bool complete = nl >= 0;
        const QStringView line = QStringView(m_text).mid(pos, (complete ? nl : m_text.size()) - pos);
        if (!m_firstLineOfTail && pos > m_tailStart && m_prevBlank && !m_inFence && !line.isEmpty() &&
            !line[0].isSpace()) {
            finishPiece(pos);
            m_firstLineOfTail = true; // this line is judged once
        }
        if (!m_inFence)
            softSplit(pos, complete ? nl : m_text.size());
        if (!complete)
            break; // judged again, whole, when its line break arrives
        const QChar fence = fenceOf(line);
        if (!fence.isNull()) {
            if (!m_inFence) {
                m_inFence = true;
                m_fenceChar = fence;
            } else if (fence == m_fenceChar) {
                m_inFence = false;
            }
        }
        m_prevBlank = line.trimmed().isEmpty();
        m_firstLineOfTail = false;
        pos = nl + 1;
        m_scanPos = pos;
    }
}

bool MarkdownStream::balanced(qsizetype end) const {
    const QString prefix = m_text.mid(m_tailStart, end - m_tailStart);
    const MarkdownPrep::MarkerCounts c = MarkdownPrep::countMarkers(prefix);
    return !(c.fences % 2 || c.strong % 2 || c.ticks % 2 ||
             prefix.count(QLatin1Char('[')) != prefix.count(QLatin1Char(']')) ||
             prefix.count(QLatin1Char('(')) != prefix.count(QLatin1Char(')')));
}

void MarkdownStream::softSplit(qsizetype lineStart, qsizetype lineEnd) {
    // A piece past kLongPiece is cut before a letter that follows a sentence end (". "); a line
    // that runs on past kLongLine without one is cut before a letter that follows a space (the
    // piece then past kLongLine too), every kWordStride characters at most. Anything but a letter could read
    // as a list, heading or quote on its own; an open emphasis, code span or link keeps the piece whole. Each
    // position is weighed once, when the character after it has arrived, so the cuts depend on the text
    // alone.
    constexpr qsizetype kLongPiece = 1500;
    constexpr qsizetype kLongLine = 2500;
    constexpr qsizetype kWordStride = 16;
    qsizetype p = qMax(qMax(m_softPos, lineStart), m_tailStart + kLongPiece);
    for (; p < lineEnd; ++p) {
        if (m_text.at(p - 1) != QLatin1Char(' ') || !m_text.at(p).isLetter())
            continue;
        const bool sentence = m_text.at(p - 2) == QLatin1Char('.');
        if (!sentence) {
            if (p - lineStart < kLongLine || p - m_tailStart < kLongLine || p - m_lastWordCut < kWordStride)
                continue;
            m_lastWordCut = p;
        }
        if (!balanced(p))
            continue;
        finishPiece(p);
        p = m_tailStart + kLongPiece - 1;
    }
    m_softPos = qMax(m_softPos, p);
}

void MarkdownStream::assemble() {
    using namespace MarkdownPrep;
    m_plainGrowth = 0;
    m_tailTakesText = false;
    Cached tail = prepareRaw(m_text.mid(m_tailStart));
    // A source list or a gallery changes pieces above the open one: those replies take the
    // whole walk. Anything else costs the open piece alone.
    if (!extractSourcesFromText(tail.prepared).urls.isEmpty() || m_doneImageLines + tail.imageLines >= 2) {
        assembleAll(std::move(tail));
        m_plainPieces = 0;
        return;
    }
    m_files = m_doneFiles;
    QSet<QString> seen;
    for (const SandboxArtifact& a : tail.artifacts)
        if (!a.isImage && !m_doneFileUrls.contains(a.url) && !seen.contains(a.url)) {
            seen.insert(a.url);
            m_files.append(a);
        }
    m_gallery.clear();
    MarkerCounts counts = m_doneCounts;
    counts += tail.counts;
    m_showMarkdown = m_doneShown || !tail.blank;
    m_pieces.resize(qMin(m_plainPieces, m_done.size()));
    for (qsizetype i = m_pieces.size(); i < m_done.size(); ++i)
        m_pieces.append({m_done[i].prepared, false});
    m_plainPieces = m_done.size();
    const QString closers = closersFor(counts);
    m_tailTakesText = closers.isEmpty() && !tail.blank && counts.fences % 2 == 0;
    m_pieces.append({tail.prepared + closers, counts.fences % 2 == 1});
}

void MarkdownStream::assembleAll(Cached tail) {
    using namespace MarkdownPrep;
    QList<Cached> all = m_done;
    all.append(std::move(tail));

    m_files.clear();
    m_gallery.clear();
    QSet<QString> seen;
    for (const Cached& c : all)
        for (const SandboxArtifact& a : c.artifacts)
            if (!a.isImage && !seen.contains(a.url)) {
                seen.insert(a.url);
                m_files.append(a);
            }

    QStringList texts;
    for (const Cached& c : all)
        texts << c.prepared;
    QList<bool> changed(texts.size(), false);

    // A trailing source list may span the last pieces: walk up while whole pieces are used.
    Sources sources;
    qsizetype first = texts.size() - 1;
    QString suffix;
    for (qsizetype i = texts.size() - 1; i >= 0; --i) {
        const QString candidate = texts[i] + suffix;
        const Sources s = extractSourcesFromText(candidate);
        if (s.urls.isEmpty() && i < texts.size() - 1)
            break;
        sources = s;
        suffix = candidate;
        first = i;
        if (!s.text.trimmed().isEmpty() || s.urls.isEmpty())
            break;
    }
    if (!sources.urls.isEmpty()) {
        // Pieces after `first` were all sources; `first` keeps what is above the list.
        texts = texts.mid(0, first + 1);
        all = all.mid(0, first + 1);
        changed = changed.mid(0, first + 1);
        texts[first] = sources.text;
        changed[first] = true;
        for (qsizetype i = 0; i < texts.size(); ++i)
            if (all[i].citations) {
                texts[i] = injectCitationLinks(texts[i], sources.urls);
                changed[i] = true;
            }
    }

    int imageLines = 0;
    for (qsizetype i = 0; i < texts.size(); ++i)
        imageLines += changed[i] ? countImageLines(texts[i]) : all[i].imageLines;
    if (imageLines >= 2) {
        for (qsizetype i = 0; i < texts.size(); ++i)
            if ((changed[i] || all[i].imageLines > 0) && texts[i].contains(QStringLiteral("!["))) {
                texts[i] = removeImageLines(texts[i], &m_gallery);
                changed[i] = true;
            }
    }

    MarkerCounts counts;
    m_showMarkdown = false;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        counts += changed[i] ? countMarkers(texts[i]) : all[i].counts;
        if (changed[i] ? !texts[i].trimmed().isEmpty() : !all[i].blank)
            m_showMarkdown = true;
    }
    m_pieces.clear();
    for (const QString& t : texts)
        m_pieces.append({t, false});
    if (!m_pieces.isEmpty()) {
        m_pieces.last().markdown += closersFor(counts);
        m_pieces.last().openFence = counts.fences % 2 == 1;
    }
}

} // namespace ks::inline widgets
