#include "groups/meeting_transcript_source.h"

#include "groups_state/board_meeting_cubit.h"

namespace ks::inline project {

namespace {

const BoardMeeting* meetingIn(const BoardMeetingState& state) {
    return std::visit(
        [](const auto& s) -> const BoardMeeting* {
            if constexpr (requires { s.meeting; })
                return &s.meeting;
            else
                return nullptr;
        },
        state);
}

Message messageOf(const BoardMessage& entry, const QString& key) {
    Message m;
    m.id = key;
    m.senderId = entry.role;
    m.content = entry.content;
    m.timestamp = entry.timestamp;
    m.isRead = true;
    m.messageType = QStringLiteral("agent");
    m.agentName = entry.roleLabel.isEmpty() ? entry.role : entry.roleLabel;
    return m;
}

} // namespace

MeetingTranscriptSource::MeetingTranscriptSource(NotNull<BoardMeetingCubit> meetings, QObject* parent)
    : TranscriptSource(parent), m_meetings(meetings) {
    if (m_meetings)
        connect(m_meetings, &CubitBase::stateChanged, this, &MeetingTranscriptSource::follow);
    follow();
}

QString MeetingTranscriptSource::keyOf(int index) {
    return QStringLiteral("entry-") + QString::number(index);
}

QString MeetingTranscriptSource::speakerName(const Message& reply) const {
    return reply.agentName;
}

void MeetingTranscriptSource::follow() {
    const BoardMeeting* meeting = m_meetings ? meetingIn(m_meetings->state()) : nullptr;
    // The error state carries no meeting: what was shown stays until another one comes.
    if (!meeting)
        return;
    const QList<BoardMessage>& next = meeting->transcript;
    // Entries carry no ids of their own: a meeting only ever adds to its transcript, so an
    // entry keeps its position as its key. Anything else starts the rows again.
    const bool sameMeeting = meeting->meetingId == m_meetingId && next.size() >= m_shown.size();
    if (!sameMeeting) {
        m_meetingId = meeting->meetingId;
        m_messages = {};
        for (int i = 0; i < next.size(); ++i)
            m_messages.insert(keyOf(i), messageOf(next[i], keyOf(i)));
        m_shown = next;
        Q_EMIT reset();
        Q_EMIT changed();
        return;
    }
    bool anyChange = false;
    for (int i = 0; i < next.size(); ++i) {
        if (i < m_shown.size() && next[i] == m_shown[i])
            continue;
        anyChange = true;
        const QString key = keyOf(i);
        if (!m_messages.insert(key, messageOf(next[i], key)))
            Q_EMIT messageChanged(key);
    }
    m_shown = next;
    if (anyChange)
        Q_EMIT changed();
}

} // namespace ks::inline project

#include "moc_meeting_transcript_source.cpp"
