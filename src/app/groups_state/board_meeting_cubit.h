#pragma once

#include "groups_state/board_meeting_state.h"
#include "models/project_context_ref.h"
#include "shared/cubit.h"
#include "shared/not_null.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <optional>

namespace ks::inline api {
class BackendSession;
}
namespace ks::inline shared {
class KsTimer;
}

namespace ks::inline project {

class AgentGroupApi;

// The one board meeting of the main window: the group waiting for its topic, then the
// meeting under way, polled until it ends, until the user goes back to the chat.
class BoardMeetingCubit : public Cubit<BoardMeetingState> {
    Q_OBJECT
public:
    // A holder of states only (views shown over states set by hand): every start fails and
    // nothing is polled.
    explicit BoardMeetingCubit(QObject* parent = nullptr);
    BoardMeetingCubit(NotNull<BackendSession> backend, QObject* parent);
    ~BoardMeetingCubit() override;

    static constexpr int kPollMs = 2000;
    static constexpr int kPausedPollMs = 3000;
    // The project a meeting goes to when neither the pick nor the group names one.
    static constexpr char kDefaultProject[] = "__default__";
    static constexpr char kNoMeetingId[] =
        "Board discussion triggered but meetingId not returned. Backend persistence coming in Phase A.";

    // A group was chosen for a meeting in that project (none: the group's own, else the
    // default project).
    void selectGroup(const AgentGroup& group, const std::optional<QString>& projectId);
    // Starts a meeting of the pending group; nothing happens when no group is pending.
    QCoro::Task<void> startFromPending(std::optional<QString> topic,
                                       std::optional<QList<ProjectContextRef>> refs);
    QCoro::Task<void> startMeeting(QString projectId, std::optional<QList<ProjectContextRef>> refs,
                                   QString groupId, std::optional<QString> topic);
    // Commands of the followed meeting; a failure leaves everything as it was.
    QCoro::Task<void> pauseMeeting();
    QCoro::Task<void> resumeMeeting();
    QCoro::Task<void> stopMeeting();
    QCoro::Task<void> finalizeNow();
    // Forgets the pending group, the project and the meeting, stops polling and goes back to
    // idle. Answers of requests still on their way are dropped.
    void reset();
    void stopPolling();
    void closeHolder();

    std::optional<QString> projectId() const { return m_projectId; }
    // The project the state belongs to: the pick's while its group waits for a topic, the one
    // a meeting is being started in, or the followed meeting's; none when idle or not known.
    std::optional<QString> stateProjectId() const;
    std::optional<QString> meetingId() const { return m_meetingId; }
    bool isPolling() const;
    int pollPeriod() const { return m_pollPeriod; }

    // Whether the state is one of a meeting under way or ended (every state that carries a
    // meeting, and the error).
    static bool showsMeeting(const BoardMeetingState& state);
    // Whether the state is a meeting being set up (starting, or its group still to be chosen),
    // which brings the chat that shows it forward.
    static bool wantsChat(const BoardMeetingState& state);
    // The meeting a state carries, if any.
    static const BoardMeeting* meetingOf(const BoardMeetingState& state);

Q_SIGNALS:
    // A command the backend refused or could not take; the text says which.
    void commandFailed(const QString& message);
    // The backend took a command.
    void commandSucceeded();

private:
    void startPolling(int periodMs);
    QCoro::Task<void> poll();
    QCoro::Task<void> command(int kind);

    AgentGroupApi* m_api = nullptr;
    std::optional<AgentGroup> m_pendingGroup;
    std::optional<QString> m_pendingProjectId;
    std::optional<QString> m_projectId;
    std::optional<QString> m_meetingId;
    // The project of the last start, kept while its answer is awaited and after it failed.
    std::optional<QString> m_startProjectId;
    KsTimer* m_timer = nullptr;
    int m_pollPeriod = 0;
    // Moves on at every reset and every new start, so that an answer to a request made
    // before cannot bring back a meeting the user has left.
    quint64 m_generation = 0;
};

} // namespace ks::inline project
