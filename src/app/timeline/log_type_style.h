#pragma once

#include "models/progress_log.h"

#include <QColor>

namespace ks::inline timeline {

// The glyph and colour of a log type on the timeline; the timeline shows no type label.
struct LogTypeStyle {
    char16_t glyph;
    QColor color;

    static LogTypeStyle of(ProgressLogType type);
};

} // namespace ks::inline timeline
