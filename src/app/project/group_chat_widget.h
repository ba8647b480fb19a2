#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;

namespace ks::inline transcript {
class ChatLists;
}

namespace ks::inline project {

class BoardMeetingCubit;

// The board meeting under way (or ended) in place of the chat: its group, topic and state,
// what was said so far (through the transcript every conversation shares), with the way back
// to the chat at the top and, once the meeting is over, at the bottom.
class GroupChatWidget : public QWidget {
    Q_OBJECT
public:
    GroupChatWidget(BoardMeetingCubit* meetings, std::function<void()> onBack, bool isDark,
                    QWidget* parent = nullptr);

    QLabel* statusLabel() const { return m_status; }
    ChatLists* transcript() const { return m_transcript; }

private:
    void refresh();

    QPointer<BoardMeetingCubit> m_meetings;
    std::function<void()> m_onBack;
    bool m_dark;
    QLabel* m_title = nullptr;
    QLabel* m_status = nullptr;
    ChatLists* m_transcript = nullptr;
    QPushButton* m_backBottom = nullptr;
};

} // namespace ks::inline project
