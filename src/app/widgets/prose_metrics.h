#pragma once

#include <QtGlobal>

class QFont;
class QTextBlockFormat;

namespace ks::inline widgets {

// How high a line of prose in a font stands at a line spacing, and how wide its characters are
// on average, measured once per font and spacing on a line of ordinary words.
struct ProseMetrics {
    qreal first = 0; // the first line, with what the block adds to it
    qreal lineHeight = 0;
    qreal advance = 0;

    static const ProseMetrics& of(const QFont& font, const QTextBlockFormat& format);
};

} // namespace ks::inline widgets
