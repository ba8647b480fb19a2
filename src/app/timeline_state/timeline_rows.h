#pragma once

#include "models/progress_log.h"
#include "timeline_state/timeline_days.h"
#include "timeline_state/timeline_links.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <unordered_map>
#include <vector>

namespace ks::inline timeline {

// One row of the timeline: a day's heading or one entry.
// The entry and its split text stay valid until the next update.
struct TimelineRow {
    bool heading = false;
    QString text; // the heading
    const ProgressLog* log = nullptr;
    bool lastOfDay = false;
    const TimelineText* split = nullptr;
};

// The timeline's rows, refresh after refresh. Entries are compared by id: an entry whose id and
// shown fields are as before keeps its row's key, so a list keyed by them makes rows only for
// entries that are new or changed; the day, text split and key of an unchanged entry are not
// worked out again, so a refresh of thousands of entries costs little more than their compare.
class TimelineRows {
public:
    // Takes the log as the backend sent it; false (and nothing changes) when every row would
    // be what it is.
    bool update(const std::vector<ProgressLog>& logs, const QDateTime& now);

    // The entries, in log order.
    size_t entryCount() const { return m_order.size(); }
    const std::vector<TimelineDay>& days() const { return m_days; }
    const std::vector<TimelineRow>& rows() const { return m_rows; }
    // One per row, each once: a key kept from the last update means the same look.
    const std::vector<quint64>& keys() const { return m_keys; }

    // Whether two versions of an entry look the same in the timeline.
    static bool sameShown(const ProgressLog& a, const ProgressLog& b);

private:
    struct Known {
        ProgressLog log;
        QDate day;
        TimelineText split;
        quint64 key = 0; // of its row; the last row of its day has the next one
        quint64 seen = 0;
        size_t place = 0; // in the log at the last update
    };

    bool m_loaded = false;
    QDate m_today;
    quint64 m_round = 0;
    quint64 m_revision = 0;
    // Bumped with the day: "Today" becomes "Yesterday", so every heading is another row.
    quint64 m_headings = 0;
    std::vector<Known*> m_order; // the entries in log order, into m_known
    std::vector<TimelineDay> m_days;
    std::vector<TimelineRow> m_rows;
    std::vector<quint64> m_keys;
    // By entry id, one node per entry (ids may be missing or repeat); a node table, so that an
    // entry stays where it is while others come and go.
    std::unordered_multimap<QString, Known> m_known;
};

} // namespace ks::inline timeline
