#include "groups/meeting_detail_view.h"

#include "groups/board_artifact_card.h"
#include "groups/meeting_palette.h"
#include "groups_state/meeting_minutes.h"
#include "shared/icon_glyphs.h"
#include "theme/app_theme.h"
#include "transcript/llm_response_widget.h"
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
#include <QScrollArea>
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

QLabel* divider(const QString& label, bool dark, QWidget* parent) {
    auto* l = new TextLabel(label, parent);
    l->setObjectName(QStringLiteral("detailDivider"));
    l->setAlignment(Qt::AlignCenter);
    l->setStyleSheet(QStringLiteral("color: %1; font-size: 11px; padding: 6px 0;")
                         .arg(AppTheme::css(AppTheme::muted(dark))));
    return l;
}

QWidget* bubble(const BoardMessage& m, bool dark, QWidget* parent) {
    const MeetingDetailView::Persona persona = MeetingDetailView::personaOf(m.role);
    auto* w = new QWidget(parent);
    w->setObjectName(QStringLiteral("detailBubble"));
    auto* column = new QVBoxLayout(w);
    column->setContentsMargins(0, 2, 0, 2);
    auto* top = new QHBoxLayout;
    auto* avatar = new TextLabel(QString(QChar(persona.icon)), w);
    avatar->setAlignment(Qt::AlignCenter);
    avatar->setFixedSize(26, 26);
    avatar->setStyleSheet(
        QStringLiteral("border-radius: 13px; background: %1; color: %2; font-family: \"%3\"; "
                       "font-size: 15px;")
            .arg(AppTheme::css(persona.colour, 0.18), AppTheme::css(persona.colour),
                 AppTheme::iconFontFamily()));
    top->addWidget(avatar);
    auto* name = new TextLabel(m.speaker(), w);
    name->setTextFormat(Qt::PlainText);
    name->setStyleSheet(QStringLiteral("font-weight: 600; color: %1;").arg(AppTheme::css(persona.colour)));
    top->addWidget(name, 1);
    auto* time = new TextLabel(m.timestamp.toString(QStringLiteral("HH:mm:ss")), w);
    time->setStyleSheet(
        QStringLiteral("color: %1; font-size: 11px;").arg(AppTheme::css(AppTheme::muted(dark))));
    top->addWidget(time);
    column->addLayout(top);
    auto* box = new QFrame(w);
    box->setObjectName(QStringLiteral("detailBubbleBox"));
    box->setStyleSheet(QStringLiteral("QFrame#detailBubbleBox { border-radius: 10px; background: %1; }")
                           .arg(AppTheme::css(persona.colour, dark ? 0.14 : 0.07)));
    auto* inner = new QVBoxLayout(box);
    inner->setContentsMargins(10, 6, 10, 6);
    inner->addWidget(new LLMResponseWidget(m.content, std::nullopt, box));
    auto* indent = new QHBoxLayout;
    indent->setContentsMargins(32, 0, 0, 0);
    indent->addWidget(box);
    column->addLayout(indent);
    return w;
}

} // namespace

MeetingDetailView::Persona MeetingDetailView::personaOf(const QString& role) {
    const QString r = role.toLower();
    if (r.contains(QLatin1String("ceo")))
        return {IconGlyph::businessCenter, QColor(0x5C, 0x6B, 0xC0)};
    if (r.contains(QLatin1String("cto")))
        return {IconGlyph::memory, QColor(0x19, 0x76, 0xD2)};
    if (r.contains(QLatin1String("pm")) || r.contains(QLatin1String("manager")))
        return {IconGlyph::assignment, QColor(0x38, 0x8E, 0x3C)};
    if (r.contains(QLatin1String("qa")) || r.contains(QLatin1String("quality")))
        return {IconGlyph::bugReport, QColor(0xF5, 0x7C, 0x00)};
    if (r.contains(QLatin1String("synth")))
        return {IconGlyph::autoAwesome, project::meetingPalette::deepPurple()};
    return {IconGlyph::smartToy, QColor(0x60, 0x7D, 0x8B)};
}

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
    m_livePill->setStyleSheet(
        QStringLiteral("border-radius: 8px; padding: 1px 8px; background: %1; color: %2;")
            .arg(AppTheme::css(green, 0.15), AppTheme::css(green)));
    header->addWidget(m_livePill);
    m_title = new TextLabel(this);
    m_title->setObjectName(QStringLiteral("meetingDetailTitle"));
    m_title->setTextFormat(Qt::PlainText);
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
    m_empty = new TextLabel(QStringLiteral("No transcript available yet"), this);
    m_empty->setAlignment(Qt::AlignCenter);
    column->addWidget(m_empty, 1);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    column->addWidget(m_scroll, 1);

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
        m_step = std::min(int(m_meeting.transcript.size()), m_step + 1);
        rebuild();
    });
    footer->addWidget(m_prev);
    footer->addWidget(m_next);
    column->addWidget(m_footer);
    rebuild();
}

void MeetingDetailView::setMeeting(const BoardMeeting& meeting, bool live) {
    m_meeting = meeting;
    m_live = live;
    m_step = std::min(m_step, int(meeting.transcript.size()));
    const bool grew = live && meeting.transcript.size() > m_longest;
    if (grew)
        m_longest = meeting.transcript.size();
    rebuild();
    if (grew) {
        QPointer<QScrollArea> scroll = m_scroll;
        QTimer::singleShot(0, this, [scroll] {
            if (!scroll || !scroll->isVisible())
                return;
            auto* anim = new QPropertyAnimation(scroll->verticalScrollBar(), "value", scroll);
            anim->setDuration(300);
            anim->setEasingCurve(QEasingCurve::OutCubic);
            anim->setEndValue(scroll->verticalScrollBar()->maximum());
            anim->start(QAbstractAnimation::DeleteWhenStopped);
        });
    }
}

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
    QStringList out;
    if (!m_list)
        return out;
    for (QLabel* l : m_list->findChildren<QLabel*>(QStringLiteral("detailDivider")))
        out << l->text();
    return out;
}

int MeetingDetailView::bubbleCount() const {
    return m_list ? int(m_list->findChildren<QWidget*>(QStringLiteral("detailBubble")).size()) : 0;
}

void MeetingDetailView::rebuild() {
    const BoardMeeting& m = m_meeting;
    const QString title = m.topic ? *m.topic : QStringLiteral("Board Meeting");
    m_title->setText(title);
    m_title->setToolTip(title);
    m_livePill->setVisible(m_live);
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
    m_scroll->setVisible(!empty);
    const int shown = empty ? 0 : (m_replaying ? m_step : total);
    const QList<BoardMessage> entries = m.transcript.mid(0, shown);
    const bool showArtifacts = !empty && !(m_replaying && m_step < total);
    const QList<BoardArtifact> artifacts = showArtifacts ? m.artifacts : QList<BoardArtifact>();
    // A refresh that brings nothing new touches no row; one that brings entries adds theirs
    // after the rows built. Anything else (a step back in the replay, an entry rewritten)
    // lists them again.
    const bool extends = m_list && m_builtEntries.size() <= entries.size() &&
                         std::equal(m_builtEntries.begin(), m_builtEntries.end(), entries.begin());
    if (!extends) {
        const int keep = m_scroll->verticalScrollBar()->value();
        auto* list = new QWidget;
        list->setObjectName(QStringLiteral("meetingDetailList"));
        m_listColumn = new QVBoxLayout(list);
        m_listColumn->setContentsMargins(0, 0, 6, 0);
        m_listColumn->addStretch(1);
        m_rowCount = 0;
        m_builtEntries.clear();
        m_artifactsBox = nullptr;
        m_builtArtifacts.clear();
        m_scroll->setWidget(list);
        m_list = list;
        m_scroll->verticalScrollBar()->setValue(keep);
    }
    for (qsizetype i = m_builtEntries.size(); i < entries.size(); ++i) {
        const BoardMessage& msg = entries[i];
        if (i == 0 || entries[i - 1].round != msg.round)
            m_listColumn->insertWidget(
                m_rowCount++, divider(msg.round == 0 ? QStringLiteral("── Synthesizing ──")
                                                     : QStringLiteral("── Round %1 ──").arg(msg.round),
                                      m_dark, m_list));
        m_listColumn->insertWidget(m_rowCount++, bubble(msg, m_dark, m_list));
        m_builtEntries << msg;
    }
    if (!m_artifactsBox || artifacts != m_builtArtifacts) {
        delete m_artifactsBox;
        m_artifactsBox = new QWidget(m_list);
        auto* box = new QVBoxLayout(m_artifactsBox);
        box->setContentsMargins(0, 0, 0, 0);
        if (!artifacts.isEmpty()) {
            box->addWidget(divider(QStringLiteral("── Artifacts Created ──"), m_dark, m_artifactsBox));
            for (const BoardArtifact& a : artifacts)
                box->addWidget(new project::BoardArtifactCard(a, m_artifactsBox));
        }
        m_listColumn->insertWidget(m_rowCount, m_artifactsBox);
        m_builtArtifacts = artifacts;
    }
}

void MeetingDetailView::exportMinutes() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    clipboard->setText(meetingMinutes(m_meeting));
    Snack::show(this, QStringLiteral("Meeting minutes copied to clipboard"), 2000);
}

} // namespace ks::inline groups

#include "moc_meeting_detail_view.cpp"
