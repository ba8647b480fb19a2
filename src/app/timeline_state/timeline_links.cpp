/*
 * Finds the first web address in an entry's text and tells from the address alone what it points
 * to and what to call it. split separates the address from the text; mediaKindFor and displayName
 * then work on such an address as a string, without loading anything.
 */
#include "timeline_state/timeline_links.h"

#include <QStringList>
#include <QUrl>

namespace ks::inline timeline {

namespace {

bool endsTheAddress(QChar c) {
    return c.isSpace() || c == QLatin1Char(')');
}

// Separators between a text and the address after it: "Screenshot — https://…".
bool isTrailingSeparator(QChar c) {
    return c.isSpace() || c == QChar(0x2014) || c == QLatin1Char('-') || c == QChar(0x00B7) ||
           c == QLatin1Char(':');
}

} // namespace

TimelineText TimelineLinks::split(const QString& content) {
    const qsizetype http = content.indexOf(QLatin1String("http://"));
    const qsizetype https = content.indexOf(QLatin1String("https://"));
    qsizetype start = -1;
    // Not found is -1, so a plain minimum would be wrong: with http at -1 and https at 12 the
    // result is 12, and with both at -1 start stays -1.
    if (http >= 0 && (https < 0 || http < https))
        start = http;
    else
        start = https;
    if (start < 0)
        return {content, std::nullopt};
    qsizetype end = start;
    while (end < content.size() && !endsTheAddress(content.at(end)))
        ++end;
    const QString url = content.mid(start, end - start);
    QString rest = content;
    rest.remove(rest.indexOf(url), url.size());
    qsizetype keep = rest.size();
    while (keep > 0 && isTrailingSeparator(rest.at(keep - 1)))
        --keep;
    rest.truncate(keep);
    return {rest.trimmed(), url};
}

MediaKind TimelineLinks::mediaKindFor(const QString& url) {
    // The earlier of the two marks wins: in "/a.PNG?v=2#top" they are at 6 and 10, so the path is
    // "/a.PNG" and the extension "png".
    qsizetype cut = url.size();
    for (QChar stop : {QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype at = url.indexOf(stop);
        if (at >= 0 && at < cut)
            cut = at;
    }
    const QString path = url.left(cut);
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // Without an extension the last dot may be the host's, giving something like "org/page", which
    // is in none of the lists and so ends as a link.
    const QString ext = dot >= 0 ? path.mid(dot + 1).toLower() : QString();
    static const QStringList images = {"png", "jpg", "jpeg", "gif", "webp", "bmp"};
    static const QStringList videos = {"mp4", "webm", "mov", "mkv", "avi", "m4v"};
    static const QStringList audios = {"mp3", "wav", "m4a", "aac", "ogg", "flac"};
    if (images.contains(ext))
        return MediaKind::image;
    if (videos.contains(ext))
        return MediaKind::video;
    if (audios.contains(ext))
        return MediaKind::audio;
    return MediaKind::link;
}

QString TimelineLinks::displayName(const QString& url) {
    const QUrl parsed(url, QUrl::StrictMode);
    if (parsed.isValid()) {
        // Decoded for reading: "a%20b.png" is shown as "a b.png".
        const QString path = parsed.path(QUrl::FullyDecoded);
        if (!path.isEmpty() && path != QLatin1String("/")) {
            const QStringList segments =
                path.mid(path.startsWith(QLatin1Char('/')) ? 1 : 0).split(QLatin1Char('/'));
            return segments.last();
        }
    }
    // Reached when the address does not parse or has no path beyond "/"; an address that is only a
    // host gives the host.
    const qsizetype slash = url.lastIndexOf(QLatin1Char('/'));
    return slash >= 0 ? url.mid(slash + 1) : url;
}

} // namespace ks::inline timeline
