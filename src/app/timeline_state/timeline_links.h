#pragma once

#include <QString>
#include <optional>

namespace ks::inline timeline {

enum class MediaKind { image, video, audio, link };

// An entry's text split around the first web address in it.
struct TimelineText {
    QString rest;               // the text without the address and the separators before it
    std::optional<QString> url; // the first http(s) address
};

// The web addresses in timeline entries: which one is previewed, as what, and under which
// name. Only http and https addresses are found, loaded or opened.
class TimelineLinks {
public:
    static TimelineText split(const QString& content);
    // By the extension of the address's path (query and fragment ignored, any case).
    static MediaKind mediaKindFor(const QString& url);
    // The last path segment ("" for an address ending in "/"), else the text after the
    // last "/".
    static QString displayName(const QString& url);
};

} // namespace ks::inline timeline
