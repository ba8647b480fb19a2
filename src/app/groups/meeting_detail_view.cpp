/*
 * Shows one meeting with a header, an info line, its transcript and a replay footer. The
 * constructor builds the widgets once; after that, each change of state (a new copy of the
 * meeting, a replay toggle, a step) sets members and calls rebuild(), which derives the texts,
 * visibility and listed rows from them. rebuild() passes the visible part of the transcript to
 * m_source, which feeds m_list. The step stays between 0 and the transcript's length, and
 * scrolling is put off to the event loop so that it follows the listing of the rows.
 */
#include "groups/meeting_detail_view.h"

#include "groups/meeting_detail_source.h"
#include "groups/meeting_palette.h"
#include "groups_state/meeting_minutes.h"
#include "shared/icon_glyphs.h"
#include "theme/app_theme.h"
#include "theme/fixed_colours.h"
#include "transcript/chat_lists.h"
#include "ui/icon_button.h"
#include "ui/snack.h"
#include "ui/text_label.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace ks::inline groups {

namespace {

constexpr char16_t kMeetingDetailBack = IconGlyph::arrowBack;
constexpr char16_t kForum = IconGlyph::forum;
constexpr char16_t kReplay = IconGlyph::replay;
constexpr char16_t kCopy = IconGlyph::contentCopy;

} // namespace

// Matches parts of the lower-cased role, and the first match wins, so the order of the tests
// matters: "QA Manager" contains both "manager" and "qa" and gets the assignment glyph in green. A
// role that matches nothing, the empty one included, gets the robot glyph in blue grey.
MeetingDetailView::Persona MeetingDetailView::personaOf(const QString& role) {
    const QString r = role.toLower();
    if (r.contains(QLatin1String("ceo")))
        return {IconGlyph::businessCenter, swatch(Swatch::indigo400)};
    if (r.contains(QLatin1String("cto")))
        return {IconGlyph::memory, swatch(Swatch::blue700)};
    if (r.contains(QLatin1String("pm")) || r.contains(QLatin1String("manager")))
        return {IconGlyph::assignment, swatch(Swatch::green700)};
    if (r.contains(QLatin1String("qa")) || r.contains(QLatin1String("quality")))
        return {IconGlyph::bugReport, swatch(Swatch::orange700)};
    if (r.contains(QLatin1String("synth")))
        return {IconGlyph::autoAwesome, project::meetingPalette::deepPurple()};
    return {IconGlyph::smartToy, swatch(Swatch::blueGrey500)};
}

// m_longest starts at the length handed in, so the messages already there do not count as growth
// in the first setMeeting().
MeetingDetailView::MeetingDetailView(const BoardMeeting& meeting, bool isDark, std::function<void()> onBack,
                                     bool live, QWidget* parent)
    : QWidget(parent), m_meeting(meeting), m_dark(isDark), m_live(live), m_onBack(std::move(onBack)),
      m_longest(meeting.transcript.size()) {
    setObjectName(QStringLiteral("meetingDetailView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 8);
    auto* header = new QHBoxLayout;
    auto* back = new IconButton(kMeetingDetailBack, QStringLiteral("Back to meetings"), this);
    back->setObjectName(QStringLiteral("meetingDetailBack"));
    connect(back, &QToolButton::clicked, this, [this] {
        if (m_onBack)
            m_onBack();
    });
    header->addWidget(back);
    auto* icon = new TextLabel(QString(QChar(kForum)), this);
    icon->setStyleSheet(QStringLiteral("font-family: \"%1\"; font-size: 18px; color: %2;")
                            .arg(AppTheme::iconFontFamily(), AppTheme::css(AppTheme::primary(isDark))));
    header->addWidget(icon);
    m_livePill = new TextLabel(QStringLiteral("● Live"), this);
    m_livePill->setObjectName(QStringLiteral("meetingDetailLive"));
    const QColor green = project::meetingPalette::green();
    // The ink is worked out for the same 0.15 tint that fills the pill; change both numbers
    // together.
    m_livePill->setStyleSheet(
        QStringLiteral("border-radius: 8px; padding: 1px 8px; background: %1; color: %2;")
            .arg(AppTheme::css(green, 0.15),
                 AppTheme::css(AppTheme::chipInk(green, 0.15, AppTheme::hardestSurface(isDark)))));
    header->addWidget(m_livePill);
    m_title = new TextLabel(this);
    m_title->setObjectName(QStringLiteral("meetingDetailTitle"));
    // The topic is free text: plain format keeps markup in it from being interpreted in the label.
    m_title->setTextFormat(Qt::PlainText);
    // With an ignored width hint a long topic cannot widen the view; it takes what the buttons
    // leave, and the tooltip set in rebuild() carries the full text.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_title->setStyleSheet(QStringLiteral("font-weight: 600; font-size: 15px;"));
    header->addWidget(m_title, 1);
    m_replayToggle = new IconButton(kReplay, QStringLiteral("Replay step-by-step"), this);
    m_replayToggle->setObjectName(QStringLiteral("meetingDetailReplay"));
    connect(m_replayToggle, &QToolButton::clicked, this, &MeetingDetailView::toggleReplay);
    header->addWidget(m_replayToggle);
    auto* copy = new IconButton(kCopy, QStringLiteral("Copy minutes to clipboard"), this);
    copy->setObjectName(QStringLiteral("meetingDetailCopy"));
    connect(copy, &QToolButton::clicked, this, &MeetingDetailView::exportMinutes);
    header->addWidget(copy);
    column->addLayout(header);

    m_info = new TextLabel(this);
    m_info->setObjectName(QStringLiteral("meetingDetailInfo"));
    m_info->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::muted(isDark))));
    column->addWidget(m_info);
    // Shares the stretch with the list below; rebuild() shows one of the two at a time.
    m_empty = new TextLabel(QStringLiteral("No transcript available yet"), this);
    m_empty->setAlignment(Qt::AlignCenter);
    column->addWidget(m_empty, 1);
    // Must exist before the list, which takes it as its source, and before the first rebuild(),
    // which fills it.
    m_source = new MeetingDetailSource(isDark, this);
    m_list = new ChatLists(m_source, false, this);
    m_list->setObjectName(QStringLiteral("meetingDetailList"));
    // Only a live meeting that grows brings the reader to its end (below); a replay step does not.
    m_list->setFollowsOnlyAtBottom(true);
    // A meeting is read page after page: a page scrolled by shows the next one.
    m_list->setReusesFarRowsAtOnce(true);
    column->addWidget(m_list, 1);

    m_footer = new QWidget(this);
    auto* footer = new QHBoxLayout(m_footer);
    footer->setContentsMargins(0, 0, 0, 0);
    m_stepLabel = new TextLabel(m_footer);
    m_stepLabel->setObjectName(QStringLiteral("meetingDetailStep"));
    footer->addWidget(m_stepLabel, 1);
    m_prev = new QPushButton(QStringLiteral("Prev"), m_footer);
    m_next = new QPushButton(QStringLiteral("Next"), m_footer);
    connect(m_prev, &QPushButton::clicked, this, [this] {
        m_step = std::max(0, m_step - 1);
        rebuild();
    });
    connect(m_next, &QPushButton::clicked, this, [this] {
        // The length is read at the click, not captured, because setMeeting() may have changed the
        // transcript since.
        m_step = std::min(int(m_meeting.transcript.size()), m_step + 1);
        rebuild();
    });
    footer->addWidget(m_prev);
    footer->addWidget(m_next);
    column->addWidget(m_footer);
    rebuild();
    // The list opens at its start: its transcript would bring the reader to the end once the
    // rows are first listed, which this undoes right after.
    m_list->flush();
    QPointer<ChatLists> list = m_list;
    QTimer::singleShot(0, m_list, [list] {
        if (list)
            list->scrollToTop();
    });
}

// Replaces the whole meeting and keeps the replay mode and, where it still fits, the step.
void MeetingDetailView::setMeeting(const BoardMeeting& meeting, bool live) {
    m_meeting = meeting;
    m_live = live;
    // A shorter transcript pulls the step back: step 5 with 3 messages left becomes 3, which keeps
    // the label and buttons in rebuild() in range.
    m_step = std::min(m_step, int(meeting.transcript.size()));
    // Growth is measured against the longest transcript seen, not the previous one. After 5
    // messages, a copy with 3 and then one with 5 again do not scroll; one with 6 does.
    const bool grew = live && meeting.transcript.size() > m_longest;
    if (grew)
        m_longest = meeting.transcript.size();
    rebuild();
    if (grew) {
        QPointer<ChatLists> list = m_list;
        // Deferred so that the scroll range is read after rebuild() has returned. The guarded
        // pointer covers a list destroyed in the meantime.
        QTimer::singleShot(0, this, [list] {
            if (!list || !list->isVisible())
                return;
            // No start value is set, so the animation runs from wherever the reader is.
            auto* anim = new QPropertyAnimation(list->verticalScrollBar(), "value", list);
            anim->setDuration(300);
            anim->setEasingCurve(QEasingCurve::OutCubic);
            anim->setEndValue(list->verticalScrollBar()->maximum());
            // Rows laid out on the way may have moved the end: it is held from there on.
            QObject::connect(anim, &QAbstractAnimation::finished, list, [list] {
                if (list)
                    list->scrollToBottom();
            });
            anim->start(QAbstractAnimation::DeleteWhenStopped);
        });
    }
}

// Both entering and leaving reset the step. A replay therefore opens at step 0 with no rows
// listed, and Next brings the first message; outside a replay the step is not used to choose rows.
void MeetingDetailView::toggleReplay() {
    m_replaying = !m_replaying;
    m_step = 0;
    m_replayToggle->setToolTip(m_replaying ? QStringLiteral("Exit replay")
                                           : QStringLiteral("Replay step-by-step"));
    m_replayToggle->setStyleSheet(m_replaying
                                      ? QStringLiteral("QToolButton { border-radius: 6px; background: %1; }")
                                            .arg(AppTheme::css(AppTheme::primary(m_dark), 0.25))
                                      : QString());
    rebuild();
}

QStringList MeetingDetailView::dividerLabels() const {
    return m_source->dividerLabels();
}

int MeetingDetailView::bubbleCount() const {
    return m_source->bubbleCount();
}

// Safe to repeat at any time after construction: it reads the members and changes no state of the
// meeting or replay.
void MeetingDetailView::rebuild() {
    const BoardMeeting& m = m_meeting;
    const QString title = m.topic ? *m.topic : QStringLiteral("Board Meeting");
    m_title->setText(title);
    m_title->setToolTip(title);
    m_livePill->setVisible(m_live);
    // A fixed locale keeps the month names English, like the rest of the view's texts, whatever
    // the system language is.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    m_info->setText(english.toString(m.startedAt, QStringLiteral("MMM d, yyyy · HH:mm:ss")) +
                    QStringLiteral("    ") + QString::number(m.transcript.size()) +
                    QStringLiteral(" messages · ") + m.artifactSummary());

    const int total = int(m.transcript.size());
    m_footer->setVisible(m_replaying);
    m_stepLabel->setText(QStringLiteral("Step %1 of %2").arg(m_step).arg(total));
    m_prev->setEnabled(m_step >= 1);
    m_next->setEnabled(m_step < total);

    const bool empty = m.transcript.isEmpty();
    m_empty->setVisible(empty);
    m_list->setVisible(!empty);
    // With 4 messages, replay step 2 lists the first two, reads "Step 2 of 4" and leaves both
    // buttons enabled. At step 4 Next is disabled and the artifacts appear, as they belong to the
    // finished meeting. Without a transcript nothing is listed, not even artifacts; the info line
    // still sums them up.
    const int shown = empty ? 0 : (m_replaying ? m_step : total);
    const bool showArtifacts = !empty && !(m_replaying && m_step < total);
    // Rows that read the same keep their widgets: a refresh that brings nothing new builds none.
    m_source->show(m.transcript.mid(0, shown), showArtifacts ? m.artifacts : QList<BoardArtifact>());
}

// Copies the minutes of the whole meeting, also while a replay shows only part of it.
void MeetingDetailView::exportMinutes() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    clipboard->setText(meetingMinutes(m_meeting));
    Snack::show(this, QStringLiteral("Meeting minutes copied to clipboard"), 2000);
}

} // namespace ks::inline groups

#include "moc_meeting_detail_view.cpp"
