#pragma once

#include "shared/not_null.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace ks::inline transcript {
class ChatLists;
}

namespace ks::inline project {

class BoardMeetingCubit;
class MeetingTranscriptSource;

// The board meeting under way (or ended) in place of the chat: its title and status badge,
// the controls that fit its state, then one list (the transcript every conversation shares)
// of what was said round by round, the synthesis as section cards, the items it created and
// how the meeting ended; the way back to the chat at the top and, once it is over, at the
// bottom.
class GroupChatWidget : public QWidget {
    Q_OBJECT
public:
    GroupChatWidget(NotNull<BoardMeetingCubit> meetings, std::function<void()> onBack, bool isDark,
                    QWidget* parent = nullptr);

    QLabel* statusLabel() const { return m_status; }
    QLabel* badge() const { return m_badge; }
    ChatLists* transcript() const { return m_transcript; }
    // The labels of the control buttons now shown, in order.
    QStringList controlLabels() const;
    QPushButton* control(const QString& label) const;
    // The text of the closing element, empty when there is none.
    QString closingText() const;

private:
    void refresh();
    void rebuildControls(int situation);
    void clearCommandError();

    QPointer<BoardMeetingCubit> m_meetings;
    std::function<void()> m_onBack;
    bool m_dark;
    QLabel* m_title = nullptr;
    QLabel* m_badge = nullptr;
    QWidget* m_controlBar = nullptr;
    QHBoxLayout* m_controls = nullptr;
    int m_situation = -1;
    QLabel* m_status = nullptr;
    ChatLists* m_transcript = nullptr;
    MeetingTranscriptSource* m_source = nullptr;
    QString m_commandError;
    QPushButton* m_backBottom = nullptr;
    // What the list was last brought to the end for.
    QString m_followedMeeting;
    int m_followedCount = 0;
    int m_followedKind = -1;
};

} // namespace ks::inline project
