#pragma once

#include "models/progress_log.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <vector>

namespace ks::inline timeline {

// One day of the timeline: its heading and the entries of that day, by their place in the
// log list.
struct TimelineDay {
    QString heading;
    std::vector<int> entries;
};

// How the timeline sorts entries into days and writes their times. Times are shown in the
// user's local time, whatever zone the backend wrote them in.
class TimelineDays {
public:
    // Groups in the order their day first occurs; entries keep list order within a day, and
    // entries of one day that are not adjacent still land in one group.
    static std::vector<TimelineDay> group(const std::vector<ProgressLog>& logs, const QDateTime& now);
    // The same over the entries' local days, worked out before.
    static std::vector<TimelineDay> group(const std::vector<QDate>& days, const QDate& today);
    // "Today", "Yesterday" (the calendar day before), "Tuesday, March 4", and with the year
    // for a day of another year ("Monday, December 30, 2024").
    static QString heading(const QDate& day, const QDate& today);
    // "14:05:09" in local time.
    static QString timeText(const QDateTime& at);
    static QDateTime local(const QDateTime& at);

    // Each conversion to local time reads the time zone again. Entries come day by day, so the
    // span of the last local day found is kept and only a time outside it is converted.
    struct DaySpan {
        QDate day;
        qint64 start = 1;
        qint64 end = 0;
    };
    static QDate localDay(const QDateTime& at, DaySpan& span);
};

} // namespace ks::inline timeline
