#include "groups/meeting_rows_source.h"

namespace ks::inline groups {

namespace {

// The transcript tells a row's text by where it is held: a message that changed holds its text
// anew, so that its row is drawn again even when only its speaker or time changed.
Message changedMessage(Message m) {
    m.content.detach();
    return m;
}

} // namespace

void MeetingRowsSource::showRows(std::vector<Row> rows, bool sameList) {
    // The rows shown are the start of the new list, in the same order: rows that changed are
    // told one by one and new ones added at the end.
    bool prefix = sameList && rows.size() >= m_messages.size();
    {
        size_t i = 0;
        for (auto it = m_messages.begin(); prefix && it != m_messages.end(); ++it, ++i)
            prefix = it->first == rows[i].message.id;
    }
    std::vector<int> kinds;
    kinds.reserve(rows.size());
    for (const Row& row : rows)
        kinds.push_back(row.kind);
    if (prefix) {
        bool anyChange = false;
        for (size_t i = 0; i < rows.size(); ++i) {
            const Message& m = rows[i].message;
            const Message* shown = m_messages.find(m.id);
            if (shown && *shown == m && m_kinds[i] == rows[i].kind)
                continue;
            anyChange = true;
            if (!m_messages.insert(m.id, shown ? changedMessage(m) : m))
                Q_EMIT messageChanged(m.id);
        }
        m_kinds = std::move(kinds);
        if (anyChange)
            Q_EMIT changed();
        return;
    }
    // Rows came between those shown, or went: list them again. A row that stays keeps its
    // message as it was (the same text), so the transcript keeps its widget and height.
    InsertionOrderedMap<QString, Message> messages;
    for (Row& row : rows) {
        const Message* shown = sameList ? m_messages.find(row.message.id) : nullptr;
        const QString id = row.message.id;
        messages.insert(id, shown && *shown == row.message ? *shown : std::move(row.message));
    }
    m_messages = std::move(messages);
    m_kinds = std::move(kinds);
    Q_EMIT reset();
    Q_EMIT changed();
}

} // namespace ks::inline groups

#include "moc_meeting_rows_source.cpp"
