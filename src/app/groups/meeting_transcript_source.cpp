/*
 * Turns the meeting held by a cubit into keyed rows for the transcript, and builds the widgets of
 * rows that are not plain replies. On each state change `follow` copies the meeting's entries and
 * artifacts, lists the rows, rebuilds the lookups from row key to kind and index, and passes the
 * rows to the base class, which works out what changed. The transcript then asks back by message:
 * `roleOf`, `speakerLook` and `buildAside` find the row through those lookups, so they must match
 * the rows before any signal goes out.
 */
#include "groups/meeting_transcript_source.h"

#include "groups/board_artifact_card.h"
#include "groups/meeting_palette.h"
#include "groups/synthesizer_output_widget.h"
#include "groups_state/board_meeting_cubit.h"
#include "theme/app_theme.h"
#include "ui/text_label.h"

#include <QEasingCurve>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <map>

namespace ks::inline project {

namespace {

// Private-use code points, which draw as icons only in the icon font; a label that shows one has
// to set that font family.
constexpr char16_t kSparkle = 0xe65f; // auto_awesome
constexpr char16_t kRobot = 0xf06c;   // smart_toy
constexpr char16_t kMore = 0xe5d3;    // more_horiz

// The line of a running meeting: its text and one to three dots, fading in and out. The value
// runs from 0 to 1 and back in 700 ms each way; the opacity follows it eased, the dots follow
// it linearly, and the text is set again only when the number of dots changes.
class PollingLine : public QWidget {
public:
    PollingLine(const QString& text, bool isDark, QWidget* parent) : QWidget(parent), m_text(text) {
        setObjectName(QStringLiteral("groupChatDeliberating"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 4, 0, 4);
        const QString colour = AppTheme::css(AppTheme::muted(isDark));
        auto* icon = new TextLabel(QString(QChar(kMore)), this);
        icon->setStyleSheet(QStringLiteral("font-family: \"%1\"; font-size: 16px; color: %2;")
                                .arg(AppTheme::iconFontFamily(), colour));
        row->addWidget(icon);
        m_label = new TextLabel(this);
        m_label->setObjectName(QStringLiteral("groupChatDeliberatingText"));
        m_label->setTextFormat(Qt::PlainText);
        m_label->setStyleSheet(QStringLiteral("color: %1; font-style: italic;").arg(colour));
        row->addWidget(m_label, 1);
        auto* effect = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(effect);
        // `m_dots` starts at 0, so this call always sets a text and the label is not blank before
        // the first animation value.
        showDots(1);
        auto* anim = new QVariantAnimation(this);
        anim->setStartValue(0.0);
        // The peak at the middle puts both directions into one 1400 ms loop, which ends at the
        // value it starts from and so repeats without a jump.
        anim->setKeyValueAt(0.5, 1.0);
        anim->setEndValue(0.0);
        anim->setDuration(1400);
        anim->setLoopCount(-1);
        connect(anim, &QVariantAnimation::valueChanged, this, [this, effect](const QVariant& v) {
            const double value = v.toDouble();
            // The opacity stays between 0.35 and 1: value 0 gives 0.35, 0.5 gives 0.675 and 1
            // gives 1, so the line never vanishes.
            effect->setOpacity(0.35 + 0.65 * QEasingCurve(QEasingCurve::InOutQuad).valueForProgress(value));
            // Value 0.2 gives one dot, 0.5 gives two and 0.7 gives three. At exactly 1 the product
            // is 3, which the clamp brings back to 2, so a fourth dot never shows.
            showDots(std::clamp(int(value * 3), 0, 2) + 1);
        });
        anim->start();
    }

private:
    void showDots(int dots) {
        if (dots == m_dots)
            return;
        m_dots = dots;
        m_label->setText(m_text + QString(dots, QLatin1Char('.')));
    }

    QString m_text;
    QLabel* m_label = nullptr;
    int m_dots = 0;
};

// Plain text keeps a speaker's name that contains markup characters as it was written.
QLabel* nameLine(const QString& text, const QColor& colour, QWidget* parent) {
    auto* l = new TextLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setStyleSheet(QStringLiteral("font-weight: 600; color: %1;").arg(AppTheme::css(colour)));
    return l;
}

} // namespace

MeetingTranscriptSource::MeetingTranscriptSource(NotNull<BoardMeetingCubit> meetings, bool isDark,
                                                 QObject* parent)
    : MeetingRowsSource(parent), m_meetings(meetings.get()), m_dark(isDark) {
    connect(m_meetings, &CubitBase::stateChanged, this, &MeetingTranscriptSource::follow);
    follow();
}

// The number is the entry's position in the transcript, not in the list of rows, so an entry keeps
// its key when dividers or entries of other rounds are listed before it.
QString MeetingTranscriptSource::keyOf(int index) {
    return QStringLiteral("entry-") + QString::number(index);
}

// Unique within a list because `listFor` gathers all entries of a round under one divider, even
// when they are scattered through the transcript.
QString MeetingTranscriptSource::roundKeyOf(int round) {
    return QStringLiteral("round-") + QString::number(round);
}

QString MeetingTranscriptSource::roundLabel(int round) {
    return round <= 0 ? QStringLiteral("── Synthesizing ──")
                      : QStringLiteral("── Round ") + QString::number(round) + QStringLiteral(" ──");
}

bool MeetingTranscriptSource::isSynthesizer(const BoardMessage& entry) {
    return entry.roleLabel.toLower() == QLatin1String("synthesizer") ||
           entry.role.toLower() == QLatin1String("synthesizer");
}

// A message whose key is not listed counts as an entry, and so as a reply. A structured synthesis
// is an aside, because its widget draws its own name and time.
TranscriptSource::Role MeetingTranscriptSource::roleOf(const Message& message) const {
    return m_items.value(message.id, Item::Entry) == Item::Entry ? Role::Reply : Role::Aside;
}

QString MeetingTranscriptSource::speakerName(const Message& reply) const {
    return reply.agentName;
}

// Gives no look for a key without an index or with one outside the entries. For artifacts the
// index counts in another list, so this is meant for replies only.
std::optional<SpeakerLook> MeetingTranscriptSource::speakerLook(const Message& reply) const {
    const int index = m_indexOf.value(reply.id, -1);
    if (index < 0 || index >= m_entries.size())
        return std::nullopt;
    const BoardMessage& entry = m_entries[index];
    SpeakerLook look;
    const bool synth = isSynthesizer(entry);
    look.glyph = synth ? kSparkle : kRobot;
    // The synthesizer has one fixed colour; the colour of other speakers follows from their name,
    // so it is the same in each of their entries.
    look.colour = synth ? meetingPalette::deepPurple() : AppTheme::agentColor(entry.speaker());
    look.time = entry.timestamp.toString(QStringLiteral("HH:mm"));
    return look;
}

// Chooses the widget by the row's listed kind, not by the message. The index points into
// `m_entries` for a synthesis and into `m_artifacts` for a proposal; other asides need only their
// text. Null comes back for an entry, which is not an aside, and for an index out of range.
QWidget* MeetingTranscriptSource::buildAside(const Message& aside, QWidget* parent) const {
    const Item item = m_items.value(aside.id, Item::Entry);
    const int index = m_indexOf.value(aside.id, -1);
    switch (item) {
    case Item::Divider: {
        auto* l = new TextLabel(aside.content, parent);
        l->setObjectName(QStringLiteral("roundDivider"));
        l->setAlignment(Qt::AlignCenter);
        l->setStyleSheet(QStringLiteral("color: %1; font-size: 11px; padding: 6px 0;")
                             .arg(AppTheme::css(AppTheme::muted(m_dark))));
        return l;
    }
    case Item::Structured: {
        if (index < 0 || index >= m_entries.size())
            return nullptr;
        // The synthesis in its own bubble: the synthesizer's avatar, name and time, and its
        // sections as cards in place of the markdown they were written in.
        const BoardMessage& entry = m_entries[index];
        const QColor colour = meetingPalette::deepPurple();
        auto* w = new QWidget(parent);
        w->setObjectName(QStringLiteral("synthesisBubble"));
        auto* column = new QVBoxLayout(w);
        column->setContentsMargins(0, 2, 0, 2);
        auto* top = new QHBoxLayout;
        auto* avatar = new TextLabel(QString(QChar(kSparkle)), w);
        avatar->setObjectName(QStringLiteral("agentAvatar"));
        avatar->setAlignment(Qt::AlignCenter);
        avatar->setFixedSize(20, 20);
        // A radius of 10 px, half of the fixed 20 px side, makes the background a circle.
        avatar->setStyleSheet(
            QStringLiteral(
                "font-family: \"%1\"; font-size: 14px; color: %2; background: %3; border-radius: 10px;")
                .arg(AppTheme::iconFontFamily(), AppTheme::css(colour), AppTheme::css(colour, 0.15)));
        top->addWidget(avatar);
        auto* name = nameLine(entry.speaker(), AppTheme::readableInk(colour, m_dark), w);
        name->setObjectName(QStringLiteral("agentName"));
        top->addWidget(name, 1);
        auto* time = new TextLabel(entry.timestamp.toString(QStringLiteral("HH:mm")), w);
        time->setObjectName(QStringLiteral("agentTime"));
        time->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::muted(m_dark))));
        top->addWidget(time);
        column->addLayout(top);
        auto* box = new QFrame(w);
        box->setObjectName(QStringLiteral("synthesisBox"));
        const QColor boxFill = AppTheme::withAlpha(colour, m_dark ? 0.14 : 0.07);
        // The selector names this one frame; a bare QFrame rule would also style the frames and
        // labels nested inside it.
        box->setStyleSheet(QStringLiteral("QFrame#synthesisBox { border-radius: 10px; background: %1; }")
                               .arg(AppTheme::css(boxFill)));
        auto* inner = new QVBoxLayout(box);
        inner->setContentsMargins(10, 6, 10, 6);
        inner->addWidget(new SynthesizerOutputWidget(
            entry.content, m_dark, AppTheme::over(boxFill, AppTheme::hardestSurface(m_dark)), box));
        auto* indent = new QHBoxLayout;
        // The left margin is wider than the 20 px avatar, so the box starts to the right of it.
        indent->setContentsMargins(26, 0, 0, 0);
        indent->addWidget(box);
        column->addLayout(indent);
        return w;
    }
    case Item::Proposals: {
        auto* heading = new TextLabel(aside.content, parent);
        heading->setObjectName(QStringLiteral("groupChatProposals"));
        heading->setStyleSheet(QStringLiteral("font-weight: 600; padding-top: 6px;"));
        return heading;
    }
    case Item::Artifact:
        if (index < 0 || index >= m_artifacts.size())
            return nullptr;
        return new BoardArtifactCard(m_artifacts[index], m_dark, parent);
    case Item::Closing: {
        auto* l = new TextLabel(aside.content, parent);
        l->setObjectName(QStringLiteral("groupChatClosing"));
        l->setTextFormat(Qt::PlainText);
        l->setWordWrap(true);
        // Muted is the fallback, kept when the cubit is gone or its state carries no meeting. The
        // colour is read from the cubit's state when the widget is built, as the row itself holds
        // only text.
        QColor colour = AppTheme::muted(m_dark);
        if (m_meetings) {
            if (const BoardMeeting* meeting = BoardMeetingCubit::meetingOf(m_meetings->state())) {
                if (meeting->isComplete())
                    colour = meetingPalette::green();
                else if (meeting->isFailed())
                    colour = meetingPalette::red();
                else if (meeting->isPaused())
                    colour = meetingPalette::blue();
            }
        }
        l->setStyleSheet(QStringLiteral("color: %1; padding: 4px 0;")
                             .arg(AppTheme::css(AppTheme::readableInk(colour, m_dark))));
        return l;
    }
    case Item::Deliberating:
        // The content comes without dots; the line adds them itself, so the animation does not
        // change the message.
        return new PollingLine(aside.content, m_dark, parent);
    case Item::Entry:
        break;
    }
    return nullptr;
}

// Lists the whole meeting anew in display order: rounds, then proposals, then at most one closing
// line. It reads only its arguments, so the same meeting gives the same keys and texts, which lets
// the base class find that nothing changed.
std::vector<MeetingTranscriptSource::Listed> MeetingTranscriptSource::listFor(const BoardMeeting& meeting,
                                                                              bool running) const {
    std::vector<Listed> out;
    out.reserve(size_t(meeting.transcript.size()) + 8);
    // Rounds in ascending order, each entry in transcript order inside its round.
    std::map<int, std::vector<int>> rounds;
    // The map sorts by round while each vector keeps transcript order. Entries of rounds 1, 2, 1
    // become round 1 with entries 0 and 2, then round 2 with entry 1.
    for (int i = 0; i < meeting.transcript.size(); ++i)
        rounds[meeting.transcript[i].round].push_back(i);
    for (const auto& [round, entries] : rounds) {
        out.push_back({roundKeyOf(round), Item::Divider, roundLabel(round)});
        for (int i : entries) {
            const BoardMessage& entry = meeting.transcript[i];
            // Both tests are needed: a synthesizer entry whose text does not match stays an
            // ordinary reply, and so does matching text from another speaker. The key is the same
            // either way, so an entry that starts to match changes its kind in place.
            const bool structured = isSynthesizer(entry) && SynthesizerOutputWidget::matches(entry.content);
            out.push_back({keyOf(i), structured ? Item::Structured : Item::Entry, entry.content, i});
        }
    }
    if (!meeting.artifacts.isEmpty()) {
        out.push_back({QString::fromLatin1(kProposalsKey), Item::Proposals, QStringLiteral("Proposals")});
        for (int i = 0; i < meeting.artifacts.size(); ++i) {
            const BoardArtifact& a = meeting.artifacts[i];
            // The card is built from the artifact, not from this text. The text is there for
            // comparison: a new type, priority or title makes the message differ, so the row is
            // told as changed. A change in another field alone does not alter the row.
            out.push_back({QStringLiteral("artifact-") + QString::number(i), Item::Artifact,
                           a.artifactType + u'\n' + a.priority.value_or(QString()) + u'\n' + a.title, i});
        }
    }
    // The closing line has to stay the last row, since `follow` looks for it only at the end of
    // the list.
    if (meeting.isComplete()) {
        out.push_back({QString::fromLatin1(kClosingKey), Item::Closing,
                       QStringLiteral("✅ Board meeting complete — ") + meeting.artifactSummary()});
    } else if (meeting.isFailed()) {
        QString text = QStringLiteral("⚠ Meeting failed");
        // The reason may be absent or empty; either way the banner goes on without a blank line.
        if (meeting.failureReason && !meeting.failureReason->isEmpty())
            text += u'\n' + *meeting.failureReason;
        text += QStringLiteral("\nUse Retry above to re-run plan extraction without redoing the discussion.");
        out.push_back({QString::fromLatin1(kClosingKey), Item::Closing, text});
    } else if (meeting.isPaused()) {
        out.push_back({QString::fromLatin1(kClosingKey), Item::Closing,
                       QStringLiteral("⏸ Discussion paused — checkpoint saved.")});
    } else if (running && !meeting.isStopped()) {
        // Shares its key with the final closing line. If a meeting pauses with no new rows, this
        // row changes kind and text in place and nothing is listed again. A stopped meeting gets
        // no closing line.
        out.push_back({QString::fromLatin1(kClosingKey), Item::Deliberating,
                       meeting.isSynthesizing() ? QStringLiteral("Synthesizer is working")
                                                : QStringLiteral("Board is deliberating")});
    }
    return out;
}

// Needs `m_entries` to be the transcript that `listed` was made from, because the index is used
// unchecked.
Message MeetingTranscriptSource::messageOf(const Listed& listed) const {
    Message m;
    m.id = listed.key;
    m.content = listed.content;
    m.isRead = true;
    m.messageType = QStringLiteral("agent");
    // Other rows keep the default sender and time. Stamping them with the current time would make
    // them differ on every read and be told as changed each time.
    if (listed.item == Item::Entry || listed.item == Item::Structured) {
        const BoardMessage& entry = m_entries[listed.index];
        m.senderId = entry.role;
        m.timestamp = entry.timestamp;
        m.agentName = entry.speaker();
    }
    return m;
}

void MeetingTranscriptSource::follow() {
    const BoardMeetingState& state = m_meetings->state();
    const BoardMeeting* meeting = BoardMeetingCubit::meetingOf(state);
    // The error state carries no meeting: what was shown stays until another one comes.
    if (!meeting)
        return;
    const bool running = std::holds_alternative<BoardMeetingRunning>(state);
    // Compared before the id is overwritten on the next line. For another meeting it is false, and
    // no old row is kept even though keys such as "entry-0" occur in both.
    const bool sameMeeting = meeting->meetingId == m_meetingId;
    m_meetingId = meeting->meetingId;
    // Copies are kept because the transcript asks for looks and widgets later, when the cubit may
    // be in a state that carries no meeting.
    m_entries = meeting->transcript;
    m_artifacts = meeting->artifacts;
    std::vector<Listed> next = listFor(*meeting, running);
    // Cleared first, so that the text of an earlier state does not remain when the new list has no
    // closing line.
    m_closing.clear();
    if (!next.empty() && next.back().key == QLatin1String(kClosingKey))
        m_closing = next.back().item == Item::Deliberating ? QStringLiteral("… ") + next.back().content
                                                           : next.back().content;
    // Rebuilt in full before `showRows`, whose signals can make the transcript ask for roles and
    // widgets at once. With old lookups, a new row's key would be missing and the row would be
    // taken for a reply.
    m_items.clear();
    m_indexOf.clear();
    for (const Listed& l : next) {
        m_items.insert(l.key, l.item);
        // Dividers, the heading and the closing line have index -1 and are left out, so looking
        // them up gives -1 again.
        if (l.index >= 0)
            m_indexOf.insert(l.key, l.index);
    }
    std::vector<Row> rows;
    rows.reserve(next.size());
    // The kind goes along as a number so that a change of kind is noticed even when the message
    // stays equal, as when an entry becomes a structured synthesis.
    for (const Listed& l : next)
        rows.push_back({messageOf(l), int(l.item)});
    showRows(std::move(rows), sameMeeting);
}

} // namespace ks::inline project

#include "moc_meeting_transcript_source.cpp"
