#pragma once

#include "groups_state/board_message.h"
#include "shared/not_null.h"
#include "transcript/transcript_source.h"

#include <QList>
#include <QPointer>

namespace ks::inline project {

class BoardMeetingCubit;

// A board meeting's transcript as the transcript view reads it: every entry is a reply under
// its speaker's name. A poll that brings more entries adds rows; another meeting lists them
// all again.
class MeetingTranscriptSource : public TranscriptSource {
    Q_OBJECT
public:
    explicit MeetingTranscriptSource(NotNull<BoardMeetingCubit> meetings, QObject* parent = nullptr);

    const InsertionOrderedMap<QString, Message>& messages() const override { return m_messages; }
    Role roleOf(const Message&) const override { return Role::Reply; }
    QString speakerName(const Message& reply) const override;

    // The row key of the transcript entry at this position.
    static QString keyOf(int index);

private:
    void follow();

    QPointer<BoardMeetingCubit> m_meetings;
    QString m_meetingId;
    QList<BoardMessage> m_shown;
    InsertionOrderedMap<QString, Message> m_messages;
};

} // namespace ks::inline project
