/*
 * Turns a chat reply into markdown ready for the renderer by passing the text through a chain of
 * string rewrites. `prepare` fixes their order, and it matters: leaked tokens and tool calls go
 * first, image placeholders, tags and web links then become markdown images, and the sandbox pass
 * rewrites the paths and URLs in the result. The source list and the gallery are cut out of that
 * text afterwards. Last, `Balance` reads what is left line by line and tells which markers must be
 * appended. The rewrites keep nothing between calls, while `Balance` carries its state from one
 * `feed` to the next.
 */
#include "markdown/markdown_preparation.h"

#include "markdown/markdown_code_map.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrl>

namespace ks::inline markdown {

namespace {

using Re = QRegularExpression;
constexpr auto kInsensitive = Re::CaseInsensitiveOption;

// Replaces every match of `re` in `text` by what `replace` makes of it.
template <typename F> QString replaceEach(const QString& text, const Re& re, F replace) {
    // Copies the text between matches and puts the result of `replace` where each match stood.
    // What is written is not searched again in the same pass; only a later pass can match it.
    QString out;
    qsizetype last = 0;
    for (auto it = re.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(last, m.capturedStart(0) - last);
        out += replace(m);
        last = m.capturedEnd(0);
    }
    // The patterns used here consume at least one character, so `last` is still 0 only when
    // nothing matched, and the input goes back as it came.
    if (last == 0)
        return text;
    out += QStringView(text).mid(last);
    return out;
}

// Lower case, because `extOfUrl` lowers what it returns. The `bare` pattern in
// `convertExternalImageLinks` spells out the same extensions, so a new one belongs in both places.
const QStringList kWebImageExts = {QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("png"),
                                   QStringLiteral("gif"),  QStringLiteral("webp"), QStringLiteral("bmp"),
                                   QStringLiteral("tiff"), QStringLiteral("tif")};
// Wider than the web list by svg and ico. Entries must be lower case, as they are compared with
// what `extOfSegment` returns.
const QStringList kSandboxImageExts = {QStringLiteral("png"), QStringLiteral("jpg"),  QStringLiteral("jpeg"),
                                       QStringLiteral("gif"), QStringLiteral("webp"), QStringLiteral("svg"),
                                       QStringLiteral("bmp"), QStringLiteral("ico"),  QStringLiteral("tiff"),
                                       QStringLiteral("tif")};

// Tells `convertExternalImageLinks` which URLs to leave for the sandbox pass. The folder may stand
// anywhere in the URL, unlike in `isSandboxPath`, which wants it at the start.
bool isSandboxUrl(const QString& url) {
    return url.contains(QStringLiteral("/files/")) || url.contains(QStringLiteral("/kestrova-files/"));
}

// The emphasis a model glues to a path: one trailing ".", then a run of *, _, ` and ~ or
// "%60". Gives the path and what was cut off.
std::pair<QString, QString> cleanPath(const QString& path) {
    // "/files/a.png**." gives "/files/a.png" and "**.": the full stop goes first, then the stars
    // one by one. The full stop is tested once, before the loop, so one that appears after markers
    // are cut stays in the path.
    QString p = path;
    if (p.endsWith(QLatin1Char('.')))
        p.chop(1);
    for (;;) {
        if (p.endsWith(QStringLiteral("%60")))
            p.chop(3);
        else if (!p.isEmpty() && QStringLiteral("*_`~").contains(p.back()))
            p.chop(1);
        else
            break;
    }
    // Characters are only taken from the end, so `p` is a prefix of `path` and the two parts
    // joined give the input again.
    return {p, path.mid(p.size())};
}

// Looks at the last segment alone, so a dot in a folder name does not count. For
// "/files/v1.2/plot.PNG?w=1.5" the result is "png" with `cutQuery`, but "5" without it, as the
// last dot then lies in the query. No dot gives an empty string.
QString extOfSegment(const QString& path, bool cutQuery) {
    QString segment = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    if (cutQuery) {
        const qsizetype q = segment.indexOf(QLatin1Char('?'));
        if (q >= 0)
            segment.truncate(q);
    }
    const qsizetype dot = segment.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : segment.mid(dot + 1).toLower();
}

// Percent-encodes as a full URI. An escape already in the text is kept, so a URL built
// again from a URL this produced names the same file.
QString encodeFullUri(const QString& text) {
    // "%" is left out on purpose: whether it stays or becomes "%25" depends on the two characters
    // after it, which the second branch below checks.
    static const QByteArray keep = QByteArrayLiteral("!#$&'()*+,-./:;=?@_~");
    // Works on UTF-8 bytes, so a character outside ASCII becomes one escape per byte: "é" gives
    // "%C3%A9".
    const QByteArray utf8 = text.toUtf8();
    QString out;
    // The cast is needed because `std::isxdigit` is undefined for negative values, which a plain
    // char from a multi-byte character can have.
    auto isHex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        const auto u = static_cast<unsigned char>(c);
        if ((u < 128 && std::isalnum(u)) || keep.contains(c)) {
            out += QLatin1Char(c);
        } else if (c == '%' && i + 2 < utf8.size() && isHex(utf8[i + 1]) && isHex(utf8[i + 2])) {
            // Only the sign is copied here. Its two hex digits pass through the first branch on
            // the next two rounds.
            out += QLatin1Char('%');
        } else {
            out += QStringLiteral("%%1").arg(u, 2, 16, QLatin1Char('0')).toUpper();
        }
    }
    return out;
}

// The path below the files root with its "." and ".." segments (also when percent-encoded)
// resolved and never above the root: a reply's "/files/../../api/…" must not become a request
// for another route of the backend, which would carry the user's token. The query and
// fragment are kept as they are.
QString withinFilesRoot(const QString& path) {
    // `tailAt` ends at the first "?" or "#", or at the end of the text, so dots in a query are not
    // read as path segments.
    qsizetype tailAt = 0;
    while (tailAt < path.size() && path[tailAt] != QLatin1Char('?') && path[tailAt] != QLatin1Char('#'))
        ++tailAt;
    QStringList kept;
    for (const QString& segment : path.left(tailAt).split(QLatin1Char('/'))) {
        // The decoded form serves only the comparisons; the segment is kept as written.
        // "a/%2e%2e/../b.txt?x=1" gives "b.txt?x=1": the encoded ".." removes "a", and the next
        // one finds nothing left to remove.
        const QString plain = QUrl::fromPercentEncoding(segment.toUtf8());
        // Dropping empty segments also removes doubled and trailing slashes: "a//b/" becomes
        // "a/b".
        if (plain.isEmpty() || plain == QLatin1String("."))
            continue;
        if (plain == QLatin1String("..")) {
            if (!kept.isEmpty())
                kept.removeLast();
            continue;
        }
        kept << segment;
    }
    return kept.join(QLatin1Char('/')) + path.mid(tailAt);
}

} // namespace

namespace MarkdownPrep {

const QRegularExpression& leakedPipeToken() {
    // A pipe at one end is enough, so "<|end>" and "<end|>" both match. Angle brackets cannot
    // stand inside a match, but line breaks can, so one token may run over several lines.
    static const QRegularExpression re(QStringLiteral("<\\|[^<>]*>|<[^<>]*\\|>"));
    return re;
}

QString stripLeakedPipeTokens(QStringView text, qsizetype offset, const MarkdownCodeMap& code) {
    if (!text.contains(QLatin1String("<|")) && !text.contains(QLatin1String("|>")))
        return text.toString();
    // Each stretch of prose loses its tokens on its own: a token never reaches into code.
    auto prose = [](QStringView part) {
        if (!part.contains(QLatin1String("<|")) && !part.contains(QLatin1String("|>")))
            return part.toString();
        return part.toString().remove(leakedPipeToken());
    };
    QString out;
    qsizetype last = 0;
    // The code ranges count from the start of the text that `code` read, hence the subtraction of
    // `offset`. With offset 100, a text of 50 characters and code at 90 to 110, the clamps give 0
    // to 10: those ten characters are copied unchanged and the rest is treated as prose.
    for (const auto& [start, end] : code.codeIn(offset, offset + text.size())) {
        const qsizetype s = std::clamp<qsizetype>(start - offset, last, text.size());
        const qsizetype e = std::clamp<qsizetype>(end - offset, s, text.size());
        out += prose(text.mid(last, s - last));
        out += text.mid(s, e - s);
        // `last` never passes the end of the text and is the lower bound of the next clamp, so
        // ranges that touch or overlap do not copy anything twice.
        last = e;
    }
    out += prose(text.mid(last));
    return out;
}

QString stripLeakedPipeTokens(const QString& text, bool streaming) {
    // Without either marker there is nothing to remove, and the cost of reading the code map is
    // saved.
    if (!text.contains(QLatin1String("<|")) && !text.contains(QLatin1String("|>")))
        return text;
    MarkdownCodeMap code;
    code.read(text, streaming);
    return stripLeakedPipeTokens(QStringView(text), 0, code);
}

QString stripLeakedPipeTokens(const QString& text) {
    return stripLeakedPipeTokens(text, false);
}

QString stripLeakedUiCalls(const QString& text) {
    if (!text.contains(QStringLiteral("propose")))
        return text;
    // The lazy match may cross lines and stops at the first inline=true or inline=false directly
    // followed by the closing parenthesis. A call that has not got that far yet does not match and
    // stays in the text.
    static const Re re(QStringLiteral("propose[-_]ui\\s*\\(.*?inline\\s*=\\s*(?:true|false)\\s*\\)"),
                       Re::DotMatchesEverythingOption);
    return QString(text).remove(re);
}

QString replaceListingMarkers(const QString& text) {
    if (!text.contains(QLatin1Char('[')))
        return text;
    QString t = text;
    t.replace(QStringLiteral("[DIR]"), QStringLiteral("📁"));
    t.replace(QStringLiteral("[FILE]"), QStringLiteral("📄"));
    t.replace(QStringLiteral("[SYMLINK]"), QStringLiteral("🔗"));
    t.replace(QStringLiteral("[LINK]"), QStringLiteral("🔗"));
    // U+FE0F asks for the coloured emoji form of the gear, which can otherwise be drawn as a plain
    // text symbol.
    t.replace(QStringLiteral("[EXEC]"), QStringLiteral("\u2699\uFE0F"));
    return t;
}

QString convertImagePlaceholders(const QString& text) {
    static const Re re(QStringLiteral("\\[(?:Image|image|IMAGE):\\s*([^\\]]+)\\]"));
    return replaceEach(text, re, [](const QRegularExpressionMatch& m) {
        QString path = m.captured(1).trimmed();
        if (!path.startsWith(QStringLiteral("file://")))
            path.prepend(QStringLiteral("file://"));
        return QStringLiteral("![Image](") + path + QLatin1Char(')');
    });
}

QString convertHtmlImages(const QString& text) {
    // The word boundary keeps longer tag names such as "<image" from matching.
    static const Re tag(QStringLiteral("<img\\b([^>]*)>"), kInsensitive);
    static const Re src(QStringLiteral("src=[\"']([^\"']*)[\"']"), kInsensitive);
    static const Re alt(QStringLiteral("alt=[\"']([^\"']*)[\"']"), kInsensitive);
    return replaceEach(text, tag, [](const QRegularExpressionMatch& m) {
        const QString attrs = m.captured(1);
        const QRegularExpressionMatch s = src.match(attrs);
        // An empty replacement removes the whole tag, as there is nothing to show without a
        // source.
        if (!s.hasMatch())
            return QString();
        const QString source = s.captured(1).trimmed();
        const QRegularExpressionMatch a = alt.match(attrs);
        // Only a missing alt attribute falls back to "Image"; an empty one gives an empty label.
        if (!a.hasMatch())
            return QStringLiteral("![Image](") + source + QLatin1Char(')');
        return QStringLiteral("![") + a.captured(1).trimmed() + QStringLiteral("](") + source +
               QLatin1Char(')');
    });
}

QString extOfUrl(const QString& url) {
    QString u = url;
    qsizetype cut = u.indexOf(QLatin1Char('?'));
    if (cut >= 0)
        u.truncate(cut);
    cut = u.indexOf(QLatin1Char('#'));
    if (cut >= 0)
        u.truncate(cut);
    const QString last = u.mid(u.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : last.mid(dot + 1).toLower();
}

QString convertExternalImageLinks(const QString& text) {
    if (!text.contains(QStringLiteral("http")) && !text.contains(QStringLiteral("HTTP")))
        return text;
    // The label holds no bracket: the "[" of a linked image ("[![alt](image)](page)") starts
    // no link whose label is "![alt" and whose target is the image.
    static const Re link(QStringLiteral("(?<!!)\\[([^\\[\\]]*)\\]\\((https?://[^\\s)\\n]+)\\)"));
    // The lookbehind passes over URLs that are already link targets, including those the link pass
    // has just turned into images; without it they would be wrapped a second time.
    static const Re bare(QStringLiteral("(?<!\\]\\()https?://[^\\s<>\\[\\]\"']+\\."
                                        "(?:jpg|jpeg|png|gif|webp|bmp|tiff|tif)(?:[?#][^\\s<>\\[\\]\"']*)?"),
                         kInsensitive);
    QString t = replaceEach(text, link, [](const QRegularExpressionMatch& m) {
        const QString url = m.captured(2);
        if (!isSandboxUrl(url) && kWebImageExts.contains(extOfUrl(url)))
            return QStringLiteral("!") + m.captured(0);
        return m.captured(0);
    });
    return replaceEach(t, bare, [](const QRegularExpressionMatch& m) {
        const QString url = m.captured(0);
        if (isSandboxUrl(url))
            return url;
        QString name = url.mid(url.lastIndexOf(QLatin1Char('/')) + 1);
        const qsizetype q = name.indexOf(QLatin1Char('?'));
        if (q >= 0)
            name.truncate(q);
        return QStringLiteral("![") + name + QStringLiteral("](") + url + QLatin1Char(')');
    });
}

bool isSandboxPath(const QString& path) {
    return path.startsWith(QStringLiteral("/files/")) || path.startsWith(QStringLiteral("/kestrova-files/"));
}

QString sandboxHttpUrl(const QString& pathOrUrl, const SandboxTarget& target) {
    static const Re origin(QStringLiteral("^https?://[^/]+"), kInsensitive);
    QString rest = QString(pathOrUrl).remove(origin);
    if (rest.startsWith(QStringLiteral("/kestrova-files/")))
        rest = rest.mid(16);
    else if (rest.startsWith(QStringLiteral("/files/")))
        rest = rest.mid(7);
    else
        while (rest.startsWith(QLatin1Char('/')))
            rest.remove(0, 1);
    // Dot segments are resolved before encoding and before the base is put in front, so they can
    // only remove parts of the file path, not of the base.
    const QString encoded = encodeFullUri(withinFilesRoot(rest));
    if (target.local)
        return QStringLiteral("http://localhost:") + QString::number(target.port) +
               QStringLiteral("/files/") + encoded;
    return target.backendBaseUrl + QStringLiteral("/api/v1/chat/files/") + encoded;
}

QString extractSandboxArtifacts(const QString& text, const SandboxTarget& target,
                                QList<SandboxArtifact>* artifacts) {
    // "files/" is also the end of "kestrova-files/", so one test covers both folders.
    if (!text.contains(QStringLiteral("files/"), Qt::CaseInsensitive))
        return text;
    static const Re relImage(
        QStringLiteral("!\\[([^\\]]*)\\]\\((/(?:files|kestrova-files)/[^\\s)>\\]\\n]+)\\)"), kInsensitive);
    // The first lookbehind keeps the path part of a full URL from matching, as the character
    // before it belongs to a host or port. The second leaves link targets to the link passes.
    static const Re barePath(QStringLiteral("(?<!\\w)(?<!\\]\\()(/(?:files|kestrova-files)/[^\\s)>\\]\\n]+)"),
                             kInsensitive);
    static const Re absLink(QStringLiteral("\\[([^\\]]+)\\]\\((https?://[A-Za-z0-9._:\\-]+/"
                                           "(?:files|kestrova-files)/([^)]+))\\)"),
                            kInsensitive);
    static const Re relLink(QStringLiteral("\\[([^\\]]+)\\]\\((/(?:files|kestrova-files)/([^)]+))\\)"),
                            kInsensitive);
    static const Re absImage(
        QStringLiteral("!\\[[^\\]]*\\]\\((https?://[A-Za-z0-9._:\\-]+/files/([^\\s)>\\]\\n]+))\\)"),
        kInsensitive);
    static const Re bareUrl(
        QStringLiteral("(?<!\\]\\()(https?://[A-Za-z0-9._:\\-]+/files/([^\\s)>\\]\\n]+))"), kInsensitive);

    QString t = replaceEach(text, relImage, [&](const QRegularExpressionMatch& m) {
        return QStringLiteral("![") + m.captured(1) + QStringLiteral("](") +
               sandboxHttpUrl(cleanPath(m.captured(2)).first, target) + QLatin1Char(')');
    });
    // The emphasis cut off a bare path stays in the text after the URL.
    t = replaceEach(t, barePath, [&](const QRegularExpressionMatch& m) {
        const auto [path, tail] = cleanPath(m.captured(1));
        return sandboxHttpUrl(path, target) + tail;
    });
    // A link that is already an image ("!" in front) stays one image.
    auto linkPass = [&](const QRegularExpressionMatch& m, bool clean) {
        const QString url = clean ? cleanPath(m.captured(2)).first : m.captured(2);
        const QString file = clean ? cleanPath(m.captured(3)).first : m.captured(3);
        // `t` still holds the text being searched, because it is assigned only once `replaceEach`
        // has returned. The match offsets therefore fit it.
        const bool afterBang = m.capturedStart(0) > 0 && m.captured(0).size() > 0 &&
                               m.capturedStart(0) >= 1 && t.at(m.capturedStart(0) - 1) == QLatin1Char('!');
        // A link to an image file is shown as the image: "[plot](/files/plot.png?v=2)" gets a "!"
        // in front, the query being ignored for the decision.
        const bool image = kSandboxImageExts.contains(extOfSegment(file, true));
        const QString prefix = image && !afterBang ? QStringLiteral("![") : QStringLiteral("[");
        return prefix + m.captured(1) + QStringLiteral("](") + sandboxHttpUrl(url, target) + QLatin1Char(')');
    };
    t = replaceEach(t, absLink, [&](const QRegularExpressionMatch& m) { return linkPass(m, false); });
    t = replaceEach(t, relLink, [&](const QRegularExpressionMatch& m) { return linkPass(m, true); });
    // Image syntax around a file that is no image is reduced to its bare URL. With a local target
    // the pass below then meets that URL and lists the file.
    t = replaceEach(t, absImage, [&](const QRegularExpressionMatch& m) {
        if (kSandboxImageExts.contains(extOfSegment(cleanPath(m.captured(2)).first, false)))
            return m.captured(0);
        return sandboxHttpUrl(cleanPath(m.captured(1)).first, target);
    });
    QSet<QString> seen;
    // Runs last so that it also sees URLs written by the passes above: with a local target, a bare
    // "/files/a.csv" has become a URL this pattern matches.
    t = replaceEach(t, bareUrl, [&](const QRegularExpressionMatch& m) {
        const auto [whole, tail] = cleanPath(m.captured(1));
        const QString file = cleanPath(m.captured(2)).first;
        const QString url = sandboxHttpUrl(whole, target);
        SandboxArtifact a;
        a.url = url;
        a.name = file.mid(file.lastIndexOf(QLatin1Char('/')) + 1);
        a.ext = extOfSegment(a.name, false);
        a.isImage = kSandboxImageExts.contains(a.ext);
        // Duplicates are judged by the rewritten URL. A repeated file is listed once, but each
        // place it appears in the text is still rewritten.
        if (!seen.contains(url)) {
            seen.insert(url);
            if (artifacts)
                artifacts->append(a);
        }
        if (a.isImage)
            return QStringLiteral("![") + a.name + QStringLiteral("](") + url + QLatin1Char(')') + tail;
        return url + tail;
    });
    return t;
}

namespace {
const Re& sourceEntry() {
    static const Re entry(
        QStringLiteral("^(\\d+)\\.\\s+(?:\\[.*?\\]\\((https?://[^\\s)]+)\\)|(https?://\\S+))"));
    return entry;
}
} // namespace

bool isSourceEntry(const QString& line) {
    // The digit test is a cheap way past most lines before the pattern is run.
    return !line.isEmpty() && line[0].isDigit() && sourceEntry().match(line).hasMatch();
}

Sources extractSourcesFromText(const QString& text) {
    const Re& entry = sourceEntry();
    static const Re heading(QStringLiteral("^(sources?|references?|links?):?\\s*$"), kInsensitive);
    Sources result{text, {}};
    qsizetype cut = text.size();
    qsizetype end = text.size();
    // Walk the lines from the last upwards without splitting the whole text.
    while (end >= 0) {
        // `end` of 0 is handled apart because `lastIndexOf` takes a start of -1 as the last
        // character, which would send the walk back to the end of the text.
        const qsizetype start = end == 0 ? 0 : text.lastIndexOf(QLatin1Char('\n'), end - 1) + 1;
        const QString line = text.mid(start, end - start).trimmed();
        // Blank lines do not end the list, so entries may be spaced out and a gap may follow the
        // heading.
        if (line.isEmpty()) {
            // passed over
        } else if (const QRegularExpressionMatch m = entry.match(line); m.hasMatch()) {
            bool ok = false;
            const qint64 n = m.captured(1).toLongLong(&ok);
            if (!ok)
                break; // too many digits: an ordinary line
            // The walk goes upwards, so of two entries with the same number the upper one replaces
            // the lower and its URL is used.
            result.urls.insert(n,
                               m.hasCaptured(2) && !m.captured(2).isEmpty() ? m.captured(2) : m.captured(3));
            cut = start;
        } else {
            // A heading is cut only when entries were found below it. With or without one, the
            // first line that is neither blank nor an entry ends the walk.
            if (heading.match(line).hasMatch() && !result.urls.isEmpty())
                cut = start;
            break;
        }
        if (start == 0)
            break;
        end = start - 1;
    }
    // `result.text` is still the whole input here, so a text without a list comes back unchanged.
    if (result.urls.isEmpty())
        return result;
    QString kept = text.left(cut);
    if (kept.endsWith(QLatin1Char('\n')))
        kept.chop(1);
    while (!kept.isEmpty() && kept.back().isSpace())
        kept.chop(1);
    result.text = kept;
    return result;
}

QString injectCitationLinks(const QString& text, const QMap<qint64, QString>& urls) {
    static const Re mark(QStringLiteral("【Source\\s*(\\d+)】"));
    return replaceEach(text, mark, [&](const QRegularExpressionMatch& m) {
        bool ok = false;
        const qint64 n = m.captured(1).toLongLong(&ok);
        // "【Source 2】" becomes "[【2】](url)" if the list has a 2, and plain "【2】" if not. A number
        // too large for qint64 is shown with its digits as written.
        const QString shown = ok ? QString::number(n) : m.captured(1);
        const QString url = ok ? urls.value(n) : QString();
        if (url.isEmpty())
            return QStringLiteral("【") + shown + QStringLiteral("】");
        return QStringLiteral("[【") + shown + QStringLiteral("】](") + url + QLatin1Char(')');
    });
}

QString extractStandaloneImages(const QString& text, QList<ImageRef>* gallery) {
    // `imageLine` in markdown_stream.cpp uses the same pattern to decide when a streamed reply
    // needs this step; the two must agree.
    static const Re line(QStringLiteral("^[ \\t]*!\\[([^\\]]*)\\]\\(([^\\)\\n]+)\\)[ \\t]*$"),
                         Re::MultilineOption);
    if (!text.contains(QStringLiteral("![")))
        return text;
    QList<ImageRef> found;
    int lines = 0;
    for (auto it = line.globalMatch(text); it.hasNext();) {
        const ImageRef ref{it.next().captured(2).trimmed()};
        ++lines;
        if (!found.contains(ref))
            found.append(ref);
    }
    // Lines are counted, not distinct images: the same image on two lines makes a gallery of one.
    // Below two lines the text and `gallery` are left as they were.
    if (lines < 2)
        return text;
    if (gallery)
        *gallery = found;
    // The pattern does not take the line break, so each removed line leaves an empty one behind.
    // Runs of three or more breaks are reduced to one blank line.
    static const Re manyBreaks(QStringLiteral("\\n{3,}"));
    return QString(text).remove(line).replace(manyBreaks, QStringLiteral("\n\n")).trimmed();
}

void Balance::feed(QStringView text) {
    while (!text.isEmpty()) {
        const qsizetype nl = text.indexOf(QLatin1Char('\n'));
        const QStringView l = nl < 0 ? text : text.left(nl);
        // A line that went on from earlier text was a fence line or not by its start.
        if (midLine) {
            if (!fenceOpen())
                inlines(l);
        } else {
            line(l);
        }
        // Without a final line break the line is still open, and the next call continues it: "a
        // **b" followed by "c**\n" opens the bold and closes it again.
        midLine = nl < 0;
        if (nl < 0)
            break;
        text = text.mid(nl + 1);
    }
}

void Balance::line(QStringView l) {
    // A fence line: after what opens it (blanks, quote markers, a list marker), a run of at
    // least three backticks or tildes. Code indented inside a list item is a fence too.
    qsizetype i = 0;
    auto skipQuotes = [&] {
        while (i < l.size() &&
               (l[i] == QLatin1Char(' ') || l[i] == QLatin1Char('\t') || l[i] == QLatin1Char('>')))
            ++i;
    };
    auto blankAt = [&](qsizetype k) {
        return k < l.size() && (l[k] == QLatin1Char(' ') || l[k] == QLatin1Char('\t'));
    };
    skipQuotes();
    // Containers nest on the line that opens a fence ("- > ```", "1. - ```"): every list marker
    // and quote marker before it is passed over.
    while (!fenceOpen() && i < l.size()) {
        if ((l[i] == QLatin1Char('-') || l[i] == QLatin1Char('*') || l[i] == QLatin1Char('+')) &&
            blankAt(i + 1)) {
            i += 2;
        } else if (l[i].isDigit()) {
            qsizetype d = i;
            while (d < l.size() && l[d].isDigit())
                ++d;
            if (d >= l.size() || (l[d] != QLatin1Char('.') && l[d] != QLatin1Char(')')) || !blankAt(d + 1))
                break;
            i = d + 2;
        } else {
            break;
        }
        skipQuotes();
    }
    if (i < l.size() && (l[i] == QLatin1Char('`') || l[i] == QLatin1Char('~'))) {
        const QChar c = l[i];
        qsizetype n = i;
        while (n < l.size() && l[n] == c)
            ++n;
        const int run = int(n - i);
        if (run >= 3) {
            if (!fenceOpen()) {
                // A backtick fence's info string holds no backtick (such a line is inline code).
                if (c == QLatin1Char('~') || !l.mid(n).contains(QLatin1Char('`'))) {
                    fenceChar = c;
                    fenceLength = run;
                    fencePrefix.clear();
                    // Quote marks and tabs are repeated while everything else becomes a space,
                    // since a repeated list marker would start a new item. "- > ```" gives the
                    // prefix "  > ".
                    for (qsizetype k = 0; k < i; ++k)
                        fencePrefix +=
                            l[k] == QLatin1Char('>') || l[k] == QLatin1Char('\t') ? l[k] : QLatin1Char(' ');
                    return;
                }
            } else if (c == fenceChar && run >= fenceLength && l.mid(n).trimmed().isEmpty()) {
                fenceChar = QChar();
                fenceLength = 0;
                fencePrefix.clear();
                return;
            }
        }
    }
    if (fenceOpen())
        return;
    // Emphasis and code spans end with their paragraph: a marker left open above a blank line or
    // a rule stays as written, and a rule's own stars are no markers.
    const QStringView text = l.trimmed();
    if (text.isEmpty() || isRule(text)) {
        strongOdd = false;
        ticksOdd = false;
        return;
    }
    inlines(l);
}

bool Balance::isRule(QStringView text) {
    // Needs a text that is not empty; `line` tests for that first.
    const QChar c = text.front();
    if (c != QLatin1Char('*') && c != QLatin1Char('-') && c != QLatin1Char('_'))
        return false;
    int marks = 0;
    for (const QChar k : text) {
        if (k == c)
            ++marks;
        else if (k != QLatin1Char(' ') && k != QLatin1Char('\t'))
            return false;
    }
    return marks >= 3;
}

void Balance::inlines(QStringView l) {
    // Outside fences: runs of three backticks are dropped, the single backticks left open and
    // close code spans, and "**" is counted outside them, left to right without overlap.
    for (qsizetype k = 0; k < l.size();) {
        const QChar c = l[k];
        if (c == QLatin1Char('`')) {
            qsizetype n = k;
            while (n < l.size() && l[n] == QLatin1Char('`'))
                ++n;
            // Whole groups of three are taken off and an odd rest flips the state: runs of one or
            // four backticks flip it, runs of two, three or five do not.
            if ((n - k) % 3 % 2 == 1)
                ticksOdd = !ticksOdd;
            k = n;
        } else if (c == QLatin1Char('*') && !ticksOdd) {
            qsizetype n = k;
            while (n < l.size() && l[n] == QLatin1Char('*'))
                ++n;
            // Counts the pairs in a run: two or three stars flip the state, four cancel out, and a
            // single star has no effect.
            if ((n - k) / 2 % 2 == 1)
                strongOdd = !strongOdd;
            k = n;
        } else {
            ++k;
        }
    }
}

// After an open "> ~~~~" this gives a new line with "> ~~~~", as the closing fence must stand in
// the same quote and be as long as the opener.
QString Balance::closers() const {
    // Text that ends inside a code block only needs the fence: markers after the closing
    // fence would stand on its line and keep it from closing.
    if (fenceOpen())
        return QStringLiteral("\n") + fencePrefix + QString(fenceLength, fenceChar);
    QString out;
    if (strongOdd)
        out += QStringLiteral("**");
    if (ticksOdd)
        out += QLatin1Char('`');
    return out;
}

QString withClosers(const QString& text, const QString& closers) {
    if (closers.isEmpty())
        return text;
    // A leading line break marks the closers as a fence. Other markers go before trailing white
    // space: "**a \n" becomes "**a** \n". `closersAt` in markdown_stream.cpp computes the same
    // position and has to follow any change here.
    if (closers.startsWith(QLatin1Char('\n')))
        return text + closers;
    qsizetype end = text.size();
    while (end > 0 && text[end - 1].isSpace())
        --end;
    return text.left(end) + closers + text.mid(end);
}

QString normalizeMarkdown(const QString& text) {
    Balance b;
    b.feed(text);
    return withClosers(text, b.closers());
}

Prepared prepare(const QString& text, const SandboxTarget& target) {
    Prepared p;
    // Balancing below closes what the text leaves open.
    QString t = stripLeakedPipeTokens(text, true);
    t = stripLeakedUiCalls(t);
    t = replaceListingMarkers(t);
    t = convertImagePlaceholders(t);
    // Comes before the two link passes so that the sources of HTML images are rewritten too: a tag
    // with "/files/a.png" ends up with a fetchable URL.
    t = convertHtmlImages(t);
    t = convertExternalImageLinks(t);
    QList<SandboxArtifact> artifacts;
    t = extractSandboxArtifacts(t, target, &artifacts);
    for (const SandboxArtifact& a : artifacts)
        if (!a.isImage)
            p.files.append(a);
    const Sources sources = extractSourcesFromText(t);
    // Citation marks are touched only when a source list was found; otherwise they stay as
    // written.
    t = sources.urls.isEmpty() ? t : injectCitationLinks(sources.text, sources.urls);
    t = extractStandaloneImages(t, &p.gallery);
    // Judged after the gallery has taken its lines, so a reply made of image lines alone shows
    // just the gallery.
    p.showMarkdown = !t.trimmed().isEmpty();
    p.markdown = normalizeMarkdown(t);
    return p;
}

} // namespace MarkdownPrep

} // namespace ks::inline markdown
