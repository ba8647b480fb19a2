/*
 * Shows a project's agents as a sectioned gallery, with a detail page and an editor that take its
 * place. State flows one way: the catalogue cubit, the add trigger and the user's actions change a
 * few members (type filter, detail agent, editing name and record), and then render() rebuilds the
 * view from them. An editing name wins over the rest, so while it is set the editor page shows and
 * the shell keeps its last content. Callbacks and coroutines may run after the board is gone, so
 * they hold it through a QPointer and test that before touching a member.
 */
#include "agents/agents_board.h"

#include "agents/agent_card.h"
#include "agents/agent_editor.h"
#include "agents_state/agents_cubit.h"
#include "api/agent_api.h"
#include "api/backend_session.h"
#include "home_state/home_cubit.h"
#include "shared/errors.h"
#include "shared/icon_glyphs.h"
#include "shared/observable.h"
#include "shared/shown_error.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "theme/fixed_colours.h"
#include "ui/glyph_label.h"
#include "ui/icon_button.h"
#include "ui/masonry_grid.h"
#include "ui/text_label.h"
#include "ui/toast.h"
#include "ui/ws_tab_shell.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

namespace ks::inline agents {

namespace {
// The project id that marks the personal board; sectionsFor compares both the board's id and an
// agent's id with it.
const QString kDefaultProject = QStringLiteral("__default__");
constexpr char16_t kVerified = IconGlyph::verified;
constexpr char16_t kPerson = IconGlyph::person;
constexpr char16_t kAgentsBoardRobot = IconGlyph::smartToy;
constexpr char16_t kAgentsBoardBack = IconGlyph::arrowBack;
constexpr char16_t kAgentsBoardEdit = IconGlyph::edit;

// Builds a section title: glyph, text, and a thin line whose stretch of 1 takes the width left
// over. Colours are read from the applied theme at build time, so a header keeps them until it is
// built again.
QWidget* sectionHeader(char16_t icon, const QString& title, QWidget* parent) {
    const KsToolkitTheme& theme = AppliedTheme::instance().theme();
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(6);
    layout->addWidget(glyphLabel(icon, theme.scheme.primary, 16, row));
    auto* label = new TextLabel(title, row);
    label->setStyleSheet(
        QStringLiteral("color: %1; font-weight: 700;").arg(AppTheme::css(theme.ink.primary)));
    layout->addWidget(label);
    auto* rule = new QFrame(row);
    rule->setFixedHeight(1);
    rule->setStyleSheet(QStringLiteral("background: %1;")
                            .arg(AppTheme::css(QColor::fromRgb(AppTheme::palette(theme.isDark()).divider))));
    layout->addWidget(rule, 1, Qt::AlignVCenter);
    return row;
}

// One label and value line of the detail page. The fixed label width lines the values up from row
// to row. The value's object name carries the label, for example "detailValue:Type", so a row can
// be found by name; changing a label changes that name too.
QWidget* detailRow(const QString& label, const QString& value, QWidget* parent) {
    const bool dark = AppliedTheme::instance().isDark();
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    auto* l = new TextLabel(label, row);
    l->setFixedWidth(90);
    l->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    l->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::muted(dark))));
    auto* v = new TextLabel(value, row);
    v->setObjectName(QStringLiteral("detailValue:") + label);
    v->setWordWrap(true);
    v->setTextInteractionFlags(Qt::TextSelectableByMouse);
    v->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::onBg(dark))));
    layout->addWidget(l);
    layout->addWidget(v, 1);
    return row;
}
} // namespace

// Sorts agents into sections, keeping their order within each. The platform test comes first, so a
// platform agent lands there on any board. On board "p1", a platform agent goes to platform, an
// agent of "p1" to yours, and an editable agent of "__default__" to templates. A "__default__"
// agent that is not editable gets no section there, while on the personal board it would be in
// yours.
AgentsBoard::Sections AgentsBoard::sectionsFor(const std::vector<AgentInfo>& agents,
                                               const QString& projectId) {
    Sections s;
    const bool personal = projectId == kDefaultProject;
    for (const AgentInfo& a : agents) {
        if (a.isPlatform()) {
            s.platform.push_back(a);
        } else if (personal) {
            s.yours.push_back(a);
        } else if (a.projectId.value_or(QString()) != kDefaultProject) {
            // An agent without a project id counts as an empty string here, which differs from the
            // default project, so it is listed under yours.
            s.yours.push_back(a);
        } else if (a.editable) {
            s.templates.push_back(a);
        }
    }
    return s;
}

// Collects the distinct agent types for the filter chips: types "task", "chat", "task" give "all",
// "chat", "task". An empty list still gives "all".
QStringList AgentsBoard::typeChips(const std::vector<AgentInfo>& agents) {
    QStringList types;
    for (const AgentInfo& a : agents)
        if (!types.contains(a.agentType))
            types << a.agentType;
    // The comparison is case-sensitive, so "Zeta" sorts before "alpha". "all" is added after the
    // sort, which keeps it in front whatever the other names are.
    std::sort(types.begin(), types.end(),
              [](const QString& a, const QString& b) { return a.compare(b) < 0; });
    types.prepend(QStringLiteral("all"));
    return types;
}

// The shell is the lasting page of the stack; the editor joins it while something is edited. Both
// the catalogue and the trigger may be null: the board then skips that connection and still
// renders, so it has content before the first state change.
AgentsBoard::AgentsBoard(AgentsCubit* agents, HomeCubit* home, QString projectId, ObservableBase* addTrigger,
                         QWidget* parent)
    : QWidget(parent), m_agents(agents), m_home(home), m_projectId(std::move(projectId)),
      m_trigger(addTrigger) {
    m_pages = new QStackedLayout(this);
    m_shell = new WsTabShell(this);
    m_pages->addWidget(m_shell);
    if (m_agents)
        connect(m_agents, &CubitBase::stateChanged, this, &AgentsBoard::render);
    if (m_trigger)
        connect(m_trigger, &ObservableBase::changed, this, &AgentsBoard::onAddTriggered);
    render();
}

void AgentsBoard::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_opened)
        return;
    // Set before the timer is queued, so a further show event can't queue a second load.
    m_opened = true;
    // After the first frame, and only while still shown.
    QPointer<AgentsBoard> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && self->isVisible() && self->m_agents)
            self->m_agents->init(self->m_projectId);
    });
}

// The pointer is valid only while an agent is edited or created: render() schedules the editor for
// deletion and clears the member once the editing name is gone. Don't keep it across a render.
AgentEditor* AgentsBoard::editor() const {
    return m_editor;
}

// An empty optional means no filter, which is what the "all" chip stands for.
void AgentsBoard::setTypeFilter(std::optional<QString> type) {
    m_typeFilter = std::move(type);
    render();
}

// Stores a copy of the agent, so the detail page survives a reload of the catalogue but goes on
// showing the values from the moment it was opened.
void AgentsBoard::openDetail(const AgentInfo& agent) {
    m_detailAgent = agent;
    render();
}

void AgentsBoard::closeDetail() {
    m_detailAgent.reset();
    render();
}

// The selection call comes before the signal, so a directly connected slot runs after it. Without
// a catalogue the signal is still sent.
void AgentsBoard::chatWith(const AgentInfo& agent) {
    if (m_agents)
        m_agents->selectAgent(agent, m_home);
    Q_EMIT chatRequested(agent.agentName);
}

// Fetches the full record, then opens the editor through render(). The agent is taken by value
// because the coroutine outlives the caller's reference. A null catalogue throws inside the try,
// so it takes the same fallback as a failed request.
QCoro::Task<void> AgentsBoard::editAgent(AgentInfo agent) {
    QPointer<AgentsBoard> self(this);
    AgentDraftRecord record;
    try {
        if (!m_agents)
            throw PlainException(QStringLiteral("No agent catalogue"));
        AgentApi& api = m_agents->backend().client<AgentApi>();
        record = co_await api.getUserAgentDetail(agent.agentName);
    } catch (const std::exception&) {
        // The card's own values, so that the editor still opens on something.
        record = AgentDraftRecord{};
        record.name = agent.agentName;
        record.description = agent.description.value_or(QString());
    }
    // The board may have been destroyed during the await. Up to here only locals of the coroutine
    // are used after it; members are safe to reach only past this test.
    if (!self)
        co_return;
    self->m_editingName = agent.agentName;
    self->m_editingRecord = record;
    self->render();
}

QCoro::Task<void> AgentsBoard::cloneAgent(AgentInfo agent) {
    QPointer<AgentsBoard> self(this);
    QPointer<AgentsCubit> agents = m_agents;
    if (!agents)
        co_return;
    // Copied into the coroutine so that the id stays valid even if the board goes away while the
    // clone runs.
    const QString target = m_projectId;
    try {
        co_await agents->cloneAgent(agent.agentName, target);
        if (self)
            Toast::show(self, agent.label() + QStringLiteral(" added to project"), 2000, 280);
    } catch (const std::exception& e) {
        if (self)
            Toast::show(self, QStringLiteral("Clone failed: ") + shownErrorText(e), 3000, 0, true);
    }
}

// Requests create mode with the marker "new", which renderEditor turns into an empty agent name.
// The record is dropped so that nothing from an earlier edit goes along. This also works with the
// editor already open, where it switches the mode.
void AgentsBoard::onAddTriggered() {
    m_editingName = QStringLiteral("new");
    m_editingRecord.reset();
    render();
}

// Brings the editor page to the front, creating the editor on first use. Its callbacks close it by
// clearing the editing name and record and calling render(), which then takes the page down.
void AgentsBoard::renderEditor() {
    const bool create = m_editingName == QLatin1String("new");
    const std::optional<QString> name = create ? std::nullopt : m_editingName;
    if (m_editor) {
        // One long-lived editor: new values change its mode, not what the user typed.
        if (create)
            m_editor->setAgent(std::nullopt, std::nullopt);
        m_pages->setCurrentWidget(m_editor);
        return;
    }
    // The editor talks to the backend through the catalogue's session; without a catalogue
    // there is nothing to edit in.
    if (!m_agents)
        return;
    QPointer<AgentsBoard> self(this);
    AgentEditor::Callbacks callbacks;
    callbacks.onClose = [self] {
        if (!self)
            return;
        self->m_editingName.reset();
        self->m_editingRecord.reset();
        self->render();
    };
    callbacks.onSaved = [self] {
        if (!self)
            return;
        // The reload is asked for while the editing name is still set. If it changes the state at
        // once, the render this causes leaves the editor in place, and the editor closes with the
        // render below.
        if (self->m_agents)
            self->m_agents->init(self->m_projectId);
        self->m_editingName.reset();
        self->m_editingRecord.reset();
        self->render();
    };
    callbacks.onDelete = [self](const QString& agentName) {
        if (!self)
            return;
        // The board's own project is reloaded: the catalogue here lists this workspace.
        if (self->m_agents)
            self->m_agents->deleteAgent(agentName, self->m_projectId);
        self->m_editingName.reset();
        self->m_editingRecord.reset();
        self->render();
    };
    m_editor = new AgentEditor(m_agents->backend().client<AgentApi>(), name,
                               create ? std::nullopt : m_editingRecord, m_projectId, callbacks, this);
    m_pages->addWidget(m_editor);
    m_pages->setCurrentWidget(m_editor);
}

// Rebuilds the view from the members and the cubit's state. With an editing name it stops at the
// editor; otherwise it removes a leftover editor, filters the agents and gives the shell a whole
// new configuration.
void AgentsBoard::render() {
    if (m_editingName) {
        renderEditor();
        return;
    }
    if (m_editor) {
        m_pages->removeWidget(m_editor);
        // Taking the editor out of the layout leaves it a child of the board, so it is hidden
        // until it is deleted.
        m_editor->hide();
        // Deletion is deferred because render() can be running inside one of the editor's own
        // callbacks; deleting it at once would destroy an object whose code is still on the stack.
        m_editor->deleteLater();
        m_editor = nullptr;
    }
    m_pages->setCurrentWidget(m_shell);

    // A copy of the state, kept for the whole function because the pointers from get_if point into
    // it. Without a catalogue it is the initial state: neither loading nor failed.
    const AgentsState state = m_agents ? m_agents->state() : AgentsState{AgentsInitial{}};
    const auto* loaded = std::get_if<AgentsLoaded>(&state);
    std::vector<AgentInfo> all = loaded ? loaded->agents : std::vector<AgentInfo>{};
    std::vector<AgentInfo> filtered;
    for (const AgentInfo& a : all)
        if (!m_typeFilter || a.agentType == *m_typeFilter)
            filtered.push_back(a);

    WsTabShell::Config c;
    c.isLoading = std::holds_alternative<AgentsLoading>(state);
    if (const auto* error = std::get_if<AgentsError>(&state))
        c.error = error->message;
    QPointer<AgentsBoard> self(this);
    c.onRetry = [self] {
        if (self && self->m_agents)
            self->m_agents->init(self->m_projectId);
    };
    c.emptyIcon = kAgentsBoardRobot;
    // A loaded catalogue with a filter set gets the text about the filter; otherwise the text
    // invites the user to create an agent.
    if (loaded && m_typeFilter) {
        c.emptyTitle = QStringLiteral("No agents match your search.");
        c.emptySubtitle = QStringLiteral("Try a different filter.");
    } else {
        c.emptyTitle = QStringLiteral("No agents yet.");
        c.emptySubtitle = QStringLiteral("Use the + button to create an agent with AI.");
    }
    // Chips come from the unfiltered list, so picking one type doesn't make the others disappear.
    const QStringList types = typeChips(all);
    for (const QString& type : types) {
        const bool isAll = type == QLatin1String("all");
        // With the filter on "chat", the "chat" chip is selected and "all" is not; with no filter
        // only "all" is.
        const bool selected = isAll ? !m_typeFilter : m_typeFilter == type;
        c.filterChips << WsFilterChipConfig{type, selected, [self, type, isAll, selected] {
                                                if (!self)
                                                    return;
                                                // Tapping the selected chip clears the filter, the
                                                // same as tapping "all".
                                                if (isAll || selected)
                                                    self->setTypeFilter(std::nullopt);
                                                else
                                                    self->setTypeFilter(type);
                                            }};
    }
    c.padding = QMargins(12, 10, 12, 80);
    c.itemCount = 0; // the sectioned gallery below is the body whenever there are agents
    // The page is built anew on each such render, without a parent, and passed on in the
    // configuration; m_detail follows the newest one. It doesn't depend on the loaded state, so an
    // open detail page stays through loading and errors.
    if (m_detailAgent) {
        m_detail = buildDetail(*m_detailAgent);
        c.detailView = m_detail;
    } else {
        m_detail = nullptr;
    }
    // When nothing is loaded or the filter matches no agent, no body is set, which together with
    // the item count of 0 leaves the shell with the empty texts above.
    if (loaded && !filtered.empty()) {
        m_gallery = buildGallery(filtered);
        c.customBody = m_gallery;
    } else {
        m_gallery = nullptr;
    }
    m_shell->setConfig(std::move(c));
    m_shell->setAddTrigger(nullptr); // the board answers the trigger itself
}

// Builds the scrolling body with one header and one card grid for each section that has agents.
// The returned widget has no parent yet.
QWidget* AgentsBoard::buildGallery(const std::vector<AgentInfo>& filtered) {
    const Sections sections = sectionsFor(filtered, m_projectId);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(12, 10, 12, 80);
    column->setSpacing(0);
    QPointer<AgentsBoard> self(this);

    // Describes one section. The agents pointer refers to the local sections and must not outlive
    // this function. isTemplate gives the cards a clone action, editable gives them edit and
    // delete.
    struct SectionSpec {
        const std::vector<AgentInfo>* agents;
        char16_t icon;
        QString title;
        bool isTemplate;
        bool editable;
    };
    const SectionSpec specs[] = {
        {&sections.platform, kVerified, QStringLiteral("Platform"), false, false},
        {&sections.yours, kPerson, QStringLiteral("Your agents"), false, true},
        {&sections.templates, glyph::sparkle, QStringLiteral("Templates"), true, false},
    };
    // The gap goes between shown sections only. If Platform is empty, "Your agents" starts without
    // one and "Templates" gets 10 pixels above it.
    bool first = true;
    for (const SectionSpec& spec : specs) {
        if (spec.agents->empty())
            continue;
        if (!first)
            column->addSpacing(10);
        first = false;
        column->addWidget(sectionHeader(spec.icon, spec.title, content));
        auto* grid = new MasonryGrid(content);
        grid->setObjectName(QStringLiteral("section:") + spec.title);
        grid->setMetrics(WsTabShell::gridMetrics({}));
        grid->setFitsContent(true);
        // The card builder is handed to the grid and can run after this function has returned, so
        // it shares ownership of a copy instead of using the local sections.
        auto agents = std::make_shared<const std::vector<AgentInfo>>(*spec.agents);
        const bool isTemplate = spec.isTemplate;
        const bool yours = spec.editable;
        // Keys are in the same order as the agents, so key i belongs to the card built for index
        // i.
        QStringList keys;
        for (const AgentInfo& a : *agents)
            keys << a.agentName;
        grid->setItems(
            int(agents->size()),
            [self, agents, isTemplate, yours](int i) -> QWidget* {
                // Copied so that the actions below carry their own agent, independent of the list
                // and of later reloads.
                const AgentInfo agent = agents->at(i);
                AgentCard::Actions actions;
                actions.onTap = [self, agent] {
                    if (self)
                        self->openDetail(agent);
                };
                actions.onChat = [self, agent] {
                    if (self)
                        self->chatWith(agent);
                };
                // Edit and delete follow the section, not agent.editable. A template is editable
                // by the rule in sectionsFor, yet its card offers clone, while its detail page
                // does show Edit.
                if (yours) {
                    actions.onEdit = [self, agent] {
                        if (self)
                            self->editAgent(agent);
                    };
                    actions.onDelete = [self, agent] {
                        if (self && self->m_agents)
                            self->m_agents->deleteAgent(agent.agentName, self->m_projectId);
                    };
                }
                if (isTemplate)
                    actions.onClone = [self, agent] {
                        if (self)
                            self->cloneAgent(agent);
                    };
                return new AgentCard(agent, isTemplate, actions);
            },
            {}, keys);
        column->addWidget(grid);
    }
    // Takes up the spare height so that a short gallery stays at the top.
    column->addStretch(1);
    scroll->setWidget(content);
    return scroll;
}

// Builds the detail page: a fixed header with the actions above a scrolling box of values. The
// agent passed in belongs to m_detailAgent, which closeDetail() clears, so the button handlers
// capture copies of it.
QWidget* AgentsBoard::buildDetail(const AgentInfo& agent) {
    const KsToolkitTheme& theme = AppliedTheme::instance().theme();
    const bool dark = theme.isDark();
    QPointer<AgentsBoard> self(this);
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("agentDetail"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QFrame(page);
    header->setObjectName(QStringLiteral("agentDetailHeader"));
    header->setFixedHeight(46);
    // The object name selector limits the background and border to the header itself; without it
    // the style would spread to the labels and buttons inside.
    header->setStyleSheet(
        QStringLiteral("#agentDetailHeader { background: %1; border-bottom: 1px solid %2; }")
            .arg(AppTheme::css(AppTheme::panelBg(dark)), AppTheme::css(theme.scheme.outline)));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(8);
    auto* back = new IconButton(kAgentsBoardBack, QStringLiteral("Back to agents"), header);
    back->setColors(AppTheme::iconMuted(dark), QColor(), 18);
    connect(back, &QToolButton::clicked, this, [self] {
        if (self)
            self->closeDetail();
    });
    row->addWidget(back);
    row->addWidget(glyphLabel(kAgentsBoardRobot, AppTheme::agentColor(agent.agentName), 18, header));
    auto* title = new TextLabel(agent.label(), header);
    title->setStyleSheet(
        QStringLiteral("color: %1; font-weight: 600;").arg(AppTheme::css(AppTheme::onBg(dark))));
    row->addWidget(title, 1);
    auto* chat = new QPushButton(iconFromGlyph(glyph::chat, theme.scheme.onPrimary, 16),
                                 QStringLiteral("Chat"), header);
    chat->setObjectName(QStringLiteral("detailChat"));
    chat->setCursor(Qt::PointingHandCursor);
    chat->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 8px;"
                       " padding: 5px 12px; }")
            .arg(AppTheme::css(theme.scheme.primaryFill), AppTheme::css(theme.scheme.onPrimary)));
    connect(chat, &QPushButton::clicked, this, [self, agent] {
        if (!self)
            return;
        self->chatWith(agent);
        self->closeDetail();
    });
    row->addWidget(chat);
    // Here the agent's own flag decides, whichever section it came from.
    if (agent.editable) {
        auto* edit = new QPushButton(iconFromGlyph(kAgentsBoardEdit, theme.scheme.primary, 16),
                                     QStringLiteral("Edit"), header);
        edit->setObjectName(QStringLiteral("detailEdit"));
        edit->setCursor(Qt::PointingHandCursor);
        edit->setStyleSheet(
            QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2;"
                           " border-radius: 8px; padding: 5px 12px; }")
                .arg(AppTheme::css(theme.ink.primary), AppTheme::css(theme.scheme.primary)));
        connect(edit, &QPushButton::clicked, this, [self, agent] {
            if (!self)
                return;
            // The detail is closed first, so the gallery shows while the record is fetched, and
            // closing the editor later leads back to the gallery instead of this page.
            self->closeDetail();
            self->editAgent(agent);
        });
        row->addWidget(edit);
    }
    column->addWidget(header);

    auto* scroll = new QScrollArea(page);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* body = new QWidget;
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(16, 16, 16, 16);
    auto* box = new QFrame(body);
    box->setObjectName(QStringLiteral("agentDetailBox"));
    box->setStyleSheet(QStringLiteral("#agentDetailBox { background: %1; border-radius: 12px; }")
                           .arg(AppTheme::css(AppTheme::cardBg(dark))));
    auto* boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(16, 16, 16, 16);
    auto* top = new QHBoxLayout;
    auto* tile = glyphLabel(agentIcon(agent), onAccent(), 28, box);
    tile->setFixedSize(56, 56);
    tile->setAlignment(Qt::AlignCenter);
    // setStyleSheet replaces the whole sheet, so the tile's style is appended to the one
    // glyphLabel has set.
    tile->setStyleSheet(tile->styleSheet() + QStringLiteral(" background: %1; border-radius: 12px;")
                                                 .arg(AppTheme::css(AppTheme::agentColor(agent.agentName))));
    top->addWidget(tile);
    auto* names = new QVBoxLayout;
    auto* label = new TextLabel(agent.label(), box);
    QFont tf = theme.font(KsTextRole::TitleMedium);
    tf.setBold(true);
    label->setFont(tf);
    auto* name = new TextLabel(agent.agentName, box);
    QFont mono(AppTheme::monospaceFamily());
    mono.setPixelSize(12);
    name->setFont(mono);
    name->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::muted(dark))));
    names->addWidget(label);
    names->addWidget(name);
    top->addLayout(names, 1);
    boxColumn->addLayout(top);
    boxColumn->addSpacing(8);
    boxColumn->addWidget(detailRow(QStringLiteral("Type"), agent.agentType, box));
    boxColumn->addWidget(detailRow(QStringLiteral("Service"), agent.serviceOwner, box));
    // The row is left out when the description is missing or empty, so no label stands without a
    // value.
    if (agent.description && !agent.description->isEmpty())
        boxColumn->addWidget(detailRow(QStringLiteral("Description"), *agent.description, box));
    boxColumn->addWidget(detailRow(QStringLiteral("Editable"),
                                   agent.editable ? QStringLiteral("Yes") : QStringLiteral("No"), box));
    bodyColumn->addWidget(box);
    bodyColumn->addStretch(1);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);
    return page;
}

// A plain host that fills itself with one board. The board is created as a child of the panel, so
// Qt deletes it along with the panel.
WorkspaceAgentsPanel::WorkspaceAgentsPanel(AgentsCubit* agents, HomeCubit* home, QString projectId,
                                           ObservableBase* addTrigger, QWidget* parent)
    : QWidget(parent), m_board(new AgentsBoard(agents, home, std::move(projectId), addTrigger, this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_board);
}

} // namespace ks::inline agents

#include "moc_agents_board.cpp"
