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
    if (day == today.addDays(-1))
        return QStringLiteral("Yesterday");
    if (day.year() == today.year())
        return usLocale().toString(day, QStringLiteral("dddd, MMMM d"));
    return usLocale().toString(day, QStringLiteral("dddd, MMMM d, yyyy"));
}

QString TimelineDays::timeText(const QDateTime& at) {
    return usLocale().toString(local(at).time(), QStringLiteral("HH:mm:ss"));
}

std::vector<TimelineDay> TimelineDays::group(const std::vector<ProgressLog>& logs, const QDateTime& now) {
    const QDate today = local(now).date();
    std::vector<TimelineDay> days;
    QHash<qint64, int> byDay; // Julian day → index in `days`
    // Each conversion to local time reads the time zone again. Entries come day by day, so
    // the span of the last local day is kept and only a time outside it is converted.
    QDate spanDay;
    qint64 spanStart = 1;
    qint64 spanEnd = 0;
    for (int i = 0; i < int(logs.size()); ++i) {
        const QDateTime& at = logs[size_t(i)].createdAt;
        const bool absolute = at.timeSpec() != Qt::LocalTime;
        const qint64 ms = absolute ? at.toMSecsSinceEpoch() : 0;
        QDate day;
        if (absolute && ms >= spanStart && ms < spanEnd) {
            day = spanDay;
        } else {
            day = local(at).date();
            if (absolute) {
                spanDay = day;
                spanStart = QDateTime(day, QTime(0, 0)).toMSecsSinceEpoch();
                spanEnd = QDateTime(day.addDays(1), QTime(0, 0)).toMSecsSinceEpoch();
            }
        }
        auto it = byDay.constFind(day.toJulianDay());
        if (it == byDay.constEnd()) {
            it = byDay.insert(day.toJulianDay(), int(days.size()));
            days.push_back({heading(day, today), {}});
        }
        days[size_t(*it)].entries.push_back(i);
    }
    return days;
}

} // namespace ks::inline timeline
