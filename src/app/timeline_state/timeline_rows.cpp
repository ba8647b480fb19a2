#include "timeline_state/timeline_rows.h"

namespace ks::inline timeline {

bool TimelineRows::sameShown(const ProgressLog& a, const ProgressLog& b) {
    return a.logId == b.logId && a.content == b.content && a.createdAt == b.createdAt && a.tags == b.tags &&
           a.type == b.type && a.planId == b.planId && a.taskId == b.taskId;
}

bool TimelineRows::update(const std::vector<ProgressLog>& logs, const QDateTime& now) {
    const QDate today = TimelineDays::local(now).date();
    if (m_loaded && today == m_today && logs.size() == m_order.size()) {
        bool same = true;
        for (size_t i = 0; same && i < logs.size(); ++i)
            same = sameShown(logs[i], m_order[i]->log);
        if (same)
            return false;
    }
    m_loaded = true;
    m_today = today;
    ++m_round;

    // Each entry's day, text split and keys, worked out only for an entry that is new or changed.
    std::vector<QDate> dates;
    dates.reserve(logs.size());
    m_order.clear();
    m_order.reserve(logs.size());
    TimelineDays::DaySpan span;
    for (const ProgressLog& log : logs) {
        auto it = m_known.find(log.logId);
        if (it == m_known.end() || !sameShown(it->second.log, log)) {
            Known fresh;
            fresh.log = log;
            fresh.day = TimelineDays::localDay(log.createdAt, span);
            fresh.split = TimelineLinks::split(log.content);
            const QString base = log.logId + QLatin1Char('#') + QString::number(++m_revision);
            fresh.key = base;
            fresh.lastKey = base + QStringLiteral("|last");
            it = m_known.insert_or_assign(log.logId, std::move(fresh)).first;
        }
        it->second.seen = m_round;
        m_order.push_back(&it->second);
        dates.push_back(it->second.day);
    }
    // Entries gone from the log are forgotten (the others stay where they are).
    if (m_known.size() > logs.size()) {
        const quint64 round = m_round;
        std::erase_if(m_known, [round](const auto& entry) { return entry.second.seen != round; });
    }

    m_days = TimelineDays::group(dates, today);
    m_rows.clear();
    m_rows.reserve(logs.size() + m_days.size());
    m_keys.clear();
    m_keys.reserve(qsizetype(logs.size() + m_days.size()));
    for (const TimelineDay& day : m_days) {
        TimelineRow heading;
        heading.heading = true;
        heading.text = day.heading;
        m_rows.push_back(std::move(heading));
        m_keys.append(QStringLiteral("day:") + day.heading);
        for (size_t k = 0; k < day.entries.size(); ++k) {
            const Known* entry = m_order[size_t(day.entries[k])];
            TimelineRow row;
            row.log = &entry->log;
            row.split = &entry->split;
            row.lastOfDay = k + 1 == day.entries.size();
            m_keys.append(row.lastOfDay ? entry->lastKey : entry->key);
            m_rows.push_back(std::move(row));
        }
    }
    return true;
}

} // namespace ks::inline timeline
