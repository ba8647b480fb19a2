#include "api/plain_text_web_search.h"

#include <QRegularExpression>

namespace ks::inline api {

namespace {
// Whitespace here is what QString::trimmed strips (QChar::isSpace), written out because
// PCRE2's \s without Unicode properties knows only ASCII whitespace: splitting and trimming
// must agree on what a space is.
#define KS_WS                                                                                                \
    "[\\t\\n\\x{0B}\\f\\r "                                                                                  \
    "\\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}]"

// A lazy "any character but a line terminator" run: PCRE2's "." would also cross "\r" and
// the Unicode line separators, which a browser-style "." does not.
const QRegularExpression& linkTest() {
    static const QRegularExpression re(
        QStringLiteral("\\[[^\\n\\r\\x{2028}\\x{2029}]+?\\]\\(https?://[^)]+\\)"));
    return re;
}

const QRegularExpression& link() {
    static const QRegularExpression re(QStringLiteral("\\[([^\\]]+)\\]\\((https?://[^)]+)\\)"));
    return re;
}

const QRegularExpression& bulletSplit() {
    static const QRegularExpression re(QStringLiteral(KS_WS "{2,}(?=\u2022)"));
    return re;
}

const QRegularExpression& sourceSplit() {
    static const QRegularExpression re(QStringLiteral(KS_WS "{2,}Source:"));
    return re;
}

constexpr QChar kSnippetBullet = QChar(0x2022);
constexpr qsizetype kSnippetLimit = 300;

QStringView withoutLeadingSpace(QStringView s) {
    qsizetype i = 0;
    while (i < s.size() && s[i].isSpace())
        ++i;
    return s.mid(i);
}

QString shortened(QStringView snippet) {
    if (snippet.size() <= kSnippetLimit)
        return snippet.toString();
    qsizetype cut = kSnippetLimit;
    // Never keep half of a surrogate pair: the text would no longer be valid.
    if (snippet[cut - 1].isHighSurrogate())
        --cut;
    return snippet.left(cut).toString() + QChar(0x2026);
}

void readPart(QStringView part, std::vector<SearchSource>* sources) {
    QRegularExpressionMatch last;
    auto it = link().globalMatch(part);
    while (it.hasNext())
        last = it.next();
    if (last.hasMatch()) {
        sources->push_back({last.capturedView(1).trimmed().toString(),
                            last.capturedView(2).trimmed().toString(),
                            shortened(part.left(last.capturedStart()).trimmed())});
        return;
    }
    const QRegularExpressionMatch source = sourceSplit().match(part);
    if (source.hasMatch()) {
        const QStringView title = part.left(source.capturedStart()).trimmed();
        if (!title.isEmpty())
            sources->push_back(
                {title.toString(), QString(), part.mid(source.capturedEnd()).trimmed().toString()});
        return;
    }
    sources->push_back({part.toString(), QString(), QString()});
}
} // namespace

namespace PlainTextWebSearch {

bool matches(QStringView payload) {
    const QStringView text = withoutLeadingSpace(payload);
    if (!text.startsWith(kSnippetBullet))
        return false;
    return text.contains(u"Source:") || linkTest().match(text).hasMatch();
}

WebSearchResult read(QStringView payload) {
    WebSearchResult result;
    for (QStringView raw : payload.split(bulletSplit())) {
        QStringView part = raw.trimmed();
        if (part.isEmpty())
            continue;
        if (part.startsWith(kSnippetBullet))
            part = part.mid(1).trimmed();
        readPart(part, &result.sources);
    }
    QString summary;
    for (const SearchSource& s : result.sources) {
        summary += QStringLiteral("\u2022 ") + s.title + QLatin1Char('\n');
        if (!s.url.isEmpty())
            summary += s.url + QLatin1Char('\n');
        summary += QLatin1Char('\n');
    }
    qsizetype end = summary.size();
    while (end > 0 && summary[end - 1].isSpace())
        --end;
    summary.truncate(end);
    result.summary = summary;
    return result;
}

} // namespace PlainTextWebSearch

} // namespace ks::inline api
