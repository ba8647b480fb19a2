/*
 * Stacks up to three views in one place: the normal column (header, divider, chat), an agent
 * picker made on demand, and a meeting view handed in through a callback. showMeetingOrChat()
 * picks the one in front: the meeting if meetingShown() holds, else an open picker, else the
 * column. Changes of the agents, the project or the chat's selected agent rebuild the header, and
 * project changes also choose the front view again. Picker requests arrive through the FocusNav
 * singleton and are taken up only while the panel is visible, so they are looked for on each
 * change, after construction and on each show.
 */
#include "chat/chat_surface_panel.h"

#include "agents_state/agents_cubit.h"
#include "chat/chat_labels.h"
#include "chat/chat_screen_slots.h"
#include "chat/chat_widget.h"
#include "chat/inline_agent_picker.h"
#include "chat_state/chat_agent_choice.h"
#include "chat_state/chat_cubit.h"
#include "chat_state/focus_nav.h"
#include "project_state/project_cubit.h"
#include "shared/cubit.h"
#include "shared/icon_glyphs.h"
#include "shared/watch.h"
#include "theme/app_theme.h"
#include "ui/elided_label.h"
#include "ui/icon_button.h"
#include "ui/text_label.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTimer>

namespace ks::inline chat {

namespace {

constexpr char16_t kBack = IconGlyph::arrowBack;
constexpr char16_t kRobot = IconGlyph::smartToy;
constexpr char16_t kSwitch = IconGlyph::swapHoriz;
constexpr char16_t kNewChat = IconGlyph::addComment;

// The agent id treated as the default: with it the header hides its back button and may name the
// project instead.
const QString kChatAgent = QStringLiteral("chat-agent");

// The project the window shows (or is opening), if any.
std::optional<QString> shownProject(const ProjectState& state) {
    if (const auto* open = std::get_if<ProjectDetailLoaded>(&state))
        return open->project.projectId;
    if (const auto* opening = std::get_if<ProjectDetailLoading>(&state))
        return opening->projectId;
    // A failed load still counts as shown, so a meeting of another project stays behind; with
    // nullopt it would come forward.
    if (const auto* failed = std::get_if<ProjectDetailError>(&state))
        return failed->projectId;
    return std::nullopt;
}

// Filled in by hand, so going back to the default agent needs no lookup in the catalogue.
AgentInfo defaultChatAgent() {
    AgentInfo a;
    a.agentName = kChatAgent;
    a.displayName = QStringLiteral("Kestrova AI");
    a.serviceOwner = QStringLiteral("ks-chat-service");
    a.agentType = QStringLiteral("builtin");
    a.editable = false;
    a.builtin = false;
    return a;
}

} // namespace

QString ChatSurfacePanel::_agentDisplayName(const QString& agentId) {
    return agentHeaderName(agentId);
}

ChatSurfacePanel::ChatSurfacePanel(const ChatPanelDeps& deps, bool isDark, bool floatingMode, QWidget* parent)
    : QWidget(parent), m_dark(isDark), m_floating(floatingMode), m_chat(deps.chat), m_agents(deps.agents),
      m_home(deps.home), m_projects(deps.projects) {
    setObjectName(QStringLiteral("chatSurfacePanel"));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    outer->addWidget(m_stack);

    m_normal = new QWidget(m_stack);
    auto* column = new QVBoxLayout(m_normal);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QFrame(m_normal);
    header->setObjectName(QStringLiteral("agentHeader"));
    // The id selector keeps the background on this frame; a plain QFrame rule would also match the
    // labels inside, since QLabel derives from QFrame.
    header->setStyleSheet(
        QStringLiteral("QFrame#agentHeader { background: %1; }").arg(AppTheme::panelBg(isDark).name()));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(6);
    const QColor primary = AppTheme::primary(isDark);
    m_back = new IconButton(kBack, QStringLiteral("Back to Kestrova AI"), header);
    m_back->setObjectName(QStringLiteral("agentHeaderBack"));
    m_back->setColors(AppTheme::iconMuted(isDark), QColor(), 18);
    connect(m_back, &QToolButton::clicked, this, [this] { backToDefaultAgent(); });
    row->addWidget(m_back);
    auto* robot = new TextLabel(QString(QChar(kRobot)), header);
    robot->setStyleSheet(QStringLiteral("font-family: \"%1\"; font-size: 16px; color: %2;")
                             .arg(AppTheme::iconFontFamily(), primary.name()));
    row->addWidget(robot);
    auto* title = new ElidedLabel(QString(), header);
    title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    title->setMinimumWidth(40);
    title->setObjectName(QStringLiteral("agentHeaderTitle"));
    title->setStyleSheet(
        QStringLiteral("font-weight: 600; color: %1;").arg(AppTheme::primaryText(isDark).name()));
    m_title = title;
    row->addWidget(m_title, 1);
    auto* switchAgent = new IconButton(kSwitch, QStringLiteral("Switch Agent"), header);
    switchAgent->setObjectName(QStringLiteral("switchAgentButton"));
    switchAgent->setFixedSize(28, 28);
    switchAgent->setColors(primary, QColor(), 18);
    connect(switchAgent, &QToolButton::clicked, this, [this] { _openPicker(); });
    row->addWidget(switchAgent);
    auto* newChat = new IconButton(kNewChat, QStringLiteral("New Chat"), header);
    newChat->setObjectName(QStringLiteral("newChatButton"));
    newChat->setFixedSize(28, 28);
    newChat->setColors(primary, QColor(), 18);
    connect(newChat, &QToolButton::clicked, this, [this] {
        if (m_chat)
            m_chat->newChat();
    });
    row->addWidget(newChat);
    column->addWidget(header);
    auto* line = new QFrame(m_normal);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1;")
                            .arg(AppTheme::palette(isDark).color(AppTheme::palette(isDark).divider).name()));
    column->addWidget(line);

    m_chatWindow = new ChatWidget(deps, deps.userId, m_floating, m_normal);
    column->addWidget(m_chatWindow, 1);
    m_stack->addWidget(m_normal);

    if (m_agents)
        connect(m_agents, &CubitBase::stateChanged, this, &ChatSurfacePanel::rebuildHeader);
    if (m_projects)
        connect(m_projects, &CubitBase::stateChanged, this, &ChatSurfacePanel::rebuildHeader);
    if (m_chat)
        watch(
            m_chat.data(), [](const ChatCubit& chat) { return chat.getStateRepo()->selectedAgentName; }, this,
            [this] { rebuildHeader(); });
    // The title label was made with an empty text; this fills it without waiting for a first
    // change.
    rebuildHeader();

    // The meeting goes on while another project is shown; its view comes back with its project.
    if (m_projects)
        connect(m_projects, &CubitBase::stateChanged, this, &ChatSurfacePanel::showMeetingOrChat);
    const ChatScreenSlots& screens = ChatScreenSlots::registered();
    // Comes after m_stack and m_normal are set up, because showMeeting() uses both and must find
    // them even if the slot calls back at once.
    if (deps.meetings && screens.meeting)
        screens.meeting(
            NotNull(deps.meetings), m_agents.data(), m_dark,
            [this](QWidget* view, std::optional<QString> project) { showMeeting(view, std::move(project)); },
            [this] { Q_EMIT meetingWantsChat(); }, m_stack);

    FocusNav& nav = FocusNav::instance();
    connect(&nav.agentPickerRequest, &ObservableBase::changed, this, &ChatSurfacePanel::_maybeOpenPicker);
    // Deferred to the event loop because the panel is not visible during construction, and
    // _maybeOpenPicker() would leave a waiting request untouched.
    QTimer::singleShot(0, this, &ChatSurfacePanel::_maybeOpenPicker);
}

// The open flag lives in the singleton and outlasts this panel, so going away with an open picker
// has to clear it.
ChatSurfacePanel::~ChatSurfacePanel() {
    if (m_picker)
        FocusNav::instance().agentPickerOpen.set(false);
}

std::optional<QString> ChatSurfacePanel::activeAgent() const {
    return ChatAgentChoice::current(m_chat, m_agents);
}

// Another agent's name wins over the project's. With the default agent, a loaded project named
// "Atlas" gives "Atlas's Assistant"; the default project, or one still loading, leaves the general
// title.
void ChatSurfacePanel::rebuildHeader() {
    ++m_headerRebuilds;
    const std::optional<QString> agent = activeAgent();
    const bool special = agent && *agent != kChatAgent;
    QString title = QStringLiteral("Kestrova AI Assistant");
    if (special) {
        title = _agentDisplayName(*agent);
    } else if (m_projects) {
        if (const auto* open = std::get_if<ProjectDetailLoaded>(&m_projects->state());
            open && open->project.projectId != QLatin1String(Project::kDefaultId))
            title = open->project.name + QStringLiteral("'s Assistant");
    }
    // The cast relies on the constructor storing an ElidedLabel in m_title; another label type
    // there would make it undefined behaviour.
    static_cast<ElidedLabel*>(m_title)->setFullText(title);
    m_back->setVisible(special);
}

// An open picker wins over the column, so a picker opened behind a meeting appears once the
// meeting leaves.
QWidget* ChatSurfacePanel::chatContent() const {
    return m_picker ? static_cast<QWidget*>(m_picker) : m_normal;
}

// The same view passed again stays in the stack and only its project is updated. A different view
// replaces the old one, and null leaves no meeting view at all.
void ChatSurfacePanel::showMeeting(QWidget* view, std::optional<QString> project) {
    if (view != m_meetingView) {
        if (m_meetingView) {
            m_stack->removeWidget(m_meetingView);
            m_meetingView->hide();
            // Deferred deletion lets a handler of the old view that is still running return first.
            m_meetingView->deleteLater();
        }
        m_meetingView = view;
        if (m_meetingView)
            m_stack->addWidget(m_meetingView);
    }
    // Stored before the choice below, since meetingShown() compares it with the shown project.
    m_meetingProject = std::move(project);
    showMeetingOrChat();
}

bool ChatSurfacePanel::meetingShown() const {
    if (!m_meetingView)
        return false;
    // A meeting of another project than the one shown waits for its project.
    const std::optional<QString> shown = m_projects ? shownProject(m_projects->state()) : std::nullopt;
    // A missing project on either side counts as a match: a meeting of A is hidden while B is
    // shown, but appears while no project is.
    return !m_meetingProject || !shown || *m_meetingProject == *shown;
}

void ChatSurfacePanel::showMeetingOrChat() {
    m_stack->setCurrentWidget(meetingShown() ? m_meetingView.data() : chatContent());
}

// Both holders are told, because activeAgent() consults the chat and the catalogue together.
void ChatSurfacePanel::backToDefaultAgent() {
    if (m_agents)
        m_agents->selectAgent(defaultChatAgent(), m_home);
    if (m_chat)
        m_chat->switchAgent(kChatAgent);
}

void ChatSurfacePanel::_openPicker() {
    if (m_agents)
        m_agents->initForActiveProject(m_home);
    // The catalogue call and this flag also run when a picker is already open; the return below
    // only prevents a second one.
    FocusNav::instance().agentPickerOpen.set(true);
    if (m_picker)
        return;
    QString current = kChatAgent;
    if (m_chat) {
        const auto name = m_chat->getStateRepo()->selectedAgentName;
        // An empty name counts as no choice, so the picker starts on the default agent.
        if (name && !name->isEmpty())
            current = *name;
    }
    ChatPanelDeps pickerDeps;
    pickerDeps.chat = m_chat;
    pickerDeps.agents = m_agents;
    pickerDeps.home = m_home;
    m_picker = new InlineAgentPicker(
        pickerDeps, m_dark, current, [this] { _closePicker(); }, m_stack);
    m_stack->addWidget(m_picker);
    // A meeting shown keeps its place; the picker comes forward when the meeting ends.
    if (!meetingShown()) {
        m_stack->setCurrentWidget(m_picker);
        m_picker->setFocus(Qt::OtherFocusReason);
    }
}

void ChatSurfacePanel::_closePicker() {
    FocusNav::instance().agentPickerOpen.set(false);
    if (!m_picker)
        return;
    InlineAgentPicker* picker = m_picker;
    // Cleared before showMeetingOrChat(), or chatContent() would choose the closing picker again.
    // The local pointer keeps it for the removal, which comes after another view is in front.
    m_picker = nullptr;
    showMeetingOrChat();
    m_stack->removeWidget(picker);
    // Often closed from inside the picker's own click.
    picker->hide();
    picker->deleteLater();
    // Typing goes back to the composer, unless a meeting is in front and the composer is hidden.
    if (!meetingShown() && m_chatWindow && m_chatWindow->composerField())
        m_chatWindow->composerField()->setFocus(Qt::OtherFocusReason);
}

// A request is three-valued: true opens the picker, false closes it, nullopt means none is
// waiting.
void ChatSurfacePanel::_maybeOpenPicker() {
    if (!isVisible())
        return;
    FocusNav& nav = FocusNav::instance();
    const std::optional<bool> request = nav.agentPickerRequest.value();
    if (!request)
        return;
    // Cleared before acting, so each request is served once; if the change signal re-enters here,
    // it finds nullopt and returns.
    nav.agentPickerRequest.set(std::nullopt);
    if (*request)
        _openPicker();
    else
        _closePicker();
}

void ChatSurfacePanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A request made while another tab was shown is taken up when this one appears.
    QTimer::singleShot(0, this, &ChatSurfacePanel::_maybeOpenPicker);
}

} // namespace ks::inline chat

#include "moc_chat_surface_panel.cpp"
