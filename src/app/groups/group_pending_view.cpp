/*
 * Shows a group whose discussion has not begun and gathers what it is to start with: an optional
 * topic and a list of context references. References arrive by drop and stand as chips that can be
 * removed, while dropped files add just their names to the topic text. Enter and the start button
 * both lead to submit(), which locks the input and hands topic and references to the meeting
 * cubit. The members line is first drawn with the agents' raw names and drawn again at each change
 * of the agents cubit, which can supply their labels.
 */
#include "groups/group_pending_view.h"

#include "agents_state/agents_cubit.h"
#include "agents_state/agents_state.h"
#include "groups_state/board_meeting_cubit.h"
#include "shared/icon_glyphs.h"
#include "theme/app_theme.h"
#include "ui/elided_label.h"
#include "ui/icon_button.h"
#include "ui/progress_ring.h"
#include "ui/text_label.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

namespace ks::inline project {

namespace {

// The topic and its hint wrap: in the narrow chat column a one-line field cut the hint short.
// Enter submits, and a pasted line break becomes a blank, so the topic stays one line of text.
class TopicField : public QPlainTextEdit {
public:
    explicit TopicField(QWidget* parent) : QPlainTextEdit(parent) {
        // Tab moves on to the next control instead of typing a tab into the topic.
        setTabChangesFocus(true);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        document()->setDocumentMargin(0);
    }
    std::function<void()> onEnter;

protected:
    // Both Enter keys are kept from the base class, which would insert a line break. Modifiers are
    // not looked at, so Shift+Enter submits too.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            if (onEnter)
                onEnter();
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }
    void insertFromMimeData(const QMimeData* source) override {
        // simplified() trims the ends and turns each run of white space into one blank: "budget",
        // a line break and "  plan" become "budget plan".
        insertPlainText(source->text().simplified());
    }
};
constexpr char16_t kGroupPendingBack = IconGlyph::arrowBack;
constexpr char16_t kGroupPendingGroups = IconGlyph::group;
constexpr char16_t kPlay = IconGlyph::playArrow;
constexpr char16_t kClose = IconGlyph::close;

QString refMime() {
    return QString::fromLatin1(ProjectContextRef::kMimeType);
}

// The icon is a character of the icon font, so the style sheet sets its size and colour as for any
// text.
QLabel* iconLabel(char16_t glyph, int size, const QColor& colour, QWidget* parent) {
    auto* l = new TextLabel(QString(QChar(glyph)), parent);
    l->setStyleSheet(QStringLiteral("font-family: \"%1\"; font-size: %2px; color: %3;")
                         .arg(AppTheme::iconFontFamily())
                         .arg(size)
                         .arg(AppTheme::css(colour)));
    return l;
}

} // namespace

// The synthesizer comes first, then at most four members, then the number left over. Six members a
// to f with no synthesizer give "✨ chat-agent (auto) · a · b · c · d +2". A name missing from
// labels stands as it is, so an empty map is fine.
QString GroupPendingView::memberLine(const AgentGroup& group, const QHash<QString, QString>& labels) {
    auto named = [&labels](const QString& agent) { return labels.value(agent, agent); };
    QStringList items;
    items << (group.synthesizerAgentName ? QStringLiteral("✨ ") + named(*group.synthesizerAgentName)
                                         : QStringLiteral("✨ chat-agent (auto)"));
    for (const QString& member : group.memberAgentNames.mid(0, 4))
        items << named(member);
    QString line = items.join(QStringLiteral(" · "));
    if (group.memberAgentNames.size() > 4)
        line += QStringLiteral(" +") + QString::number(group.memberAgentNames.size() - 4);
    return line;
}

QString GroupPendingView::droppedNames(const QStringList& paths) {
    QStringList names;
    for (const QString& path : paths) {
        // Paths of either platform: the name is what follows the last separator.
        const qsizetype cut = std::max(path.lastIndexOf(u'\\'), path.lastIndexOf(u'/'));
        // Without a separator both searches give -1, and mid(0) keeps the whole text. In
        // "C:\docs/a.txt" the later of the two separators counts, which leaves "a.txt".
        names << path.mid(cut + 1);
    }
    return names.join(QStringLiteral(", "));
}

// agents may be null; the members are then shown by the names the group itself carries.
GroupPendingView::GroupPendingView(NotNull<BoardMeetingCubit> meetings, const AgentGroup& group,
                                   std::function<void()> onCancel, bool isDark, MaybeNull<AgentsCubit> agents,
                                   QWidget* parent)
    : QWidget(parent), m_meetings(meetings.get()), m_agents(agents), m_group(group),
      m_onCancel(std::move(onCancel)), m_dark(isDark) {
    setObjectName(QStringLiteral("groupPendingView"));
    setAcceptDrops(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 12);
    column->setSpacing(10);
    // No labels yet: this text fills both member labels until showMembers() at the end of the
    // constructor sets them again.
    const QString members = memberLine(group);
    const QString css = AppTheme::css(AppTheme::primaryText(isDark));
    const QString muted = AppTheme::css(AppTheme::muted(isDark));

    auto* header = new QHBoxLayout;
    auto* back = new IconButton(kGroupPendingBack, QStringLiteral("Back"), this);
    back->setObjectName(QStringLiteral("groupPendingBack"));
    back->setColors(AppTheme::iconMuted(isDark), QColor(), 18);
    connect(back, &QToolButton::clicked, this, [this] {
        if (m_onCancel)
            m_onCancel();
    });
    header->addWidget(back);
    header->addWidget(iconLabel(kGroupPendingGroups, 18, AppTheme::primary(isDark), this));
    auto* names = new QVBoxLayout;
    auto* title = new TextLabel(group.name, this);
    title->setObjectName(QStringLiteral("groupPendingTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setStyleSheet(QStringLiteral("font-weight: 600; color: %1;").arg(css));
    names->addWidget(title);
    // The members line ends in an ellipsis where the column is narrow; the whole list is in the
    // centre of the view and in the tooltip.
    auto* memberLabel = new ElidedLabel(members, this);
    memberLabel->setObjectName(QStringLiteral("groupPendingMembers"));
    memberLabel->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(muted));
    names->addWidget(memberLabel);
    m_memberLine = memberLabel;
    header->addLayout(names, 1);
    column->addLayout(header);

    // This stretch and the one after the prompt share the spare height, which holds the block
    // between them in the middle.
    column->addStretch(1);
    auto* big = iconLabel(kGroupPendingGroups, 48, AppTheme::primary(isDark), this);
    big->setAlignment(Qt::AlignCenter);
    column->addWidget(big);
    auto* centreTitle = new TextLabel(group.name, this);
    centreTitle->setTextFormat(Qt::PlainText);
    centreTitle->setAlignment(Qt::AlignCenter);
    centreTitle->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 600;"));
    column->addWidget(centreTitle);
    auto* centreMembers = new TextLabel(members, this);
    centreMembers->setObjectName(QStringLiteral("groupPendingCentreMembers"));
    m_centreMembers = centreMembers;
    centreMembers->setTextFormat(Qt::PlainText);
    centreMembers->setAlignment(Qt::AlignCenter);
    centreMembers->setWordWrap(true);
    centreMembers->setStyleSheet(QStringLiteral("color: %1;").arg(muted));
    column->addWidget(centreMembers);
    auto* prompt = new TextLabel(QStringLiteral("What should the group discuss?"), this);
    prompt->setObjectName(QStringLiteral("groupPendingPrompt"));
    prompt->setAlignment(Qt::AlignCenter);
    column->addWidget(prompt);
    column->addStretch(1);

    m_inputArea = new QWidget(this);
    m_inputArea->setObjectName(QStringLiteral("groupPendingInput"));
    auto* input = new QVBoxLayout(m_inputArea);
    input->setContentsMargins(0, 8, 0, 0);
    // The chips scroll sideways within a fixed height, so many references do not push the topic
    // field down. The area stays hidden until there is a chip.
    auto* chipScroll = new QScrollArea(m_inputArea);
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setWidgetResizable(true);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setFixedHeight(34);
    // Made without a parent because setWidget() below takes ownership and puts the row inside the
    // scroll area's viewport. rebuildChips() relies on that nesting.
    m_chipRow = new QWidget;
    m_chips = new QHBoxLayout(m_chipRow);
    m_chips->setContentsMargins(0, 0, 0, 0);
    m_chips->setSpacing(4);
    chipScroll->setWidget(m_chipRow);
    chipScroll->hide();
    input->addWidget(chipScroll);
    m_hint = new TextLabel(m_inputArea);
    m_hint->setObjectName(QStringLiteral("groupPendingHint"));
    m_hint->setStyleSheet(QStringLiteral("color: %1;").arg(css));
    m_hint->hide();
    input->addWidget(m_hint);
    auto* row = new QHBoxLayout;
    auto* topic = new TopicField(m_inputArea);
    m_topic = topic;
    m_topic->setObjectName(QStringLiteral("groupPendingTopic"));
    m_topic->setPlaceholderText(QStringLiteral("Enter a topic… or leave blank to just start"));
    // Two lines, room for the hint in the narrowest column; the style's padding and border.
    m_topic->setFixedHeight(2 * m_topic->fontMetrics().lineSpacing() + 2 * 10 + 2);
    // Drops on the field land on the view, so files and items are handled in one place.
    m_topic->setAcceptDrops(false);
    // TopicField declares no signal of its own; this hook is how Enter reaches the same submit()
    // as the start button.
    topic->onEnter = [this] { submit(); };
    row->addWidget(m_topic, 1);
    m_start = new IconButton(kPlay, QStringLiteral("Start discussion"), m_inputArea);
    m_start->setObjectName(QStringLiteral("groupPendingStart"));
    connect(m_start, &QToolButton::clicked, this, &GroupPendingView::submit);
    row->addWidget(m_start);
    // Takes the start button's place in the row once submit() has run.
    m_starting = new ProgressRing(18, 2, m_inputArea);
    m_starting->setObjectName(QStringLiteral("groupPendingStarting"));
    m_starting->setToolTip(QStringLiteral("Starting…"));
    m_starting->hide();
    row->addWidget(m_starting);
    input->addLayout(row);
    column->addWidget(m_inputArea);
    // Gives the input area its resting border, which is set nowhere else.
    setHint({});
    // Connected before init() is called, so that a state change made during that call is not
    // missed.
    if (m_agents) {
        connect(m_agents, &CubitBase::stateChanged, this, &GroupPendingView::showMembers);
        // Members are named as the catalogue names them: one not read yet is read now, rather
        // than the members shown by id until some other screen happens to read it.
        if (std::holds_alternative<AgentsInitial>(m_agents->state()))
            m_agents->init(m_group.projectId);
    }
    // Needed even with a cubit: a catalogue loaded earlier may send no further change.
    showMembers();
    // The focus waits for the event loop, when the view has been built and placed by its owner.
    // With the field as context, the call is dropped if the field is destroyed first.
    QTimer::singleShot(0, m_topic, [topic = m_topic] { topic->setFocus(); });
}

// Works the whole line out again from the present catalogue state and puts it in the header, its
// tooltip and the centre. Unless the catalogue is loaded the map stays empty and the raw names are
// shown.
void GroupPendingView::showMembers() {
    QHash<QString, QString> labels;
    if (const auto* loaded = m_agents ? std::get_if<AgentsLoaded>(&m_agents->state()) : nullptr)
        for (const AgentInfo& agent : loaded->agents)
            labels.insert(agent.agentName, agent.label());
    const QString members = memberLine(m_group, labels);
    static_cast<ElidedLabel*>(m_memberLine)->setFullText(members);
    m_memberLine->setToolTip(members);
    m_centreMembers->setText(members);
}

// Sets the hint and the border together: a text means a drag is over the view and gives a 2 px
// border in the primary colour, an empty one hides the label and goes back to a faint 1 px line.
// The selector names the input area so that its children do not get the border.
void GroupPendingView::setHint(const QString& hint) {
    m_hint->setText(hint);
    m_hint->setVisible(!hint.isEmpty());
    const bool over = !hint.isEmpty();
    m_inputArea->setStyleSheet(
        QStringLiteral("QWidget#groupPendingInput { border-top: %1px solid %2; }")
            .arg(over ? 2 : 1)
            .arg(AppTheme::css(over ? AppTheme::primary(m_dark)
                                    : AppTheme::withAlpha(AppTheme::mutedMark(m_dark), 0.3))));
}

// Only the names enter the topic; the files are not opened. "Plan" with a.txt and b.txt dropped
// becomes "Plan a.txt, b.txt".
void GroupPendingView::addFiles(const QStringList& paths) {
    const QString names = droppedNames(paths);
    if (names.isEmpty())
        return;
    const QString current = m_topic->toPlainText();
    m_topic->setPlainText(current.isEmpty() ? names : current + u' ' + names);
    // setPlainText() puts the cursor at the start; it is moved to the end so that the user types
    // on after the names.
    m_topic->moveCursor(QTextCursor::End);
}

// A reference equal to one already held is ignored, so each has one chip, and one click on its
// close mark removes it.
void GroupPendingView::addRef(const ProjectContextRef& ref) {
    if (m_refs.contains(ref))
        return;
    m_refs.append(ref);
    rebuildChips();
}

// Builds the row anew from m_refs, the one record of what is attached. Whatever changes m_refs has
// to call this afterwards, or the chips would no longer match what submit() sends.
void GroupPendingView::rebuildChips() {
    // The chips go once the click on one's close mark has returned.
    while (QLayoutItem* item = m_chips->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Out of the layout but not yet deleted, the old chip would otherwise stay painted in
            // the row for a moment.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    for (const ProjectContextRef& ref : m_refs) {
        auto* chip = new QFrame(m_chipRow);
        chip->setObjectName(QStringLiteral("contextRefChip"));
        chip->setMaximumWidth(180);
        chip->setStyleSheet(QStringLiteral("QFrame#contextRefChip { border-radius: 10px; background: %1; }")
                                .arg(AppTheme::css(AppTheme::primary(m_dark), 0.12)));
        auto* line = new QHBoxLayout(chip);
        line->setContentsMargins(6, 2, 2, 2);
        line->addWidget(iconLabel(ref.icon(), 13, AppTheme::primary(m_dark), chip));
        // Elided to what the 180 px chip leaves beside its icon and close mark: a label that
        // ignores its own width would be squeezed to nothing in the chip row.
        auto* title = new TextLabel(chip);
        title->setTextFormat(Qt::PlainText);
        title->setText(title->fontMetrics().elidedText(ref.title, Qt::ElideRight, 120));
        title->setToolTip(ref.title);
        line->addWidget(title, 1);
        auto* remove = new IconButton(kClose, QStringLiteral("Remove"), chip);
        remove->setColors(AppTheme::iconMuted(m_dark), QColor(), 13);
        // The lambda holds its own copy of the reference: the loop variable is gone by the time of
        // the click, and the list entry it referred to is the one being removed.
        connect(remove, &QToolButton::clicked, this, [this, ref] {
            m_refs.removeAll(ref);
            rebuildChips();
        });
        line->addWidget(remove);
        m_chips->addWidget(chip);
    }
    m_chips->addStretch(1);
    // From the row up to the viewport, then to the scroll area itself. Hiding the area, not just
    // the row, gives its 34 px back when no reference is left.
    m_chipRow->parentWidget()->parentWidget()->setVisible(!m_refs.isEmpty());
}

// Sets m_submitting and leaves it set, so a second Enter or click does nothing and the view asks
// for one start at most.
void GroupPendingView::submit() {
    if (m_submitting)
        return;
    m_submitting = true;
    m_topic->setEnabled(false);
    m_start->setEnabled(false);
    m_start->hide();
    m_starting->show();
    const QString trimmed = m_topic->toPlainText().trimmed();
    // A blank topic is passed as no topic at all, not as an empty string; that is the "just start"
    // the placeholder offers. An empty reference list is treated the same way below.
    std::optional<QString> topic;
    if (!trimmed.isEmpty())
        topic = trimmed;
    std::optional<QList<ProjectContextRef>> refs;
    if (!m_refs.isEmpty())
        refs = m_refs;
    // The holder leaves the pending state at once, and the panel replaces this view.
    if (m_meetings)
        m_meetings->startFromPending(topic, refs);
}

// A reference is looked for before files, in the same order as in dropEvent(), so the hint matches
// what the drop will do for a drag that carries both. A drag with neither is not accepted here.
void GroupPendingView::dragEnterEvent(QDragEnterEvent* event) {
    const QMimeData* data = event->mimeData();
    if (data->hasFormat(refMime())) {
        setHint(QStringLiteral("📌 Drop to add as discussion context"));
        event->acceptProposedAction();
    } else if (data->hasUrls()) {
        setHint(QStringLiteral("📎 Drop files to add to topic"));
        event->acceptProposedAction();
    }
}

void GroupPendingView::dragLeaveEvent(QDragLeaveEvent*) {
    setHint({});
}

void GroupPendingView::dropEvent(QDropEvent* event) {
    const QMimeData* data = event->mimeData();
    // Qt sends no leave event when a drag ends in a drop, so the hint is cleared here as well as
    // in dragLeaveEvent().
    setHint({});
    if (data->hasFormat(refMime())) {
        try {
            // Parsing and reading the fields come before addRef(), so data that throws leaves
            // m_refs and the chips as they were, and the drop is not accepted.
            const Json obj = json::parseObject(data->data(refMime()));
            addRef(
                ProjectContextRef(json::text(obj, "type"), json::text(obj, "id"), json::text(obj, "title")));
            event->acceptProposedAction();
        } catch (const std::exception&) {
            // A reference that is not ours to read: nothing is attached.
        }
        // Leaves even when the reference could not be read: URLs in the same drag are not then
        // taken for files.
        return;
    }
    if (data->hasUrls()) {
        QStringList paths;
        // A URL that is not a local file still gives its path, of which addFiles() keeps the last
        // part: /docs/b.txt adds "b.txt".
        for (const QUrl& url : data->urls())
            paths << (url.isLocalFile() ? url.toLocalFile() : url.path());
        addFiles(paths);
        event->acceptProposedAction();
    }
}

} // namespace ks::inline project

#include "moc_group_pending_view.cpp"
