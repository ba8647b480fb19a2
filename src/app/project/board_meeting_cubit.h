#pragma once

#include "project/board_meeting_state.h"
#include "shared/cubit.h"

#include <QString>
#include <optional>

namespace ks::inline project {

// The one board meeting of the main window: the group waiting for its topic, then the
// meeting under way, until the user goes back to the chat.
class BoardMeetingCubit : public Cubit<BoardMeetingState> {
    Q_OBJECT
public:
    explicit BoardMeetingCubit(QObject* parent = nullptr);

    // A group was chosen for a meeting in that project (none: no project open).
    void selectGroup(const AgentGroup& group, const std::optional<QString>& projectId);
    // Forgets the pending group, the project and the meeting, and goes back to idle.
    void reset();

    std::optional<QString> projectId() const { return m_projectId; }
    std::optional<QString> meetingId() const { return m_meetingId; }

    // Whether the state is one of a meeting under way or ended (every state that carries a
    // meeting, and the error).
    static bool showsMeeting(const BoardMeetingState& state);

private:
    std::optional<AgentGroup> m_pendingGroup;
    std::optional<QString> m_projectId;
    std::optional<QString> m_meetingId;
};

} // namespace ks::inline project
