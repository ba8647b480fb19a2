#include "timeline_state/timeline_rows.h"

namespace ks::inline timeline {

namespace {
// A day's heading row: its key says which day, under which "today".
constexpr quint64 kHeadingKey = quint64(1) << 63;
} // namespace

bool TimelineRows::sameShown(const ProgressLog& a, const ProgressLog& b) {
    return a.logId == b.logId && a.content == b.content && a.createdAt == b.createdAt && a.tags == b.tags &&
           a.type == b.type && a.planId == b.planId && a.taskId == b.taskId;
}

bool TimelineRows::update(const std::vector<ProgressLog>& logs, const QDateTime& now) {
    const QDate today = TimelineDays::local(now).date();
    const size_t count = logs.size();
    const size_t oldCount = m_order.size();
    if (m_loaded && today == m_today && count == oldCount) {
        bool same = true;
        for (size_t i = 0; same && i < count; ++i)
            same = sameShown(logs[i], m_order[i]->log);
        if (same)
            return false;
    }
    if (!m_loaded || today != m_today)
        ++m_headings;
    m_loaded = true;
    m_today = today;
    ++m_round;

    // Each entry's day, text split and key, worked out only for an entry that is new or changed.
    // Entries keep their order from one log to the next (new ones come at the top, old ones
    // leave at the bottom): each is looked for first where the one before it was followed, and
    // only by id when it is not there. One pass touches each known entry once. An id is no
    // promise of one entry: entries without one, or with one the log repeats, each take a known
    // entry of their own, one that looks the same when there is one.
    std::vector<QDate> dates;
    dates.reserve(count);
    std::vector<quint64> keys;
    keys.reserve(count);
    std::vector<Known*> order;
    order.reserve(count);
    TimelineDays::DaySpan span;
    size_t next = 0; // where in the previous log the entry after the last one found was
    for (size_t i = 0; i < count; ++i) {
        const ProgressLog& log = logs[i];
        Known* known = nullptr;
        if (next < oldCount && m_order[next]->seen != m_round && m_order[next]->log.logId == log.logId) {
            Known* followed = m_order[next];
            next = followed->place + 1;
            if (sameShown(followed->log, log))
                known = followed;
        }
        if (!known) {
            const Known* sameId = nullptr;
            const auto [from, to] = m_known.equal_range(log.logId);
            for (auto it = from; it != to && !known; ++it) {
                if (it->second.seen == m_round)
                    continue;
                if (sameShown(it->second.log, log))
                    known = &it->second;
                else if (!sameId)
                    sameId = &it->second;
            }
            if (known)
                sameId = known;
            if (sameId)
                next = sameId->place + 1;
        }
        if (!known) {
            // A changed entry gets a node of its own too: taking over one whose look differs
            // would take it from a later entry that still looks like it.
            Known fresh;
            fresh.log = log;
            fresh.day = TimelineDays::localDay(log.createdAt, span);
            fresh.split = TimelineLinks::split(log.content);
            m_revision += 2;
            fresh.key = m_revision;
            known = &m_known.emplace(log.logId, std::move(fresh))->second;
        }
        known->seen = m_round;
        known->place = i;
        order.push_back(known);
        dates.push_back(known->day);
        keys.push_back(known->key);
    }
    m_order = std::move(order);
    // Entries gone from the log are forgotten (the others stay where they are).
    if (m_known.size() > count) {
        const quint64 round = m_round;
        std::erase_if(m_known, [round](const auto& entry) { return entry.second.seen != round; });
    }

    m_days = TimelineDays::group(dates, today);
    m_rows.clear();
    m_rows.reserve(count + m_days.size());
    m_keys.clear();
    m_keys.reserve(count + m_days.size());
    for (const TimelineDay& day : m_days) {
        TimelineRow heading;
        heading.heading = true;
        heading.text = day.heading;
        m_rows.push_back(std::move(heading));
        const quint64 julian = quint64(dates[size_t(day.entries.front())].toJulianDay()) & 0xffffffffu;
        m_keys.push_back(kHeadingKey | (m_headings << 32) | julian);
        for (size_t k = 0; k < day.entries.size(); ++k) {
            const size_t at = size_t(day.entries[k]);
            const Known* entry = m_order[at];
            TimelineRow row;
            row.log = &entry->log;
            row.split = &entry->split;
            row.lastOfDay = k + 1 == day.entries.size();
            m_keys.push_back(keys[at] + (row.lastOfDay ? 1 : 0));
            m_rows.push_back(std::move(row));
        }
    }
    return true;
}

} // namespace ks::inline timeline
