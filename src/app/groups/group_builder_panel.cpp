/*
 * Builds the form that creates or edits an agent group, holding members, topics and tags in string
 * lists and redrawing their widgets from those lists after each change. Tapping or dropping an
 * agent chip ends in addMember, which redraws the members and then the offered agents, because a
 * member is no longer offered. Chip rows are cleared by deleting their widgets at once, so a
 * handler running inside a chip's own click defers the redraw with a zero timer. Saving goes from
 * submit, which validates and blocks a second save, to the coroutine runSave, which awaits the
 * cubit and hands the saved group to the callback.
 */
#include "groups/group_builder_panel.h"

#include "agents_state/agents_cubit.h"
#include "agents_state/agents_state.h"
#include "groups/tag_chip.h"
#include "groups_state/agent_group_cubit.h"
#include "groups_state/tags_cubit.h"
#include "shared/icon_glyphs.h"
#include "theme/app_theme.h"
#include "ui/dialog_sheet.h"
#include "ui/flow_layout.h"
#include "ui/glyph_label.h"
#include "ui/icon_button.h"
#include "ui/settings_ui.h"
#include "ui/snack.h"
#include "ui/text_label.h"
#include "ui/toggle_switch.h"

#include <QApplication>
#include <QDialog>
#include <QDrag>
#include <QDragEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace ks::inline groups {

namespace {

constexpr char16_t kBack = IconGlyph::arrowBack;
constexpr char16_t kRemove = IconGlyph::remove;
constexpr char16_t kAdd = IconGlyph::add;
constexpr char16_t kClose = IconGlyph::close;
constexpr char16_t kSparkle = IconGlyph::autoAwesome;
constexpr char16_t kAgent = IconGlyph::smartToy;
constexpr char16_t kHandle = IconGlyph::dragIndicator;

// A chip that can be tapped and dragged; it stays in place, faded, while dragged.
class AgentChip : public QPushButton {
public:
    // Copies the name and takes over the callback, and reads the rest of the agent only while
    // constructing, so the chip does not depend on the AgentInfo staying alive.
    AgentChip(const AgentInfo& agent, bool dark, std::function<void()> onTap, QWidget* parent)
        : QPushButton(parent), m_name(agent.agentName), m_onTap(std::move(onTap)) {
        setObjectName(QStringLiteral("builderAgentChip"));
        setProperty("agentName", agent.agentName);
        // An empty display name counts as missing, so the chip falls back to the agent name and
        // does not show a bare icon.
        const QString label =
            agent.displayName && !agent.displayName->isEmpty() ? *agent.displayName : agent.agentName;
        setText(QString(QChar(kAgent)) + u' ' + GroupBuilderPanel::chipLabel(label));
        setToolTip(agent.description.value_or(agent.agentName));
        // The colour comes from the agent name, not the display name. The member rows use the same
        // call, so an agent keeps its colour when it moves from the offered chips into the group.
        const QColor c = AppTheme::agentColor(agent.agentName);
        // The ink is computed for the same 0.12 tint that the background uses; change both
        // together or the text contrast no longer matches what is drawn.
        setStyleSheet(
            QStringLiteral("QPushButton { border-radius: 12px; padding: 4px 10px; background: %1; color: "
                           "%2; border: 1px solid %3; }")
                .arg(AppTheme::css(c, 0.12),
                     AppTheme::css(AppTheme::chipInk(c, 0.12, AppTheme::hardestSurface(dark))),
                     AppTheme::css(c, 0.35)));
        setCursor(Qt::PointingHandCursor);
        connect(this, &QPushButton::clicked, this, [this] {
            if (m_onTap)
                m_onTap();
        });
    }

protected:
    // Remembers where the press began so that mouseMoveEvent can tell a drag from a tap. The base
    // class still gets the event, since a tap depends on its normal pressed and clicked handling.
    void mousePressEvent(QMouseEvent* e) override {
        m_press = e->position().toPoint();
        QPushButton::mousePressEvent(e);
    }
    // Starts a drag once the pointer has travelled far enough with the left button held; anything
    // shorter stays an ordinary button move. With a start distance of 10, a move of (4, 5) has
    // length 9 and can still end as a tap, while (6, 5) has length 11 and starts the drag.
    void mouseMoveEvent(QMouseEvent* e) override {
        if (!(e->buttons() & Qt::LeftButton) ||
            (e->position().toPoint() - m_press).manhattanLength() < QApplication::startDragDistance()) {
            QPushButton::mouseMoveEvent(e);
            return;
        }
        // Releases the pressed look before the drag takes over the mouse, so that the gesture does
        // not also count as a click and call m_onTap.
        setDown(false);
        // Owned by the window: a drop rebuilds the chips, this one included.
        auto* drag = new QDrag(window());
        auto* data = new QMimeData;
        // Carries the plain agent name as UTF-8, which dropEvent decodes the same way. The
        // shortened label on the chip is never used as an identifier.
        data->setData(QString::fromLatin1(GroupBuilderPanel::kAgentMime), m_name.toUtf8());
        drag->setMimeData(data);
        // The picture is taken before the opacity effect is set, so the travelling copy is drawn
        // at full strength.
        drag->setPixmap(grab());
        // The chip stays where it is, faded, while its copy travels with the pointer.
        auto* fade = new QGraphicsOpacityEffect(this);
        fade->setOpacity(0.3);
        setGraphicsEffect(fade);
        // exec runs its own event loop, and the drop and the zero timer started by addMember can
        // both be handled inside it. The chip may therefore be deleted by the time exec returns,
        // so nothing after it may touch the chip without checking this pointer. Setting a null
        // effect also deletes the fade, which the widget owns.
        QPointer<AgentChip> self(this);
        drag->exec(Qt::CopyAction);
        if (self)
            self->setGraphicsEffect(nullptr);
    }

private:
    // The raw agent name, used as the drag's payload.
    QString m_name;
    std::function<void()> m_onTap;
    // Press position in the chip's own coordinates, the same system that mouseMoveEvent compares
    // it with.
    QPoint m_press;
};

// Adds a heading row to the given column: bold text, a thin line that takes the spare width, and
// the hint if there is one. The label is returned because the members heading is rewritten with a
// new count on every rebuild.
QLabel* sectionLabel(const QString& text, const QString& hint, bool dark, QVBoxLayout* into,
                     QWidget* parent) {
    auto* row = new QHBoxLayout;
    auto* label = new TextLabel(text, parent);
    label->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 12px;"));
    row->addWidget(label);
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(
        QStringLiteral("background: %1;").arg(AppTheme::css(AppTheme::mutedMark(dark), 0.25)));
    row->addWidget(line, 1);
    if (!hint.isEmpty()) {
        auto* h = new TextLabel(hint, parent);
        h->setStyleSheet(
            QStringLiteral("color: %1; font-size: 11px;").arg(AppTheme::css(AppTheme::muted(dark))));
        row->addWidget(h);
    }
    into->addSpacing(6);
    into->addLayout(row);
    return label;
}

// Empties a layout but keeps the layout itself, so the caller can refill it. takeAt only detaches
// an item, so both the widget and the item must be deleted here. The widgets go immediately, not
// through deleteLater, so this must not run from a signal that one of them is still emitting.
void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

// The glyph is drawn as an icon: inside a text label it would fall back to whichever font
// claims that code point, which shows a box on some systems.
// The catalogue offers nothing of the user's own until it has been listed: never loaded, or
// holding only the agent the chat picked before any load. The project's list also holds the
// agents made inside this project, which a group of it is usually made of.
bool needsCatalogue(const AgentsState& state) {
    // Only the initial state and a loaded list without any editable agent ask for a load. An empty
    // loaded list counts too, as none_of is true for it. In every other state, loading included,
    // the answer is false, so a load under way is not started again.
    if (std::holds_alternative<AgentsInitial>(state))
        return true;
    const auto* loaded = std::get_if<AgentsLoaded>(&state);
    return loaded && std::none_of(loaded->agents.begin(), loaded->agents.end(),
                                  [](const AgentInfo& a) { return a.editable; });
}

QPushButton* plusChip(const QString& text, bool dark, QWidget* parent) {
    auto* b = new QPushButton(iconFromGlyph(kAdd, AppTheme::primary(dark), 18), text, parent);
    b->setProperty("ksVariant", QStringLiteral("text"));
    return b;
}

} // namespace

// Each entry gives name, description, member hint and rounds, in the order of the struct's fields.
// The hint only appears in the chip's tooltip; it adds no members. The list is built on first use
// and lives for the whole run, so returning a reference is fine.
const QList<GroupBuilderPanel::Template>& GroupBuilderPanel::templates() {
    static const QList<Template> list{
        {QStringLiteral("Strategy Board"), QStringLiteral("Discusses project strategy and next steps"),
         QStringLiteral("e.g. ceo-agent, cto-agent, pm-agent"), 3},
        {QStringLiteral("Code Review Panel"),
         QStringLiteral("Reviews code quality and architecture decisions"),
         QStringLiteral("e.g. lead-dev-agent, reviewer-agent, qa-agent"), 2},
        {QStringLiteral("Research Team"), QStringLiteral("Deep research and synthesis on a topic"),
         QStringLiteral("e.g. researcher-agent, analyst-agent, writer-agent"), 3},
    };
    return list;
}

// Treats `to` as a gap in the original list, so it may equal the size, meaning the end. Indexes
// out of range return the list unchanged.
QStringList GroupBuilderPanel::reorder(QStringList list, int from, int to) {
    if (from < 0 || from >= list.size() || to < 0 || to > list.size())
        return list;
    // Taking the entry out shifts everything after it one place left, so a later target must shift
    // too. For [a, b, c] from 0 to 2, `to` becomes 1, the rest is [b, c] and the result is [b, a,
    // c]; from 0 to 3 gives [b, c, a].
    if (from < to)
        --to;
    const QString moved = list.takeAt(from);
    list.insert(std::min<qsizetype>(to, list.size()), moved);
    return list;
}

// A label of 20 characters stays whole, while one of 21 becomes 18 plus the ellipsis, 19 in all.
// Lengths are counted in UTF-16 units, as QString does.
QString GroupBuilderPanel::chipLabel(const QString& label) {
    return label.size() > 20 ? label.left(18) + QStringLiteral("…") : label;
}

GroupBuilderPanel::GroupBuilderPanel(MaybeNull<AgentGroupCubit> groups, MaybeNull<AgentsCubit> agents,
                                     MaybeNull<TagsCubit> tags, std::optional<AgentGroup> group,
                                     QString projectId, std::function<void()> onBack,
                                     std::function<void(const AgentGroup&)> onSaved, bool isDark,
                                     QWidget* parent)
    : QWidget(parent), m_groups(groups), m_agents(agents), m_tagsCubit(tags),
      m_projectId(std::move(projectId)), m_onBack(std::move(onBack)), m_onSaved(std::move(onSaved)),
      m_dark(isDark) {
    setObjectName(QStringLiteral("groupBuilderPanel"));
    setAcceptDrops(true);
    // A given group puts the builder in edit mode. m_editId is set only here, and it decides the
    // title, whether templates are offered and whether runSave updates or creates. The lists are
    // copied, so nothing reaches the group itself before a save.
    if (group) {
        m_editId = group->groupId;
        m_rounds = group->discussionRounds;
        m_autoTrigger = group->autoTrigger;
        m_members = group->memberAgentNames;
        m_savedTopics = group->savedTopics;
        m_tags = group->tags;
    }
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 8, 12, 8);
    auto* back = new IconButton(kBack, QStringLiteral("Back"), this);
    back->setObjectName(QStringLiteral("builderBack"));
    back->setColors(AppTheme::onBg(isDark));
    connect(back, &QToolButton::clicked, this, [this] {
        if (m_onBack)
            m_onBack();
    });
    header->addWidget(back);
    m_title = new TextLabel(isEditing() ? QStringLiteral("Edit Group") : QStringLiteral("New Group"), this);
    m_title->setObjectName(QStringLiteral("builderTitle"));
    m_title->setStyleSheet(QStringLiteral("font-weight: 600; font-size: 16px;"));
    header->addWidget(m_title, 1);
    m_save = new QPushButton(QStringLiteral("Save Group"), this);
    m_save->setObjectName(QStringLiteral("builderSave"));
    m_save->setProperty("ksVariant", QStringLiteral("filled"));
    m_save->setDefault(true);
    connect(m_save, &QPushButton::clicked, this, &GroupBuilderPanel::submit);
    header->addWidget(m_save);
    outer->addLayout(header);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    // Room above the first field for its border and focus ring, which the viewport would cut.
    column->setContentsMargins(16, 10, 16, 16);
    column->setSpacing(8);

    m_name = new QLineEdit(group ? group->name : QString(), body);
    m_name->setObjectName(QStringLiteral("builderName"));
    m_name->setPlaceholderText(QStringLiteral("Group name *"));
    column->addWidget(m_name);
    m_desc = new QPlainTextEdit(group ? group->description.value_or(QString()) : QString(), body);
    m_desc->setObjectName(QStringLiteral("builderDescription"));
    m_desc->setPlaceholderText(QStringLiteral("Description (optional)"));
    // Room for two lines of text plus 16 pixels for the frame and margins; longer text scrolls
    // inside the field.
    m_desc->setFixedHeight(m_desc->fontMetrics().lineSpacing() * 2 + 16);
    // Tab moves on to the next control instead of typing a tab into the description.
    m_desc->setTabChangesFocus(true);
    column->addWidget(m_desc);

    auto* settings = new QHBoxLayout;
    settings->addWidget(new TextLabel(QStringLiteral("Rounds:"), body));
    auto* minus = new IconButton(kRemove, QStringLiteral("Fewer rounds"), body);
    // Dimmed when disabled at the range's ends.
    minus->setColors(AppTheme::onBg(isDark), QColor(), 18);
    m_minus = minus;
    m_minus->setObjectName(QStringLiteral("builderRoundsMinus"));
    connect(m_minus, &QToolButton::clicked, this, [this] { setRounds(m_rounds - 1); });
    settings->addWidget(m_minus);
    m_roundsValue = new TextLabel(body);
    m_roundsValue->setObjectName(QStringLiteral("builderRounds"));
    m_roundsValue->setStyleSheet(QStringLiteral("font-weight: 700;"));
    settings->addWidget(m_roundsValue);
    auto* plus = new IconButton(kAdd, QStringLiteral("More rounds"), body);
    plus->setColors(AppTheme::onBg(isDark), QColor(), 18);
    m_plus = plus;
    m_plus->setObjectName(QStringLiteral("builderRoundsPlus"));
    connect(m_plus, &QToolButton::clicked, this, [this] { setRounds(m_rounds + 1); });
    settings->addWidget(m_plus);
    settings->addSpacing(24);
    settings->addWidget(new TextLabel(QStringLiteral("Auto-trigger:"), body));
    auto* toggle = new ToggleSwitch(body);
    toggle->setObjectName(QStringLiteral("builderAutoTrigger"));
    toggle->setCheckable(true);
    toggle->setChecked(m_autoTrigger);
    connect(toggle, &QAbstractButton::toggled, this, [this](bool on) { m_autoTrigger = on; });
    settings->addWidget(toggle);
    settings->addStretch(1);
    column->addLayout(settings);
    // Needs the value label and both buttons, so it can only run after they have been created
    // above.
    refreshRounds();

    // Templates are a starting point for a new group only; an existing group already has its own
    // values.
    if (!isEditing()) {
        sectionLabel(QStringLiteral("Templates"), QString(), isDark, column, body);
        auto* wrap = new QWidget(body);
        auto* flow = new FlowLayout(wrap, 6, 6);
        for (const Template& t : templates()) {
            auto* chip = new QPushButton(QString(QChar(kSparkle)) + u' ' + t.name, wrap);
            chip->setObjectName(QStringLiteral("builderTemplate"));
            chip->setToolTip(t.description + u'\n' + u'(' + t.memberHint + u')' + u'\n' +
                             QStringLiteral("You'll need to create these agents first."));
            // The template is captured by value, so the click handler holds its own copy.
            connect(chip, &QPushButton::clicked, this, [this, t] { applyTemplate(t); });
            flow->addWidget(chip);
        }
        column->addWidget(wrap);
    }

    sectionLabel(QStringLiteral("Available Agents"), QString(), isDark, column, body);
    auto* search = new QLineEdit(body);
    search->setObjectName(QStringLiteral("builderAgentSearch"));
    search->setPlaceholderText(QStringLiteral("Search agents…"));
    connect(search, &QLineEdit::textChanged, this, &GroupBuilderPanel::setSearch);
    column->addWidget(search);
    m_agentWrap = new QWidget(body);
    new FlowLayout(m_agentWrap, 6, 6);
    column->addWidget(m_agentWrap);
    m_agentsNote = new TextLabel(body);
    m_agentsNote->setObjectName(QStringLiteral("builderAgentsNote"));
    m_agentsNote->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::muted(isDark))));
    column->addWidget(m_agentsNote);

    // Created with empty text, because rebuildMembers writes the heading together with the member
    // count.
    m_membersTitle = sectionLabel(QString(), QStringLiteral("drag to reorder"), isDark, column, body);
    m_membersEmpty = new TextLabel(QStringLiteral("Drop agents here, or click above to add"), body);
    m_membersEmpty->setObjectName(QStringLiteral("builderMembersEmpty"));
    m_membersEmpty->setAlignment(Qt::AlignCenter);
    m_membersEmpty->setFixedHeight(60);
    m_membersEmpty->setStyleSheet(
        QStringLiteral("border: 1px dashed %1; border-radius: 8px; color: %2;")
            .arg(AppTheme::css(AppTheme::mutedMark(isDark), 0.5), AppTheme::css(AppTheme::muted(isDark))));
    column->addWidget(m_membersEmpty);
    m_memberList = new QListWidget(body);
    m_memberList->setObjectName(QStringLiteral("builderMembers"));
    m_memberList->setDragDropMode(QAbstractItemView::InternalMove);
    m_memberList->setDefaultDropAction(Qt::MoveAction);
    // The list is always made tall enough for all its rows, so the surrounding scroll area does
    // the scrolling.
    m_memberList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Dragging a row changes the list widget first, and m_members is then read back from it. This
    // is the reverse of every other change to the members, where m_members changes first and the
    // list is rebuilt from it.
    connect(m_memberList->model(), &QAbstractItemModel::rowsMoved, this, [this] {
        // The list moved its own rows; the members follow its order.
        QStringList order;
        for (int i = 0; i < m_memberList->count(); ++i)
            order << m_memberList->item(i)->data(Qt::UserRole).toString();
        // The new order is taken only if it has as many entries as the members, so a list caught
        // with a different number of rows cannot drop or add one.
        if (order.size() == m_members.size())
            m_members = order;
        // rebuildMembers clears the list, which must not happen while its model is still reporting
        // the move, so it waits for the next turn of the event loop.
        QTimer::singleShot(0, this, [this] { rebuildMembers(); });
    });
    column->addWidget(m_memberList);

    sectionLabel(QStringLiteral("Topic Templates (optional)"),
                 QStringLiteral("shown as chips in Start Discussion"), isDark, column, body);
    m_topicWrap = new QWidget(body);
    new FlowLayout(m_topicWrap, 6, 6);
    column->addWidget(m_topicWrap);
    sectionLabel(QStringLiteral("Tags (optional)"), QStringLiteral("leave empty to auto-generate"), isDark,
                 column, body);
    m_tagWrap = new QWidget(body);
    new FlowLayout(m_tagWrap, 6, 6);
    column->addWidget(m_tagWrap);
    column->addStretch(1);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    // These run after all the section widgets exist and after the lists were copied from the
    // group. rebuildAgents also reads m_members, to leave out agents already in the group.
    rebuildMembers();
    rebuildTopics();
    rebuildTags();
    if (m_agents) {
        // Connected before the deferred init, so that the states the load passes through reach
        // rebuildAgents and the note and chips follow them.
        connect(m_agents, &CubitBase::stateChanged, this, &GroupBuilderPanel::rebuildAgents);
        QPointer<AgentsCubit> agentsCubit = m_agents;
        // The state is checked when the timer fires, not now, so a catalogue loaded in the
        // meantime is not requested again. The timer is dropped if the panel is destroyed first,
        // and the QPointer covers the cubit going away. An empty project id is passed on as no
        // project.
        QTimer::singleShot(0, this, [agentsCubit, projectId = m_projectId] {
            if (agentsCubit && needsCatalogue(agentsCubit->state()))
                agentsCubit->init(projectId.isEmpty() ? std::nullopt : std::optional<QString>(projectId));
        });
    }
    rebuildAgents();
    // Focus is set one event loop turn later, when the caller has had the chance to place the
    // panel in its window. The field is the timer's context, so nothing runs if it is already
    // gone.
    QTimer::singleShot(0, m_name, [name = m_name] { name->setFocus(); });
}

// Stores the value as given. The range of 1 to 5 is kept by refreshRounds, which disables the
// button that would step outside it, so other callers must pass a value within that range.
void GroupBuilderPanel::setRounds(int rounds) {
    m_rounds = rounds;
    refreshRounds();
}

// At 1 the minus button is off and at 5 the plus button is off; between them both work.
void GroupBuilderPanel::refreshRounds() {
    m_roundsValue->setText(QString::number(m_rounds));
    m_minus->setEnabled(m_rounds > 1);
    m_plus->setEnabled(m_rounds < 5);
}

// Fills the name and description only where they are empty, so typed text survives, but always
// replaces the rounds. With "Sprint" already typed, picking Strategy Board keeps that name, fills
// an empty description and sets the rounds to 3.
void GroupBuilderPanel::applyTemplate(const Template& t) {
    if (m_name->text().isEmpty())
        m_name->setText(t.name);
    if (m_desc->toPlainText().isEmpty())
        m_desc->setPlainText(t.description);
    setRounds(t.rounds);
}

void GroupBuilderPanel::setSearch(const QString& text) {
    m_search = text;
    rebuildAgents();
}

// Lists the editable agents that are not yet members, in catalogue order. The search ignores case
// and matches part of the agent name or the description. With no cubit, or in any state other than
// loaded, the result is empty, and rebuildAgents relies on this.
QStringList GroupBuilderPanel::offeredAgents() const {
    QStringList out;
    if (!m_agents)
        return out;
    const auto* loaded = std::get_if<AgentsLoaded>(&m_agents->state());
    if (!loaded)
        return out;
    const QString needle = m_search.toLower();
    for (const AgentInfo& a : loaded->agents) {
        if (!a.editable || m_members.contains(a.agentName))
            continue;
        if (!needle.isEmpty() && !a.agentName.toLower().contains(needle) &&
            !(a.description && a.description->toLower().contains(needle)))
            continue;
        out << a.agentName;
    }
    return out;
}

// isVisibleTo asks whether the note would show if the panel were shown, so the answer is right
// even before the panel is on screen.
QString GroupBuilderPanel::agentsNote() const {
    return m_agentsNote->isVisibleTo(this) ? m_agentsNote->text() : QString();
}

// Redraws the chips from offeredAgents and shows the note in their place when there are none. It
// runs on a cubit state change, a new search text or a change of members.
void GroupBuilderPanel::rebuildAgents() {
    clearLayout(m_agentWrap->layout());
    const bool loading = m_agents && std::holds_alternative<AgentsLoading>(m_agents->state());
    const QStringList offered = offeredAgents();
    // Loading is tested first: no agents are offered in that state either, and the texts for an
    // empty list would mislead.
    if (loading) {
        m_agentsNote->setText(QStringLiteral("Loading agents…"));
    } else if (offered.isEmpty()) {
        m_agentsNote->setText(!m_search.isEmpty() ? QStringLiteral("No agents match")
                              : !m_members.isEmpty()
                                  ? QStringLiteral("All your agents added to group")
                                  : QStringLiteral("Create agents first — only your agents appear here"));
    }
    m_agentsNote->setVisible(loading || offered.isEmpty());
    m_agentWrap->setVisible(!offered.isEmpty());
    if (offered.isEmpty())
        return;
    // std::get throws on another state, and m_agents may be null. Both are ruled out here because
    // offeredAgents returns names only from a loaded cubit; keep the early return above.
    const auto& all = std::get<AgentsLoaded>(m_agents->state()).agents;
    // Walks the full records, not the offered names, because a chip also needs the display name
    // and description.
    for (const AgentInfo& a : all) {
        if (!offered.contains(a.agentName))
            continue;
        // The callback needs its own copy of the name, as the chip can outlive the state this
        // reference points into.
        const QString name = a.agentName;
        m_agentWrap->layout()->addWidget(new AgentChip(
            a, m_dark, [this, name] { addMember(name); }, m_agentWrap));
    }
}

// Shared by chip taps and drops. New members go to the end, and an empty or already present name
// changes nothing.
void GroupBuilderPanel::addMember(const QString& agentName) {
    if (agentName.isEmpty() || m_members.contains(agentName))
        return;
    m_members.append(agentName);
    rebuildMembers();
    // Deferred because the caller may be the tapped chip's click handler or a drop during its
    // drag, and rebuildAgents deletes that chip.
    QTimer::singleShot(0, this, [this] { rebuildAgents(); });
}

// Rebuilds both sections at once, so it must not be called directly from a signal of a member row.
// The agent becomes available again as soon as it leaves the group, provided it still matches the
// search.
void GroupBuilderPanel::removeMember(const QString& agentName) {
    m_members.removeAll(agentName);
    rebuildMembers();
    rebuildAgents();
}

// The positions follow the rules of reorder; one that is out of range leaves the order as it was.
void GroupBuilderPanel::moveMember(int from, int to) {
    m_members = reorder(m_members, from, to);
    rebuildMembers();
}

// Redraws the heading, the empty hint and every row from m_members. The hint and the list are
// never shown together.
void GroupBuilderPanel::rebuildMembers() {
    m_membersTitle->setText(QStringLiteral("Group Members (%1)").arg(m_members.size()));
    m_membersEmpty->setVisible(m_members.isEmpty());
    m_memberList->setVisible(!m_members.isEmpty());
    m_memberList->clear();
    for (const QString& name : m_members) {
        auto* item = new QListWidgetItem(m_memberList);
        // The visible name sits in the row widget, so the item carries it as data too; the
        // rowsMoved handler reads the new order from there.
        item->setData(Qt::UserRole, name);
        // Drop is left out of the flags on purpose: a dragged row can then land between rows but
        // not on top of one.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(6, 2, 6, 2);
        const QColor c = AppTheme::agentColor(name);
        auto* badge = new TextLabel(QString(QChar(kAgent)), row);
        badge->setAlignment(Qt::AlignCenter);
        badge->setFixedSize(24, 24);
        badge->setStyleSheet(
            QStringLiteral("border-radius: 12px; background: %1; color: %2; font-family: \"%3\";")
                .arg(AppTheme::css(c, 0.18), AppTheme::css(c), AppTheme::iconFontFamily()));
        line->addWidget(badge);
        auto* label = new TextLabel(name, row);
        label->setTextFormat(Qt::PlainText);
        line->addWidget(label, 1);
        auto* handle = new TextLabel(QString(QChar(kHandle)), row);
        handle->setStyleSheet(
            QStringLiteral("font-family: \"%1\"; color: %2;")
                .arg(AppTheme::iconFontFamily(), AppTheme::css(AppTheme::mutedMark(m_dark))));
        line->addWidget(handle);
        auto* remove = new IconButton(kClose, QStringLiteral("Remove"), row);
        remove->setObjectName(QStringLiteral("builderRemoveMember"));
        // The click comes from a button inside the row that removeMember is about to clear away,
        // so the removal waits until the click has finished.
        connect(remove, &QToolButton::clicked, this,
                [this, name] { QTimer::singleShot(0, this, [this, name] { removeMember(name); }); });
        line->addWidget(remove);
        item->setSizeHint(QSize(0, 34));
        m_memberList->setItemWidget(item, row);
    }
    // 34 matches the row height hint above, with 6 pixels spare for the frame: three members give
    // 3 * 34 + 6 = 108. Change both numbers together.
    m_memberList->setFixedHeight(int(m_members.size()) * 34 + 6);
}

// Surrounding spaces are dropped before the checks, so blank text adds nothing. Duplicates are
// compared with case, so "Plan" and "plan" are two topics.
void GroupBuilderPanel::addTopic(const QString& text) {
    const QString topic = text.trimmed();
    if (topic.isEmpty() || m_savedTopics.contains(topic))
        return;
    m_savedTopics.append(topic);
    rebuildTopics();
}

// Tags are lowercased before the duplicate check: " Auth " is stored as "auth", and adding "AUTH"
// afterwards does nothing.
void GroupBuilderPanel::addTag(const QString& text) {
    const QString tag = text.trimmed().toLower();
    if (tag.isEmpty() || m_tags.contains(tag))
        return;
    m_tags.append(tag);
    rebuildTags();
}

void GroupBuilderPanel::rebuildTopics() {
    clearLayout(m_topicWrap->layout());
    for (const QString& topic : m_savedTopics) {
        auto* chip = new QPushButton(topic + u' ' + QChar(kClose), m_topicWrap);
        chip->setObjectName(QStringLiteral("builderTopic"));
        chip->setToolTip(QStringLiteral("Remove"));
        // The topic leaves the list at once, so a save right after the click no longer includes
        // it. Only the redraw waits, because it deletes the chip being clicked.
        connect(chip, &QPushButton::clicked, this, [this, topic] {
            m_savedTopics.removeAll(topic);
            QTimer::singleShot(0, this, [this] { rebuildTopics(); });
        });
        m_topicWrap->layout()->addWidget(chip);
    }
    auto* add = plusChip(QStringLiteral("Add topic"), m_dark, m_topicWrap);
    add->setObjectName(QStringLiteral("builderAddTopic"));
    connect(add, &QPushButton::clicked, this, [this] {
        askText(QStringLiteral("Add Topic Template"), QStringLiteral("e.g. Plan the next sprint"), QString(),
                [this](const QString& text) { addTopic(text); });
    });
    m_topicWrap->layout()->addWidget(add);
}

void GroupBuilderPanel::rebuildTags() {
    clearLayout(m_tagWrap->layout());
    for (const QString& tag : m_tags) {
        // The callback passed here drops the tag at once and redraws later, in the same way as the
        // topic chips.
        auto* chip = new TagChip(
            tag,
            [this, tag] {
                m_tags.removeAll(tag);
                QTimer::singleShot(0, this, [this] { rebuildTags(); });
            },
            m_tagsCubit, m_tagWrap);
        m_tagWrap->layout()->addWidget(chip);
    }
    auto* add = plusChip(QStringLiteral("Add tag"), m_dark, m_tagWrap);
    add->setObjectName(QStringLiteral("builderAddTag"));
    connect(add, &QPushButton::clicked, this, [this] {
        askText(QStringLiteral("Add Tag"), QStringLiteral("e.g. auth, sprint, backend"),
                QStringLiteral("lowercase, hyphens ok"), [this](const QString& text) { addTag(text); });
    });
    m_tagWrap->layout()->addWidget(add);
}

// Asks for one line of text and passes it to onAdd only when the dialog is accepted; cancelling
// calls nothing. The text is passed on untrimmed and may be empty, which addTopic and addTag both
// handle. The dialog deletes itself once closed.
void GroupBuilderPanel::askText(const QString& title, const QString& hint, const QString& note,
                                std::function<void(const QString&)> onAdd) {
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("builderAskDialog"));
    dialog->setWindowTitle(title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(10);
    auto* heading = new TextLabel(title, dialog);
    heading->setStyleSheet(QStringLiteral("font-weight: 600; font-size: 15px;"));
    column->addWidget(heading);
    auto* field = new QLineEdit(dialog);
    field->setPlaceholderText(hint);
    // Wide enough for its example text and a few words of one's own.
    field->setMinimumWidth(320);
    column->addWidget(field);
    if (!note.isEmpty()) {
        auto* n = new TextLabel(note, dialog);
        n->setStyleSheet(
            QStringLiteral("color: %1; font-size: 11px;").arg(AppTheme::css(AppTheme::muted(m_dark))));
        column->addWidget(n);
    }
    // As the app's other questions: the way out as a text button, the answer filled and the default.
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    settingsUi::makeText(cancel);
    auto* add = new QPushButton(QStringLiteral("Add"), dialog);
    add->setObjectName(QStringLiteral("builderAskAdd"));
    // As the default button, it lets Enter in the field confirm the dialog.
    add->setDefault(true);
    connect(add, &QPushButton::clicked, dialog, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    buttons->addWidget(cancel);
    buttons->addWidget(add);
    column->addLayout(buttons);
    QPointer<GroupBuilderPanel> self(this);
    // The field belongs to the dialog, which still exists while it emits accepted, so its text can
    // be read here.
    connect(dialog, &QDialog::accepted, this, [self, field, onAdd] {
        if (self)
            onAdd(field->text());
    });
    field->setFocus();
    openAsSheet(dialog, this);
}

// Accepts only drags that carry an agent name in the panel's own format. Any other drag is left
// unaccepted, so it leads to no drop here.
void GroupBuilderPanel::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasFormat(QString::fromLatin1(kAgentMime))) {
        m_membersEmpty->setText(QStringLiteral("Drop here to add"));
        event->acceptProposedAction();
    }
}

// Restores the hint first, so that it is right on every path, including a drop without a name. The
// name then goes through addMember, which ignores an agent already in the group.
void GroupBuilderPanel::dropEvent(QDropEvent* event) {
    m_membersEmpty->setText(QStringLiteral("Drop agents here, or click above to add"));
    const QByteArray name = event->mimeData()->data(QString::fromLatin1(kAgentMime));
    if (name.isEmpty())
        return;
    addMember(QString::fromUtf8(name));
    event->acceptProposedAction();
}

// Checks the form, blocks a second save and collects the input. The flag is tested as well as the
// button being disabled, because submit can also be called directly.
void GroupBuilderPanel::submit() {
    if (m_saving)
        return;
    if (m_name->text().trimmed().isEmpty()) {
        Snack::show(this, QStringLiteral("Group name is required"), 4000, true);
        return;
    }
    if (m_members.isEmpty()) {
        Snack::show(this, QStringLiteral("Add at least one agent to the group"), 4000, true);
        return;
    }
    // Must come before m_saving is set: without a group cubit no save would run to clear the flag
    // again.
    if (!m_groups)
        return;
    m_saving = true;
    m_save->setEnabled(false);
    m_save->setText(QStringLiteral("Saving…"));
    AgentGroupInput input;
    input.name = m_name->text().trimmed();
    const QString desc = m_desc->toPlainText().trimmed();
    // A blank description is left unset, not sent as an empty string. Tags are likewise set only
    // when there are some, while the topics are always passed, even as an empty list.
    if (!desc.isEmpty())
        input.description = desc;
    input.discussionRounds = m_rounds;
    input.memberAgentNames = m_members;
    input.autoTrigger = m_autoTrigger;
    input.savedTopics = m_savedTopics;
    if (!m_tags.isEmpty())
        input.tags = m_tags;
    runSave(std::move(input));
}

// Takes the input by value so that it lives in the coroutine's own frame and not in submit, which
// returns at the first suspension.
QCoro::Task<void> GroupBuilderPanel::runSave(AgentGroupInput input) {
    QPointer<GroupBuilderPanel> self(this);
    QPointer<AgentGroupCubit> groups = m_groups;
    std::optional<AgentGroup> saved;
    // The edited group's id picks the call; only creating a group needs the project id.
    if (m_editId)
        saved = co_await groups->updateGroup(*m_editId, std::move(input));
    else
        saved = co_await groups->createGroup(std::move(input), m_projectId);
    // The panel may have been closed while the request ran. No member may be touched after the
    // await until this check has passed.
    if (!self)
        co_return;
    // Unlocks the form whether or not the save worked. Without a result the builder stays open
    // with its input intact, ready for another try.
    m_saving = false;
    m_save->setEnabled(true);
    m_save->setText(QStringLiteral("Save Group"));
    // Kept as the last step because the callback may close and destroy this panel; nothing after
    // it uses a member.
    if (saved && m_onSaved)
        m_onSaved(*saved);
}

} // namespace ks::inline groups

#include "moc_group_builder_panel.cpp"
