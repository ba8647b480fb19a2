#pragma once

#include "transcript/transcript_source.h"

#include <vector>

namespace ks::inline groups {

// A meeting's list as the shared transcript reads it, listed anew from the meeting on every
// read and shown by comparing it with the rows shown: a read that brings nothing new tells the
// transcript nothing, rows added at the end are added, a row that reads differently is told
// alone, and only rows that came between or went list the rows again (each row that stays
// keeps its widget).
class MeetingRowsSource : public TranscriptSource {
    Q_OBJECT
public:
    using TranscriptSource::TranscriptSource;

    const InsertionOrderedMap<QString, Message>& messages() const override { return m_messages; }

protected:
    // One row as listed: its message (keyed by its id) and the source's own kind of row, so that
    // a row turning into another kind under the same message is told too.
    struct Row {
        Message message;
        int kind = 0;
    };
    // Shows `rows` in place of the rows shown. `sameList`: they list what was shown until now
    // (false for another meeting: no row is kept).
    void showRows(std::vector<Row> rows, bool sameList = true);

private:
    InsertionOrderedMap<QString, Message> m_messages;
    std::vector<int> m_kinds; // of the rows shown, in their order
};

} // namespace ks::inline groups
