#pragma once

#include "groups_state/board_meeting.h"

#include <QColor>
#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QToolButton;

namespace ks::inline transcript {
class ChatLists;
}

namespace ks::inline groups {

class MeetingDetailSource;

// One meeting in full: its transcript by round, what it created, a step-by-step replay, and
// its minutes copied as markdown. A live meeting is handed in again as it grows. The list is
// the transcript every conversation shares: only the rows near the screen are built, and a
// meeting handed in again touches only the rows that changed.
class MeetingDetailView : public QWidget {
    Q_OBJECT
public:
    MeetingDetailView(const BoardMeeting& meeting, bool isDark, std::function<void()> onBack, bool live,
                      QWidget* parent = nullptr);

    void setMeeting(const BoardMeeting& meeting, bool live);
    const BoardMeeting& meeting() const { return m_meeting; }

    struct Persona {
        char16_t icon;
        QColor colour;
    };
    // The look of a speaker, by what its role contains.
    static Persona personaOf(const QString& role);
    // The labels of the dividers the list shows, in order.
    QStringList dividerLabels() const;
    int bubbleCount() const;
    ChatLists* list() const { return m_list; }
    QLabel* infoLine() const { return m_info; }
    QLabel* stepLabel() const { return m_stepLabel; }
    QPushButton* prevButton() const { return m_prev; }
    QPushButton* nextButton() const { return m_next; }
    QToolButton* replayToggle() const { return m_replayToggle; }
    bool isReplaying() const { return m_replaying; }
    void toggleReplay();
    // Puts the minutes on the clipboard.
    void exportMinutes();

private:
    void rebuild();

    BoardMeeting m_meeting;
    bool m_dark;
    bool m_live;
    std::function<void()> m_onBack;
    bool m_replaying = false;
    int m_step = 0;
    qsizetype m_longest = 0;
    QLabel* m_title = nullptr;
    QLabel* m_livePill = nullptr;
    QLabel* m_info = nullptr;
    QLabel* m_empty = nullptr;
    MeetingDetailSource* m_source = nullptr;
    ChatLists* m_list = nullptr;
    QWidget* m_footer = nullptr;
    QLabel* m_stepLabel = nullptr;
    QPushButton* m_prev = nullptr;
    QPushButton* m_next = nullptr;
    QToolButton* m_replayToggle = nullptr;
};

} // namespace ks::inline groups
