/*
 * Shows one board meeting as a column: a back button, title, status line, transcript and a second
 * back button at the foot. The constructor builds the widgets once and subscribes to the cubit;
 * after that each stateChanged signal runs refresh, which reads the whole state again and rewrites
 * the labels. The transcript takes no part in refresh: it gets its content through its own source
 * object over the same cubit. The state is a variant, and two free helpers reduce it to a meeting
 * pointer and a line of text.
 */
#include "project/group_chat_widget.h"

#include "project/board_meeting_cubit.h"
#include "project/meeting_transcript_source.h"
#include "theme/app_theme.h"
#include "transcript/chat_lists.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace ks::inline project {

namespace {

// The requires test is settled at compile time for each alternative, so one without a meeting
// member yields null instead of failing to compile. The pointer aims into the state passed in and
// is good only while that state lives unchanged.
const BoardMeeting* meetingOf(const BoardMeetingState& state) {
    return std::visit(
        [](const auto& s) -> const BoardMeeting* {
            if constexpr (requires { s.meeting; })
                return &s.meeting;
            else
                return nullptr;
        },
        state);
}

// An error supplies its own message; an alternative not tested here ends as an empty line.
QString statusText(const BoardMeetingState& state) {
    if (const auto* error = std::get_if<BoardMeetingError>(&state))
        return error->message;
    if (std::holds_alternative<BoardMeetingStarting>(state))
        return QStringLiteral("Starting the meeting…");
    if (std::holds_alternative<BoardMeetingRunning>(state))
        return QStringLiteral("The group is discussing…");
    if (std::holds_alternative<BoardMeetingPaused>(state))
        return QStringLiteral("Paused");
    if (std::holds_alternative<BoardMeetingStopped>(state))
        return QStringLiteral("Stopped");
    if (std::holds_alternative<BoardMeetingComplete>(state))
        return QStringLiteral("Complete");
    return QString();
}

} // namespace

GroupChatWidget::GroupChatWidget(BoardMeetingCubit* meetings, std::function<void()> onBack, bool isDark,
                                 QWidget* parent)
    : QWidget(parent), m_meetings(meetings), m_onBack(std::move(onBack)), m_dark(isDark) {
    setObjectName(QStringLiteral("groupChatWidget"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 12);
    column->setSpacing(10);
    // Shared by both back buttons. It looks at m_onBack when clicked, so an empty callback makes
    // the click do nothing.
    auto runBack = [this] {
        if (m_onBack)
            m_onBack();
    };

    auto* header = new QHBoxLayout;
    auto* backTop = new QPushButton(QStringLiteral("Back to chat"), this);
    backTop->setObjectName(QStringLiteral("groupChatBackTop"));
    backTop->setProperty("ksVariant", QStringLiteral("text"));
    connect(backTop, &QPushButton::clicked, this, runBack);
    header->addWidget(backTop);
    header->addStretch(1);
    column->addLayout(header);

    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("groupChatTitle"));
    // Group names and topics are free text; as plain text, any markup in them is shown literally
    // instead of being rendered by the label.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    m_title->setStyleSheet(QStringLiteral("font-weight: 600;"));
    column->addWidget(m_title);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("groupChatStatus"));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    column->addWidget(m_status);
    m_transcript = new ChatLists(new MeetingTranscriptSource(m_meetings, this), false, this);
    m_transcript->setObjectName(QStringLiteral("groupChatTranscript"));
    column->addWidget(m_transcript, 1);

    m_backBottom = new QPushButton(QStringLiteral("Back to Chat"), this);
    m_backBottom->setObjectName(QStringLiteral("groupChatBackBottom"));
    connect(m_backBottom, &QPushButton::clicked, this, runBack);
    column->addWidget(m_backBottom, 0, Qt::AlignHCenter);

    if (m_meetings)
        connect(m_meetings, &CubitBase::stateChanged, this, &GroupChatWidget::refresh);
    // The signal reports later changes, so the state that already holds has to be drawn once by
    // hand.
    refresh();
}

void GroupChatWidget::refresh() {
    if (!m_meetings)
        return;
    const BoardMeetingState& state = m_meetings->state();
    const BoardMeeting* meeting = meetingOf(state);
    QString title = QStringLiteral("Board meeting");
    // A missing and an empty name are treated alike. Group "Design" with topic "Budget" gives
    // "Design — Budget"; with no group name it gives "Board meeting — Budget".
    if (meeting && meeting->groupName && !meeting->groupName->isEmpty())
        title = *meeting->groupName;
    if (meeting && meeting->topic && !meeting->topic->isEmpty())
        title += QStringLiteral(" — ") + *meeting->topic;
    m_title->setText(title);
    m_status->setText(statusText(state));
    const bool failed = std::holds_alternative<BoardMeetingError>(state);
    m_status->setStyleSheet(
        QStringLiteral("color: %1;")
            .arg(AppTheme::css(failed ? AppTheme::errorColor(m_dark) : AppTheme::muted(m_dark))));
    // Once the meeting is over the way back also stands where the reading ends.
    const bool over = failed || std::holds_alternative<BoardMeetingStopped>(state) ||
                      std::holds_alternative<BoardMeetingComplete>(state);
    m_backBottom->setVisible(over);
}

} // namespace ks::inline project
