#pragma once

#include <QList>
#include <QMap>
#include <QString>

class QRegularExpression;

namespace ks::inline markdown {

class MarkdownCodeMap;

// Where sandbox files are fetched from: the sandbox container on this machine, or the
// backend. The views read it anew for every rendering.
struct SandboxTarget {
    int port = 9090;
    bool local = true;
    QString backendBaseUrl;
};

// One sandbox file met in a reply.
struct SandboxArtifact {
    QString url;
    QString name;
    QString ext;
    bool isImage = false;
    bool operator==(const SandboxArtifact& o) const { return url == o.url && name == o.name && ext == o.ext; }
};

struct ImageRef {
    QString url;
    bool operator==(const ImageRef& o) const { return url == o.url; }
};

// The rewrites a reply's prose goes through before it is rendered as markdown: each step is a
// pure function of its input, applied in this order by `prepare`.
namespace MarkdownPrep {

// The pattern of leaked special tokens (step 1).
const QRegularExpression& leakedPipeToken();
// 1. "<|token|>"-style special tokens a model leaked, outside code as the markdown parser reads
// the text without them: code is never rewritten. The text is read as a finished reply, or as
// one still streaming (`streaming`: balancing closes what it leaves open, so a code span still
// open runs to its end).
QString stripLeakedPipeTokens(const QString& text);
QString stripLeakedPipeTokens(const QString& text, bool streaming);
// The same for `text`, which stands at `offset` of the text `code` read.
QString stripLeakedPipeTokens(QStringView text, qsizetype offset, const MarkdownCodeMap& code);
// 2. Leaked UI tool calls, from propose_ui to its inline=… argument and closing parenthesis.
QString stripLeakedUiCalls(const QString& text);
// 3. Directory-listing markers become their emoji.
QString replaceListingMarkers(const QString& text);
// 4. "[Image: path]" placeholders become images of the local file.
QString convertImagePlaceholders(const QString& text);
// 5. HTML <img> tags become markdown images; a tag without a source goes.
QString convertHtmlImages(const QString& text);
// 6. Links to web images, and bare web image URLs, become images.
QString convertExternalImageLinks(const QString& text);
QString extOfUrl(const QString& url);
// 7. Sandbox paths and URLs become fetchable links and images; the files met are listed.
bool isSandboxPath(const QString& path);
QString sandboxHttpUrl(const QString& pathOrUrl, const SandboxTarget& target);
QString extractSandboxArtifacts(const QString& text, const SandboxTarget& target,
                                QList<SandboxArtifact>* artifacts);
// 8. A trailing numbered source list is cut off; its numbers give citation links.
struct Sources {
    QString text;
    QMap<qint64, QString> urls;
};
Sources extractSourcesFromText(const QString& text);
// Whether a trimmed line is an entry of such a list.
bool isSourceEntry(const QString& line);
QString injectCitationLinks(const QString& text, const QMap<qint64, QString>& urls);
// 9. Two or more lines that each hold one image move into a gallery.
QString extractStandaloneImages(const QString& text, QList<ImageRef>* gallery);
// 10. Closes an open code fence, bold marker or code span so a reply still streaming renders
// cleanly. Markers inside code are not counted.
QString normalizeMarkdown(const QString& text);

// What balancing has seen of a text read from its start: whether a fence is open (the lines a
// parser takes as fences, so a fence of the other kind inside one is code) and the parity of
// "**" and single backticks outside code in the paragraph still open. Text can be fed in pieces that end at
// line ends; the last piece may end inside a line.
struct Balance {
    QChar fenceChar;     // null while no fence is open
    int fenceLength = 0; // of the open fence
    QString fencePrefix; // what stands before the open fence on its line (a quote, a list item)
    bool strongOdd = false;
    bool ticksOdd = false;
    // The text fed last ended inside a line: what comes next goes on that line.
    bool midLine = false;

    void feed(QStringView text);
    bool fenceOpen() const { return !fenceChar.isNull(); }
    // What `normalizeMarkdown` appends for the text fed so far.
    QString closers() const;
    bool operator==(const Balance& o) const = default;

private:
    void line(QStringView line);
    void inlines(QStringView text);
    // A line (trimmed) that draws a rule.
    static bool isRule(QStringView text);
};
// Appends `closers` to `text`: a fence on a line of its own, markers after the text's last
// character that is not white space (a marker after a line break would stand alone).
QString withClosers(const QString& text, const QString& closers);

struct Prepared {
    QString markdown;             // the source for the markdown renderer
    bool showMarkdown = true;     // false when nothing but gallery images was left
    QList<SandboxArtifact> files; // sandbox files that are not images
    QList<ImageRef> gallery;
};
// The whole chain over one text.
Prepared prepare(const QString& text, const SandboxTarget& target);

} // namespace MarkdownPrep

} // namespace ks::inline markdown
