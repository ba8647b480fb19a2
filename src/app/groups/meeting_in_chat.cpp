/*
 * Keeps the chat tab on the widget that fits the current state of a meetings cubit. One object,
 * owned by the parent widget, listens for state changes: each change keeps the meeting view or
 * makes a new one, hands the result to `show` with the project id, and may then ask for the tab to
 * come forward. Views are held here only through a guarded pointer, since the receiver of `show`
 * deletes the ones that are replaced.
 */
#include "groups/meeting_in_chat.h"

#include "agents_state/agents_cubit.h"
#include "groups/group_chat_widget.h"
#include "groups/group_pending_view.h"
#include "groups_state/board_meeting_cubit.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace ks::inline project {

namespace {

class MeetingInChat : public QObject {
public:
    MeetingInChat(BoardMeetingCubit& meetings, AgentsCubit* agents, bool dark,
                  std::function<void(QWidget*, std::optional<QString>)> show,
                  std::function<void()> bringForward, QWidget* parent)
        : QObject(parent), m_meetings(&meetings), m_agents(agents), m_dark(dark), m_show(std::move(show)),
          m_bringForward(std::move(bringForward)), m_parent(parent) {
        // The view is handed over before the tab comes forward, so the tab never opens on the view
        // of the previous state.
        connect(&meetings, &CubitBase::stateChanged, this, [this] {
            follow();
            if (BoardMeetingCubit::wantsChat(m_meetings->state()))
                m_bringForward();
        });
        // The state already held is shown at once, but without `m_bringForward`: only a later
        // change raises the tab.
        follow();
    }

private:
    void follow() {
        const BoardMeetingState state =
            m_meetings ? m_meetings->state() : BoardMeetingState(BoardMeetingIdle{});
        // `m_view` turns null when its widget is deleted elsewhere, and a fresh view is then made.
        if (m_view && m_viewFollows && BoardMeetingCubit::showsMeeting(state)) {
            m_show(m_view, m_meetings->stateProjectId());
            return;
        }
        // The views keep this callback, so it guards the cubit itself and does nothing once that
        // is gone.
        QPointer<BoardMeetingCubit> meetings = m_meetings;
        auto backToChat = [meetings] {
            if (meetings)
                meetings->reset();
        };
        m_viewFollows = false;
        QWidget* view = nullptr;
        if (const auto* pending = std::get_if<BoardMeetingGroupPending>(&state)) {
            view = new GroupPendingView(NotNull(m_meetings.data()), pending->group, backToChat, m_dark,
                                        m_agents.data(), m_parent);
        } else if (BoardMeetingCubit::showsMeeting(state)) {
            view = new GroupChatWidget(NotNull(m_meetings.data()), backToChat, m_dark, m_parent);
            m_viewFollows = true;
        }
        m_view = view;
        m_show(view, m_meetings ? m_meetings->stateProjectId() : std::nullopt);
    }

    QPointer<BoardMeetingCubit> m_meetings;
    QPointer<AgentsCubit> m_agents;
    bool m_dark;
    std::function<void(QWidget*, std::optional<QString>)> m_show;
    std::function<void()> m_bringForward;
    QWidget* m_parent;
    QPointer<QWidget> m_view;
    bool m_viewFollows = false;
};

} // namespace

void followMeetingInChat(NotNull<BoardMeetingCubit> meetings, MaybeNull<AgentsCubit> agents, bool dark,
                         std::function<void(QWidget* view, std::optional<QString> project)> show,
                         std::function<void()> bringForward, QWidget* parent) {
    // Not a leak: the object is a child of `parent` and is deleted with it.
    new MeetingInChat(*meetings, agents, dark, std::move(show), std::move(bringForward), parent);
}

} // namespace ks::inline project
