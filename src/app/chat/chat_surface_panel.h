#pragma once

#include "chat/chat_panel_deps.h"
#include "chat/inline_agent_picker.h"

#include <QPointer>
#include <QWidget>

namespace ks::inline ui {
class IconButton;
}
class QLabel;
class QStackedWidget;

namespace ks::inline chat {

class ChatCubit;
class ChatWidget;

// The chat tab of the side panel: the agent header (back, title, switch agent, new chat)
// over the chat window, or the inline agent picker in their place, or the board meeting's
// views while a meeting is pending or under way.
class ChatSurfacePanel : public QWidget {
    Q_OBJECT
public:
    ChatSurfacePanel(const ChatPanelDeps& deps, bool isDark, bool floatingMode, QWidget* parent);
    ~ChatSurfacePanel() override;

    ChatWidget* chatWindow() const { return m_chatWindow; }
    InlineAgentPicker* picker() const { return m_picker; }
    QLabel* headerTitle() const { return m_title; }
    bool pickerShown() const { return m_picker != nullptr; }
    // The board meeting's view shown in place of the chat, if any; while another project than
    // the meeting's is shown it is kept aside and the chat shows.
    QWidget* meetingView() const { return m_meetingView; }
    // How often the header was rebuilt (it follows the agent, never the transcript).
    int headerRebuilds() const { return m_headerRebuilds; }

    // The header name of an agent id: the known agents by name, any other id as words.
    static QString _agentDisplayName(const QString& agentId);

    void _openPicker();
    void _closePicker();
    void _maybeOpenPicker();

Q_SIGNALS:
    // A meeting starts or waits for its topic: the chat tab should be in front.
    void meetingWantsChat();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuildHeader();
    // The view the meeting shows (null: none) and the meeting's project.
    void showMeeting(QWidget* view, std::optional<QString> project);
    // The meeting's view when there is one for the project shown, else the chat (or picker).
    void showMeetingOrChat();
    bool meetingShown() const;
    // The chat, or the picker while it is open: what shows when no meeting does.
    QWidget* chatContent() const;
    void backToDefaultAgent();
    std::optional<QString> activeAgent() const;

    bool m_dark;
    int m_headerRebuilds = 0;
    bool m_floating;
    QPointer<ChatCubit> m_chat;
    QPointer<AgentsCubit> m_agents;
    // Passed on to the catalogue only; it lives as long as the user's session, which outlives
    // the session's screens.
    HomeCubit* m_home = nullptr;
    QPointer<QWidget> m_meetingView;
    // The project of the meeting shown, none while the meeting names none.
    std::optional<QString> m_meetingProject;
    QPointer<ProjectCubit> m_projects;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_normal = nullptr;
    ChatWidget* m_chatWindow = nullptr;
    QLabel* m_title = nullptr;
    IconButton* m_back = nullptr;
    QPointer<InlineAgentPicker> m_picker;
};

} // namespace ks::inline chat
