/*
 * Drives one board meeting through its states: a picked group, a start request, then a timer that
 * polls the backend and turns the status of each accepted answer into a state. Commands go to the
 * backend and restart the timer, so their effect shows with a later poll. Requests are coroutines,
 * and the user may leave while one is awaited. They therefore note m_generation before waiting and
 * drop a successful answer if it has moved on. Polls and commands do nothing until a start has set
 * both the project and the meeting id.
 */
#include "groups_state/board_meeting_cubit.h"

#include "api/backend_session.h"
#include "groups_state/agent_group_api.h"
#include "shared/clock.h"
#include "shared/debug_log.h"
#include "shared/errors.h"
#include "shared/shown_error.h"

namespace ks::inline project {

namespace {
// The order must match the names array in command(), which these values index.
enum Command { Pause, Resume, Stop, Finalize };
} // namespace

BoardMeetingCubit::BoardMeetingCubit(QObject* parent)
    : Cubit<BoardMeetingState>(BoardMeetingIdle{}, parent) {}

BoardMeetingCubit::BoardMeetingCubit(NotNull<BackendSession> backend, QObject* parent)
    : Cubit<BoardMeetingState>(BoardMeetingIdle{}, parent), m_api(&backend->client<AgentGroupApi>()) {}

BoardMeetingCubit::~BoardMeetingCubit() {
    close();
}

void BoardMeetingCubit::selectGroup(const AgentGroup& group, const std::optional<QString>& projectId) {
    m_pendingGroup = group;
    m_pendingProjectId = projectId;
    emitState(BoardMeetingGroupPending{group});
}

QCoro::Task<void> BoardMeetingCubit::startFromPending(std::optional<QString> topic,
                                                      std::optional<QList<ProjectContextRef>> refs) {
    if (!m_pendingGroup)
        co_return;
    const AgentGroup group = *m_pendingGroup;
    // With no project picked and a group that belongs to "p1", the meeting starts in "p1".
    const QString projectId =
        m_pendingProjectId.value_or(group.projectId.value_or(QLatin1String(kDefaultProject)));
    // Cleared before the request is sent, so a second call during the wait finds nothing pending
    // and starts no second meeting.
    m_pendingGroup.reset();
    m_pendingProjectId.reset();
    // An empty topic is passed on as no topic at all.
    if (topic && topic->isEmpty())
        topic.reset();
    co_await startMeeting(projectId, std::move(refs), group.groupId, std::move(topic));
}

QCoro::Task<void> BoardMeetingCubit::startMeeting(QString projectId,
                                                  std::optional<QList<ProjectContextRef>> refs,
                                                  QString groupId, std::optional<QString> topic) {
    if (isClosed())
        co_return;
    const quint64 generation = ++m_generation;
    stopPolling();
    m_projectId.reset();
    m_meetingId.reset();
    m_startProjectId = projectId;
    emitState(BoardMeetingStarting{});
    // Turns null if this object is destroyed during the wait, so it has to be tested before any
    // member is touched.
    QPointer<BoardMeetingCubit> self(this);
    try {
        // Thrown inside the try so that a cubit without a backend ends in BoardMeetingError by the
        // same path as a failed request.
        if (!m_api)
            throw ApiException(QStringLiteral("Auth token not set"), 401, QString());
        const Json answer = co_await m_api->triggerStrategy(projectId, groupId, topic, refs);
        // Left (reset, another start) or closed meanwhile: the answer belongs to nobody.
        if (!self || self->isClosed() || self->m_generation != generation)
            co_return;
        const QString meetingId = json::text(answer, "meetingId");
        if (meetingId.isEmpty()) {
            emitState(BoardMeetingError{QLatin1String(kNoMeetingId)});
            co_return;
        }
        // Set only once the answer is accepted, as poll() and command() act on these two ids. The
        // state stays at Starting until the first poll is answered.
        m_projectId = projectId;
        m_meetingId = meetingId;
        startPolling(kPollMs);
    } catch (const std::exception& e) {
        // A start that the user has left fails silently, without replacing the state shown now.
        if (!self || self->isClosed() || self->m_generation != generation)
            co_return;
        DebugLog::line("[BoardMeetingCubit]", QStringLiteral("start error: ") + errorText(e));
        emitState(BoardMeetingError{shownErrorText(e)});
    }
}

// Replaces any earlier timer, so that only one drives the polling and the last period asked for
// applies.
void BoardMeetingCubit::startPolling(int periodMs) {
    stopPolling();
    m_pollPeriod = periodMs;
    m_timer = Clock::instance().createPause(this);
    connect(m_timer, &KsTimer::timeout, this, [this] { poll(); });
    m_timer->start(periodMs);
}

void BoardMeetingCubit::stopPolling() {
    if (m_timer) {
        m_timer->stop();
        // Deleted later rather than at once, because the stop can come from poll(), which runs
        // from this timer's own signal.
        m_timer->deleteLater();
        m_timer = nullptr;
    }
    m_pollPeriod = 0;
}

bool BoardMeetingCubit::isPolling() const {
    return m_timer && m_timer->isActive();
}

QCoro::Task<void> BoardMeetingCubit::poll() {
    if (!m_projectId || !m_meetingId || isClosed() || !m_api)
        co_return;
    const quint64 generation = m_generation;
    // Copied because a reset or new start can change the member during the wait; the copy is
    // compared with it afterwards.
    const QString meetingId = *m_meetingId;
    QPointer<BoardMeetingCubit> self(this);
    try {
        BoardMeeting meeting = co_await m_api->getMeeting(*m_projectId, meetingId);
        if (!self || self->isClosed() || self->m_generation != generation || self->m_meetingId != meetingId)
            co_return;
        // A failed meeting also ends in BoardMeetingComplete, told apart by its status.
        // BoardMeetingError is kept for starts that fail.
        if (meeting.isComplete() || meeting.isFailed()) {
            stopPolling();
            emitState(BoardMeetingComplete{std::move(meeting)});
        } else if (meeting.isStopped()) {
            stopPolling();
            emitState(BoardMeetingStopped{std::move(meeting)});
        } else if (meeting.isPaused()) {
            // Polling goes on while paused, so a later change of status is still noticed.
            emitState(BoardMeetingPaused{std::move(meeting)});
        } else {
            // Takes "synthesizing" and any unknown status as well, so an unfamiliar value keeps
            // the meeting followed instead of ending it.
            emitState(BoardMeetingRunning{std::move(meeting)});
        }
    } catch (const std::exception& e) {
        // The next tick tries again; what is shown stays.
        DebugLog::line("[BoardMeetingCubit]", QStringLiteral("poll error: ") + errorText(e));
    }
}

// Sends one command for the followed meeting. It emits no state itself, and on failure leaves the
// timer and the shown state alone.
QCoro::Task<void> BoardMeetingCubit::command(int kind) {
    if (!m_projectId || !m_meetingId || !m_api)
        co_return;
    const quint64 generation = m_generation;
    const QString projectId = *m_projectId;
    const QString meetingId = *m_meetingId;
    QPointer<BoardMeetingCubit> self(this);
    try {
        switch (kind) {
        case Pause:
            co_await m_api->pauseMeeting(projectId, meetingId);
            break;
        case Resume:
            co_await m_api->resumeMeeting(projectId, meetingId);
            break;
        case Stop:
            co_await m_api->stopMeeting(projectId, meetingId);
            break;
        default:
            co_await m_api->finalizeNow(projectId, meetingId);
            break;
        }
        if (!self || self->isClosed() || self->m_generation != generation)
            co_return;
        // Restarts the timer even if polling had stopped at the end of the meeting, so a resumed
        // meeting is followed again. After a pause it ticks every 3000 ms, otherwise every 2000
        // ms.
        startPolling(kind == Pause ? kPausedPollMs : kPollMs);
        Q_EMIT commandSucceeded();
    } catch (const std::exception& e) {
        if (!self || self->isClosed())
            co_return;
        DebugLog::line("[BoardMeetingCubit]", QStringLiteral("command error: ") + errorText(e));
        static const char* const names[] = {"pause", "resume", "stop", "finalize"};
        Q_EMIT commandFailed(QStringLiteral("Could not %1 the meeting: ").arg(QLatin1String(names[kind])) +
                             shownErrorText(e));
    }
}

QCoro::Task<void> BoardMeetingCubit::pauseMeeting() {
    return command(Pause);
}

QCoro::Task<void> BoardMeetingCubit::resumeMeeting() {
    return command(Resume);
}

QCoro::Task<void> BoardMeetingCubit::stopMeeting() {
    return command(Stop);
}

QCoro::Task<void> BoardMeetingCubit::finalizeNow() {
    return command(Finalize);
}

void BoardMeetingCubit::reset() {
    // Requests in flight are not cancelled; moving the generation on is what makes their answers
    // stale.
    ++m_generation;
    stopPolling();
    m_pendingGroup.reset();
    m_pendingProjectId.reset();
    m_projectId.reset();
    m_meetingId.reset();
    m_startProjectId.reset();
    DebugLog::line("[BoardMeetingCubit]", QStringLiteral("reset"));
    // A reset while already idle emits nothing.
    if (!std::holds_alternative<BoardMeetingIdle>(state()))
        emitState(BoardMeetingIdle{});
}

void BoardMeetingCubit::closeHolder() {
    stopPolling();
    close();
}

// For a pending group the default project is not filled in, so this can be none although a start
// would use kDefaultProject. During a start m_projectId is still empty and m_startProjectId
// answers instead.
std::optional<QString> BoardMeetingCubit::stateProjectId() const {
    const BoardMeetingState& shown = state();
    if (std::holds_alternative<BoardMeetingIdle>(shown))
        return std::nullopt;
    if (const auto* pending = std::get_if<BoardMeetingGroupPending>(&shown))
        return m_pendingProjectId ? m_pendingProjectId : pending->group.projectId;
    return m_projectId ? m_projectId : m_startProjectId;
}

bool BoardMeetingCubit::showsMeeting(const BoardMeetingState& state) {
    return !std::holds_alternative<BoardMeetingIdle>(state) &&
           !std::holds_alternative<BoardMeetingGroupPending>(state);
}

bool BoardMeetingCubit::wantsChat(const BoardMeetingState& state) {
    return std::holds_alternative<BoardMeetingStarting>(state) ||
           std::holds_alternative<BoardMeetingGroupPending>(state);
}

const BoardMeeting* BoardMeetingCubit::meetingOf(const BoardMeetingState& state) {
    return std::visit(
        [](const auto& s) -> const BoardMeeting* {
            // Starting has a meeting member too, but startMeeting() leaves it default-built. It
            // must be ruled out before the general test below, which would return that empty
            // meeting.
            if constexpr (std::is_same_v<std::decay_t<decltype(s)>, BoardMeetingStarting>)
                return nullptr;
            else if constexpr (requires { s.meeting; })
                return &s.meeting;
            else
                return nullptr;
        },
        state);
}

} // namespace ks::inline project

#include "moc_board_meeting_cubit.cpp"
