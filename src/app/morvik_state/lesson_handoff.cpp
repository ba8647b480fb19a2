/*
 * Turns a stored lesson into what leaves the viewer: an attachment, a file name, a request text or
 * a path to open. For an attachment, facetText picks the level's text, which is then trimmed, cut
 * to size and named after lesson, facet and level. For a code source, _codeRelPath reduces the url
 * to a relative path, and codeSourcePath filters its pieces, joins them through _joinHost and
 * tests the result against the project root. On both routes a blank or rejected input ends in
 * nullopt, not in an exception.
 */
#include "morvik_state/lesson_handoff.h"

#include "morvik_state/lesson_facet_text.h"
#include "morvik_state/morvik_topic.h"
#include "shared/icon_glyphs.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

namespace ks::inline morvik {

namespace LessonHandoff {

namespace {
// Takes 15 bytes in UTF-8: one for the newline, three for the ellipsis and eleven for the
// bracketed word.
const QString kTruncated = QStringLiteral("\n…[truncated]");

struct FacetLook {
    const char* key;
    const char* label;
    char16_t icon;
};

// The keys are the same nine, in the same order, as MorvikApi::requestedFacets. A facet added only
// there would still work here, but with its raw key as label and the fallback icon.
constexpr FacetLook kFacets[] = {
    {"content", "Lesson", IconGlyph::menuBook},
    {"analogies", "Analogies", IconGlyph::autoStories},
    {"code", "Code", IconGlyph::code},
    {"diagrams", "Diagrams", IconGlyph::accountTree},
    {"toolbox", "Toolbox", IconGlyph::build},
    {"hands-on", "Hands-On", IconGlyph::handyman},
    {"super-learner", "Super Learner", IconGlyph::lightbulb},
    {"curiosity", "Q&A", IconGlyph::helpOutline},
    {"glossary", "Glossary", IconGlyph::abc},
};

// The end of a cut that splits no surrogate pair.
qsizetype characterBoundary(const QString& text, qsizetype at) {
    // With a pair at indexes 4 and 5, a cut at 5 moves to 4 and drops the whole character. The
    // range test comes first so that text[at] is not read when the cut is at the very end.
    if (at > 0 && at < text.size() && text[at - 1].isHighSurrogate() && text[at].isLowSurrogate())
        return at - 1;
    return at;
}
} // namespace

QString _facetLabel(const QString& key) {
    for (const FacetLook& f : kFacets) {
        if (key == QLatin1String(f.key))
            return QString::fromUtf8(f.label);
    }
    return key;
}

char16_t _facetIcon(const QString& key) {
    for (const FacetLook& f : kFacets) {
        if (key == QLatin1String(f.key))
            return f.icon;
    }
    return IconGlyph::description;
}

std::optional<QString> facetText(const MorvikTopic& topic, const QString& key, const QString& level) {
    const std::optional<QString> document = topic.facet(key);
    if (!document || LessonFacetText::isBlank(*document))
        return std::nullopt;
    const QString field = key == QLatin1String("code")       ? QStringLiteral("code_output")
                          : key == QLatin1String("diagrams") ? QStringLiteral("mermaid_diagram")
                                                             : QStringLiteral("content");
    std::optional<QString> text = LessonFacetText::_levelField(*document, level, field);
    // A document can exist and still lack this level or field, so the extracted text needs its own
    // blank test.
    if (!text || LessonFacetText::isBlank(*text))
        return std::nullopt;
    return text;
}

QString cutForAttachment(const QString& text) {
    // Both limits are tested because units and bytes differ: 40000 Chinese characters of one unit
    // each stay below 49152 but take 120000 bytes.
    if (text.size() <= kMaxFacetChars &&
        text.toUtf8().size() <= AttachmentDraft::maxSizeForType(QStringLiteral("text/markdown")))
        return text;
    // The marker is appended after the cut, so its bytes are set aside beforehand.
    const qint64 byteLimit =
        AttachmentDraft::maxSizeForType(QStringLiteral("text/markdown")) - kTruncated.toUtf8().size();
    qsizetype end = characterBoundary(text, std::min<qsizetype>(text.size(), kMaxFacetChars));
    // Cut further back while the UTF-8 form is over the chat's limit, a character at a time.
    qint64 bytes = QStringView(text).left(end).toUtf8().size();
    while (end > 0 && bytes > byteLimit) {
        // A surrogate pair goes in one step. Its halves encoded separately would not add up to the
        // four bytes the pair takes, and the running count would drift.
        const qsizetype step =
            (end >= 2 && text[end - 1].isLowSurrogate() && text[end - 2].isHighSurrogate()) ? 2 : 1;
        // Only the removed character is encoded again, which spares converting the whole remaining
        // text on each pass.
        bytes -= QStringView(text).mid(end - step, step).toUtf8().size();
        end -= step;
    }
    return text.left(end) + kTruncated;
}

std::optional<AttachmentDraft> _facetAttachment(const QString& lessonTitle, const MorvikTopic& topic,
                                                const QString& key, const QString& level) {
    const std::optional<QString> text = facetText(topic, key, level);
    if (!text)
        return std::nullopt;
    const QString fileName = lessonTitle + QStringLiteral(" — ") + _facetLabel(key) + QStringLiteral(" (") +
                             level + QLatin1Char(')');
    // Trimming comes before cutting, so outer white space uses up none of the limit.
    return AttachmentDraft(fileName, QStringLiteral("text/markdown"),
                           cutForAttachment(LessonFacetText::trim(*text)), QStringLiteral("text"), false,
                           std::nullopt);
}

QString exportFileName(const QString& title) {
    static const QRegularExpression others(QStringLiteral("[^a-z0-9]+"));
    static const QRegularExpression edges(QStringLiteral("(^-+|-+$)"));
    // Lower case must come first, as the pattern below would turn capitals into hyphens. "Graphs &
    // Trees!" becomes "graphs & trees!", then "graphs-trees-", and loses its last hyphen. Letters
    // outside a-z count as separators: "Über uns" gives "ber-uns".
    QString name = title.toLower();
    name.replace(others, QStringLiteral("-"));
    name.replace(edges, QString());
    if (name.isEmpty())
        name = QStringLiteral("topic");
    return name + QStringLiteral(".md");
}

// Kinds are matched exactly, and whatever is neither "PDF" nor "image" gets the video request.
// Title and level are filled in by one arg call, so a title containing "%2" is not itself
// expanded.
QString delegateRequest(const QString& kind, const QString& title, const QString& level) {
    if (kind == QLatin1String("PDF"))
        return QStringLiteral("Generate a PDF of the lesson \"%1\" (%2 level), covering all of its facets.")
            .arg(title, level);
    if (kind == QLatin1String("image"))
        return QStringLiteral(
                   "Export an image of the lesson \"%1\" (%2 level) — the diagram as a PNG and a lesson "
                   "summary image.")
            .arg(title, level);
    return QStringLiteral(
               "Create a narrated course video for \"%1\" at the %2 level (use one analogy, the lesson, "
               "hands-on, and toolbox).")
        .arg(title, level);
}

std::optional<QString> _codeRelPath(const QString& url) {
    QString rest = url.mid(7);
    // The lazy group together with the end anchor removes only the last colon and its digits:
    // "src/a.cpp:12" and "src/a.cpp:" both give "src/a.cpp", and "a:b:12" gives "a:b". The line
    // number is discarded.
    static const QRegularExpression line = LessonFacetText::regex(QStringLiteral("^(.*?):(\\d*)$"));
    if (const QRegularExpressionMatch m = line.match(rest); m.hasMatch())
        rest = m.captured(1);
    rest = LessonFacetText::trim(rest);
    if (rest.isEmpty())
        return std::nullopt;
    return rest;
}

QString _joinHost(const QString& root, const QString& relativePath, HostPath::Style style) {
    static const QRegularExpression trailing(QStringLiteral("[\\\\/]+$"));
    static const QRegularExpression leading(QStringLiteral("^[\\\\/]+"));
    const QChar sep = HostPath::separator(style);
    // Exactly one separator ends up at the joint: "/home/p/" and "/src/a.cpp" give
    // "/home/p/src/a.cpp" with a slash as separator. A root of "/" shrinks to an empty base and
    // gets its slash back in the join.
    QString base = root;
    base.remove(trailing);
    QString rel = relativePath;
    rel.replace(QLatin1Char('/'), sep).replace(QLatin1Char('\\'), sep);
    rel.remove(leading);
    return base + sep + rel;
}

std::optional<QString> codeSourcePath(const QString& root, const QString& relativePath,
                                      HostPath::Style style) {
    QStringList pieces;
    for (const QString& piece : HostPath::split(relativePath)) {
        if (piece == QLatin1String("."))
            continue;
        // A colon is refused along with "..", since a piece such as "C:" can name a drive instead
        // of a folder.
        if (piece == QLatin1String("..") || piece.contains(QLatin1Char(':')))
            return std::nullopt;
        pieces << piece;
    }
    if (pieces.isEmpty())
        return std::nullopt;
    const QString joined = _joinHost(root, pieces.join(QLatin1Char('/')), style);
    if (!HostPath::isBelow(joined, root, style))
        return std::nullopt;
    // Here the file can be checked where it really lies: a link inside the folder must not
    // lead out of it.
    const QFileInfo file(joined);
    // The disk is consulted only when the path style is this machine's own; a path in another
    // style would mean nothing to QFileInfo. A file that does not exist here skips the test and
    // its joined path is still returned.
    if (style == HostPath::nativeStyle() && file.exists()) {
        // The root is resolved as well, because a project folder that is itself reached through a
        // link would otherwise not match the file's resolved path. An empty canonical path means
        // it could not be resolved and counts as a refusal.
        const QString realRoot = QFileInfo(root).canonicalFilePath();
        const QString realFile = file.canonicalFilePath();
        if (realRoot.isEmpty() || realFile.isEmpty() || !HostPath::isBelow(realFile, realRoot, style))
            return std::nullopt;
    }
    return joined;
}

} // namespace LessonHandoff

} // namespace ks::inline morvik
