/*
 * Draws one board meeting from the state its cubit holds: title, badge, control buttons, a status
 * line and the transcript list. A state change or a refused command runs refresh(), which reads
 * the whole state again and sets each part from it, so the parts cannot drift from one another.
 * Clicks go the other way: a control calls a coroutine of the cubit, and the outcome comes back
 * through the cubit's signals. Between refreshes the widget remembers the last command error, the
 * situation its buttons were built for, and what the list was last scrolled to the end for.
 */
#include "groups/group_chat_widget.h"

#include "groups/meeting_palette.h"
#include "groups/meeting_transcript_source.h"
#include "groups_state/board_meeting_cubit.h"
#include "shared/icon_glyphs.h"
#include "theme/app_theme.h"
#include "transcript/chat_lists.h"
#include "ui/elided_label.h"
#include "ui/icon_button.h"
#include "ui/text_label.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace ks::inline project {

namespace {

constexpr char16_t kBack = IconGlyph::arrowBack;
constexpr char16_t kGroups = IconGlyph::group;

// Which set of buttons the control bar holds. The member that remembers it starts at -1, outside
// this enum, so the first rebuildControls() call always goes through, even for NoControls.
enum Situation { NoControls, RunningControls, PausedControls, EndedControls };

// An empty text means that there is no badge; the colour is then invalid and refresh() does not
// use it.
struct Badge {
    QString text;
    QColor colour;
};

Badge badgeOf(const BoardMeetingState& state) {
    if (std::holds_alternative<BoardMeetingRunning>(state))
        return {QStringLiteral("● Running"), meetingPalette::orange()};
    if (std::holds_alternative<BoardMeetingPaused>(state))
        return {QStringLiteral("⏸ Paused"), meetingPalette::blue()};
    if (std::holds_alternative<BoardMeetingStopped>(state))
        return {QStringLiteral("⏹ Stopped"), meetingPalette::red()};
    if (const auto* done = std::get_if<BoardMeetingComplete>(&state)) {
        // A failed meeting comes in the Complete state as well, so the state alone does not tell
        // success from failure: the meeting has to be asked.
        if (done->meeting.isFailed())
            return {QStringLiteral("⚠ Failed"), meetingPalette::red()};
        return {QStringLiteral("✅ Complete"), meetingPalette::green()};
    }
    // The other states, Starting and Error among them, have no badge.
    return {};
}

} // namespace

GroupChatWidget::GroupChatWidget(NotNull<BoardMeetingCubit> meetings, std::function<void()> onBack,
                                 bool isDark, QWidget* parent)
    : QWidget(parent), m_meetings(meetings), m_onBack(std::move(onBack)), m_dark(isDark) {
    setObjectName(QStringLiteral("groupChatWidget"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 12);
    column->setSpacing(8);
    // Shared by the back buttons at the top and the bottom. The callback may be empty, and calling
    // an empty std::function throws, hence the check.
    auto runBack = [this] {
        if (m_onBack)
            m_onBack();
    };

    auto* header = new QHBoxLayout;
    auto* backTop = new IconButton(kBack, QStringLiteral("Back to chat"), this);
    backTop->setObjectName(QStringLiteral("groupChatBackTop"));
    backTop->setColors(AppTheme::iconMuted(isDark), QColor(), 18);
    connect(backTop, &QToolButton::clicked, this, runBack);
    header->addWidget(backTop);
    auto* icon = new TextLabel(QString(QChar(kGroups)), this);
    icon->setStyleSheet(QStringLiteral("font-family: \"%1\"; font-size: 18px; color: %2;")
                            .arg(AppTheme::iconFontFamily(), AppTheme::css(AppTheme::primary(isDark))));
    header->addWidget(icon);
    // One line, cut with an ellipsis: a long topic leaves the badge its room.
    m_title = new ElidedLabel(QString(), this);
    m_title->setObjectName(QStringLiteral("groupChatTitle"));
    m_title->setStyleSheet(QStringLiteral("font-weight: 600;"));
    // Ignored drops the title's own width from the layout's sums, so a long topic cannot widen the
    // panel; the stretch of 1 below gives it the room the badge and icons leave.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    header->addWidget(m_title, 1);
    m_badge = new TextLabel(this);
    m_badge->setObjectName(QStringLiteral("groupChatBadge"));
    header->addWidget(m_badge);
    column->addLayout(header);

    // The buttons sit in a widget of their own so that the whole bar can be hidden at once and
    // takes no height when a state has no controls.
    m_controlBar = new QWidget(this);
    m_controls = new QHBoxLayout(m_controlBar);
    m_controls->setContentsMargins(0, 0, 0, 0);
    m_controls->setSpacing(6);
    column->addWidget(m_controlBar);

    m_status = new TextLabel(this);
    m_status->setObjectName(QStringLiteral("groupChatStatus"));
    // This label also shows the messages of failed commands. As plain text, angle brackets in a
    // message appear as they are instead of being read as markup.
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    m_status->setAlignment(Qt::AlignCenter);
    m_status->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::muted(isDark))));
    column->addWidget(m_status);
    // One list holds the rounds, the proposals and the closing line: the meeting reads from
    // top to bottom in one scroll, whatever its length.
    m_source = new MeetingTranscriptSource(meetings, isDark, this);
    m_transcript = new ChatLists(m_source, false, this);
    m_transcript->setObjectName(QStringLiteral("groupChatTranscript"));
    m_transcript->setFollowsOnlyAtBottom(true);
    // A reader goes back over the meeting page after page: a page scrolled by shows the next one.
    m_transcript->setReusesFarRowsAtOnce(true);
    column->addWidget(m_transcript, 1);

    m_backBottom = new QPushButton(QStringLiteral("Back to Chat"), this);
    m_backBottom->setObjectName(QStringLiteral("groupChatBackBottom"));
    m_backBottom->setProperty("ksVariant", QStringLiteral("outlined"));
    connect(m_backBottom, &QPushButton::clicked, this, runBack);
    column->addWidget(m_backBottom);

    connect(m_meetings, &CubitBase::stateChanged, this, &GroupChatWidget::refresh);
    // A refused command is said until the user acts again or a command goes through: the
    // polls in between leave it.
    connect(m_meetings, &BoardMeetingCubit::commandFailed, this, [this](const QString& message) {
        m_commandError = message;
        refresh();
    });
    connect(m_meetings, &BoardMeetingCubit::commandSucceeded, this, [this] { clearCommandError(); });
    // The signals tell of later changes only, so the present state is drawn once here. It has to
    // come last: refresh() uses the widgets, layouts and transcript source made above.
    refresh();
}

// Reads the labels off the layout, not off the child widgets: buttons waiting for deletion have
// already left the layout. The closing stretch has no widget, so the cast gives null and it is
// skipped.
QStringList GroupChatWidget::controlLabels() const {
    QStringList out;
    for (int i = 0; i < m_controls->count(); ++i) {
        if (auto* b = qobject_cast<QPushButton*>(m_controls->itemAt(i)->widget()))
            out << b->text();
    }
    return out;
}

// Finds a button by its exact label, or gives null when the present situation has none such. The
// pointer holds only until the situation changes and the buttons are replaced.
QPushButton* GroupChatWidget::control(const QString& label) const {
    for (int i = 0; i < m_controls->count(); ++i) {
        if (auto* b = qobject_cast<QPushButton*>(m_controls->itemAt(i)->widget()); b && b->text() == label)
            return b;
    }
    return nullptr;
}

// isVisibleTo() asks whether the list would show if this widget did, so the answer is the same
// while the whole panel is off screen. A hidden list has no closing text to report.
QString GroupChatWidget::closingText() const {
    return m_transcript->isVisibleTo(this) ? m_source->closingText() : QString();
}

void GroupChatWidget::clearCommandError() {
    if (m_commandError.isEmpty())
        return;
    m_commandError.clear();
    refresh();
}

// Does nothing while the situation stays the same, so the refreshes that come with each state
// change do not swap a button under the user's pointer.
void GroupChatWidget::rebuildControls(int situation) {
    if (situation == m_situation)
        return;
    m_situation = situation;
    // A control's own click may be what changed the situation: its button goes afterwards.
    while (QLayoutItem* item = m_controls->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Until deleteLater() takes effect the button is still a child of the bar, though no
            // layout places it; hidden, it cannot be painted over the new ones.
            w->hide();
            w->deleteLater();
        }
        // takeAt() hands the item over to the caller, and deleting the item does not delete its
        // widget, so each needs its own disposal.
        delete item;
    }
    QPointer<BoardMeetingCubit> meetings = m_meetings;
    // Makes one button for one cubit action. The click does not wait for the coroutine; its result
    // is heard through the signals connected in the constructor.
    auto add = [&](const QString& label, const QColor& colour,
                   QCoro::Task<void> (BoardMeetingCubit::*action)()) {
        auto* b = new QPushButton(label, m_controlBar);
        b->setObjectName(QStringLiteral("meetingControl"));
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(
            QStringLiteral("QPushButton { border-radius: 8px; padding: 4px 10px; background: %1; "
                           "color: %2; border: 1px solid %3; }")
                .arg(AppTheme::css(colour, 0.12),
                     AppTheme::css(AppTheme::chipInk(colour, 0.12, AppTheme::hardestSurface(m_dark))),
                     AppTheme::css(colour, 0.35)));
        connect(b, &QPushButton::clicked, this, [this, meetings, action] {
            // Clears the old refusal before the new command runs. This may call refresh(), which
            // may in turn replace the very button being clicked, one more reason for the deferred
            // deletion above.
            clearCommandError();
            if (meetings)
                ((*meetings).*action)();
        });
        m_controls->addWidget(b);
    };
    const BoardMeeting* meeting = m_meetings ? BoardMeetingCubit::meetingOf(m_meetings->state()) : nullptr;
    switch (situation) {
    case RunningControls:
        add(QStringLiteral("Pause"), meetingPalette::blue(), &BoardMeetingCubit::pauseMeeting);
        add(QStringLiteral("Stop"), meetingPalette::red(), &BoardMeetingCubit::stopMeeting);
        add(QStringLiteral("Finalize Now"), meetingPalette::purple(), &BoardMeetingCubit::finalizeNow);
        break;
    case PausedControls:
        add(QStringLiteral("Resume"), meetingPalette::green(), &BoardMeetingCubit::resumeMeeting);
        add(QStringLiteral("Stop"), meetingPalette::red(), &BoardMeetingCubit::stopMeeting);
        break;
    case EndedControls:
        // Both labels run the same resumeMeeting(); only the wording depends on whether the
        // meeting failed.
        add(meeting && meeting->isFailed() ? QStringLiteral("Retry") : QStringLiteral("Re-run synthesis"),
            meetingPalette::green(), &BoardMeetingCubit::resumeMeeting);
        break;
    default:
        break;
    }
    // Keeps the buttons to the left. The loop above takes the stretch out with the buttons, so it
    // is added anew each time.
    m_controls->addStretch(1);
    m_controlBar->setVisible(situation != NoControls);
}

void GroupChatWidget::refresh() {
    if (!m_meetings)
        return;
    const BoardMeetingState& state = m_meetings->state();
    const BoardMeeting* meeting = BoardMeetingCubit::meetingOf(state);
    const bool running = std::holds_alternative<BoardMeetingRunning>(state);
    const bool paused = std::holds_alternative<BoardMeetingPaused>(state);
    // Failure is read off the meeting, and complete leaves it out, so a failed meeting counts as
    // ended but not as complete.
    const bool failed = meeting && meeting->isFailed();
    const bool stopped = std::holds_alternative<BoardMeetingStopped>(state);
    const bool complete = std::holds_alternative<BoardMeetingComplete>(state) && !failed;
    const bool ended = failed || complete || stopped;
    const bool error = std::holds_alternative<BoardMeetingError>(state);

    // The topic comes first, then the group's name, then this fixed text; an empty string counts
    // as missing. With an empty topic and a group named "Design" the title is "Design".
    QString title = QStringLiteral("Board Discussion");
    if (meeting && meeting->topic && !meeting->topic->isEmpty())
        title = *meeting->topic;
    else if (meeting && meeting->groupName && !meeting->groupName->isEmpty())
        title = *meeting->groupName;
    // The cast relies on the constructor having made m_title an ElidedLabel; the member must not
    // be given another kind of label.
    static_cast<ElidedLabel*>(m_title)->setFullText(title);
    m_title->setToolTip(title);

    const Badge badge = badgeOf(state);
    m_badge->setText(badge.text);
    m_badge->setVisible(!badge.text.isEmpty());
    if (!badge.text.isEmpty())
        m_badge->setStyleSheet(
            QStringLiteral("border-radius: 8px; padding: 2px 8px; background: %1; color: %2;")
                .arg(AppTheme::css(badge.colour, 0.15),
                     AppTheme::css(AppTheme::chipInk(badge.colour, 0.15, AppTheme::hardestSurface(m_dark)))));

    // Running is decided by the state and goes first; the other two ask the meeting itself, so it
    // can be resumed in whatever state it arrives, as long as one is there.
    int situation = NoControls;
    if (running)
        situation = RunningControls;
    else if (meeting && meeting->isPaused())
        situation = PausedControls;
    else if (meeting && meeting->isResumable())
        situation = EndedControls;
    rebuildControls(situation);

    // The body: a line of its own until there is something to read.
    QString status;
    if (std::holds_alternative<BoardMeetingStarting>(state))
        status = QStringLiteral("Starting board discussion…");
    else if (error)
        status = QStringLiteral("No meeting data");
    else if ((running || paused) && meeting && meeting->transcript.isEmpty())
        status = QStringLiteral("Discussion in progress — waiting for first response…");
    const bool failedCommand = !m_commandError.isEmpty();
    // One label serves for errors and for ordinary status, so its colour is set on each refresh;
    // otherwise the error colour would outlast the error.
    m_status->setStyleSheet(
        QStringLiteral("color: %1;")
            .arg(AppTheme::css(failedCommand ? AppTheme::errorText(m_dark) : AppTheme::muted(m_dark))));
    // The error goes above the ordinary line and does not replace it: a refusal while the first
    // response is awaited gives two lines.
    if (failedCommand)
        status = status.isEmpty() ? m_commandError : m_commandError + u'\n' + status;
    m_status->setText(status);
    m_status->setVisible(!status.isEmpty());
    const bool starting = std::holds_alternative<BoardMeetingStarting>(state);
    // The list is hidden while a running or paused meeting has no entry yet, since the status line
    // speaks for it then. A stopped meeting with no entries still shows the list if it has
    // artifacts or a closing text.
    const bool showsList =
        meeting && !starting && !((running || paused) && meeting->transcript.isEmpty()) &&
        !(meeting->transcript.isEmpty() && meeting->artifacts.isEmpty() && m_source->closingText().isEmpty());
    m_transcript->setVisible(showsList);
    // Alone in the body the status line stands in its middle; beside the list it is one line.
    if (auto* column = qobject_cast<QBoxLayout*>(layout()))
        column->setStretchFactor(m_status, showsList ? 0 : 1);

    m_backBottom->setVisible(ended || error);
    // Another meeting opens at its last entry. After that a new entry, or the meeting's end,
    // brings the reading to the last one only while the reader is there: one who scrolled up
    // to read stays where they are, as in the chat.
    const QString meetingId = meeting ? meeting->meetingId : QString();
    const int count = meeting ? int(meeting->transcript.size()) : 0;
    const int kind = int(state.index());
    if (showsList) {
        const bool another = meetingId != m_followedMeeting;
        const bool longer = count > m_followedCount;
        const bool settled = (ended || paused) && kind != m_followedKind;
        // Going from 3 entries to 4, or from Running to Stopped with 4, scrolls to the end if the
        // reader is there. The same state again with 4 entries does not, as the count and kind are
        // already recorded.
        if (another || ((longer || settled) && (running || ended || paused) && m_transcript->follows()))
            m_transcript->scrollToBottom();
        m_followedMeeting = meetingId;
        m_followedCount = count;
    }
    // Recorded even while the list is hidden, unlike the meeting and the count. Those stay as they
    // were until the list shows, so a new meeting's first appearance still counts as another one.
    m_followedKind = kind;
}

} // namespace ks::inline project

#include "moc_group_chat_widget.cpp"
