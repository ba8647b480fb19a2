#pragma once

#include "models/progress_log.h"
#include "timeline_state/timeline_days.h"
#include "timeline_state/timeline_links.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

namespace ks::inline timeline {

// One row of the timeline: a day's heading or one entry.
struct TimelineRow {
    bool heading = false;
    QString text; // the heading
    int log = -1; // the entry's place in the log list
    bool lastOfDay = false;
    TimelineText split;
};

// The timeline's rows, refresh after refresh. Entries are compared by id: an entry whose id and
// shown fields are as before keeps its row's key, so a list keyed by them makes rows only for
// entries that are new or changed, and the text of an unchanged entry is not split again.
class TimelineRows {
public:
    // Takes the log as the backend sent it; false (and nothing changes) when every row would
    // be what it is.
    bool update(const std::vector<ProgressLog>& logs, const QDateTime& now);

    const std::vector<ProgressLog>& logs() const { return m_logs; }
    const std::vector<TimelineDay>& days() const { return m_days; }
    const std::vector<TimelineRow>& rows() const { return m_rows; }
    // One per row: the same key means the same look.
    const QStringList& keys() const { return m_keys; }

    // What of an entry its row shows, as one number.
    static size_t fingerprint(const ProgressLog& log);

private:
    struct Known {
        size_t fingerprint = 0;
        TimelineText split;
    };

    bool m_loaded = false;
    QDate m_today;
    std::vector<ProgressLog> m_logs;
    std::vector<size_t> m_prints;
    std::vector<TimelineDay> m_days;
    std::vector<TimelineRow> m_rows;
    QStringList m_keys;
    QHash<QString, Known> m_known; // by entry id
};

} // namespace ks::inline timeline
