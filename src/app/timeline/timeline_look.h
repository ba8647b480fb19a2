#pragma once

#include <QColor>
#include <QFont>

namespace ks::inline timeline {

// The colours and faces of one rendering of the timeline, worked out once and shared by its
// rows (a timeline of thousands of entries makes rows as they scroll into view).
struct TimelineLook {
    bool dark = false;
    QColor primary;
    QColor primaryText;
    QColor onBg;
    QColor muted;
    QColor iconMuted;
    QColor outline;
    QColor surfaceHighest;
    QFont body;      // the entries' text
    QFont time;      // 10 point
    QFont heading;   // the day's key
    QFont chip;      // 9 point semi-bold
    QFont tag;       // 9 point
    QFont chipGlyph; // the icon font at 10 point
    QFont glyph;     // the icon font at 12 point

    static TimelineLook make(bool dark, const QFont& base);
};

} // namespace ks::inline timeline
