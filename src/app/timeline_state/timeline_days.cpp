/*
 * Sorts entry times into local calendar days and writes the headings and times, in US English
 * whatever the system's language. Grouping a log first turns each time into a day through
 * localDay, carrying one DaySpan along, and then collects the entries' indices by day.
 */
#include "timeline_state/timeline_days.h"

#include <QHash>
#include <QLocale>
#include <QTime>

namespace ks::inline timeline {

namespace {
const QLocale& usLocale() {
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}
} // namespace

QDateTime TimelineDays::local(const QDateTime& at) {
    return at.timeSpec() == Qt::LocalTime ? at : at.toLocalTime();
}

QString TimelineDays::heading(const QDate& day, const QDate& today) {
    if (day == today)
        return QStringLiteral("Today");
    // Tested before the year, so on January 1 an entry of December 31 is still "Yesterday".
    if (day == today.addDays(-1))
        return QStringLiteral("Yesterday");
    if (day.year() == today.year())
        return usLocale().toString(day, QStringLiteral("dddd, MMMM d"));
    return usLocale().toString(day, QStringLiteral("dddd, MMMM d, yyyy"));
}

QString TimelineDays::timeText(const QDateTime& at) {
    return usLocale().toString(local(at).time(), QStringLiteral("HH:mm:ss"));
}

// A new DaySpan starts at 1 and ends at 0, which no time fits, so the first time that is not
// already local is converted and fills it.
QDate TimelineDays::localDay(const QDateTime& at, DaySpan& span) {
    if (at.timeSpec() == Qt::LocalTime)
        return at.date();
    const qint64 ms = at.toMSecsSinceEpoch();
    if (ms >= span.start && ms < span.end)
        return span.day;
    const QDate day = local(at).date();
    span.day = day;
    span.start = QDateTime(day, QTime(0, 0)).toMSecsSinceEpoch();
    // The next midnight and not start plus 24 hours, since a day on which the clocks change can
    // have 23 or 25. The end itself belongs to the next day.
    span.end = QDateTime(day.addDays(1), QTime(0, 0)).toMSecsSinceEpoch();
    return day;
}

std::vector<TimelineDay> TimelineDays::group(const std::vector<ProgressLog>& logs, const QDateTime& now) {
    std::vector<QDate> days;
    days.reserve(logs.size());
    DaySpan span;
    for (const ProgressLog& log : logs)
        days.push_back(localDay(log.createdAt, span));
    return group(days, local(now).date());
}

// Days Mon, Mon, Sun, Mon give two groups: Mon with entries 0, 1 and 3, then Sun with entry 2.
std::vector<TimelineDay> TimelineDays::group(const std::vector<QDate>& days, const QDate& today) {
    std::vector<TimelineDay> groups;
    QHash<qint64, int> byDay; // Julian day → index in `groups`
    qint64 lastDay = 0;
    int lastGroup = -1;
    for (int i = 0; i < int(days.size()); ++i) {
        const qint64 day = days[size_t(i)].toJulianDay();
        // Entries come day by day: most belong to the group of the one before.
        if (lastGroup < 0 || day != lastDay) {
            auto it = byDay.constFind(day);
            if (it == byDay.constEnd()) {
                // The size is read before the push below, which makes it the index of the new
                // group.
                it = byDay.insert(day, int(groups.size()));
                groups.push_back({heading(days[size_t(i)], today), {}});
            }
            lastDay = day;
            lastGroup = *it;
        }
        groups[size_t(lastGroup)].entries.push_back(i);
    }
    return groups;
}

} // namespace ks::inline timeline
