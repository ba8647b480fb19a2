#pragma once

#include "models/progress_log.h"

#include <QScrollArea>
#include <vector>

namespace ks::inline timeline {

// The read-only cards of notes that agents wrote into the log: a badge for the note's label,
// the time, and the selectable body.
class InsightList : public QScrollArea {
    Q_OBJECT
public:
    InsightList(const std::vector<ProgressLog>& notes, bool dark, QWidget* parent = nullptr);
    int cardCount() const { return m_count; }
    static QString timeText(const QDateTime& at);

private:
    int m_count = 0;
};

} // namespace ks::inline timeline
