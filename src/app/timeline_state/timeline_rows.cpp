#include "timeline_state/timeline_rows.h"

namespace ks::inline timeline {

size_t TimelineRows::fingerprint(const ProgressLog& log) {
    return qHashMulti(0, log.content, log.tags, log.planId.value_or(QString()), log.planId.has_value(),
                      log.taskId.value_or(QString()), log.taskId.has_value(), int(log.type),
                      log.createdAt.toMSecsSinceEpoch(), int(log.createdAt.timeSpec()));
}

bool TimelineRows::update(const std::vector<ProgressLog>& logs, const QDateTime& now) {
    const QDate today = TimelineDays::local(now).date();
    std::vector<size_t> prints;
    prints.reserve(logs.size());
    for (const ProgressLog& log : logs)
        prints.push_back(fingerprint(log));
    if (m_loaded && today == m_today && prints == m_prints) {
        bool same = true;
        for (size_t i = 0; same && i < logs.size(); ++i)
            same = logs[i].logId == m_logs[i].logId;
        if (same)
            return false;
    }
    m_loaded = true;
    m_today = today;
    m_logs = logs;
    m_prints = std::move(prints);
    m_days = TimelineDays::group(m_logs, now);

    QHash<QString, Known> known;
    known.reserve(qsizetype(m_logs.size()));
    m_rows.clear();
    m_rows.reserve(m_logs.size() + m_days.size());
    m_keys.clear();
    m_keys.reserve(qsizetype(m_logs.size() + m_days.size()));
    for (const TimelineDay& day : m_days) {
        TimelineRow heading;
        heading.heading = true;
        heading.text = day.heading;
        m_rows.push_back(std::move(heading));
        m_keys.append(QStringLiteral("day:") + day.heading);
        for (size_t k = 0; k < day.entries.size(); ++k) {
            TimelineRow row;
            row.log = day.entries[k];
            row.lastOfDay = k + 1 == day.entries.size();
            const ProgressLog& log = m_logs[size_t(row.log)];
            const size_t print = m_prints[size_t(row.log)];
            // An unchanged entry's text is split as before.
            auto was = m_known.constFind(log.logId);
            if (was != m_known.constEnd() && was->fingerprint == print)
                row.split = was->split;
            else
                row.split = TimelineLinks::split(log.content);
            known.insert(log.logId, Known{print, row.split});
            m_keys.append(log.logId + (row.lastOfDay ? QStringLiteral("|last|") : QStringLiteral("|")) +
                          QString::number(print, 16));
            m_rows.push_back(std::move(row));
        }
    }
    m_known = std::move(known);
    return true;
}

} // namespace ks::inline timeline
