/*
 * Assembles the main window's working area and rebuilds its parts as the project, theme or
 * settings change. The constructor completes the holders, connects their signals, then builds the
 * title content and the body. State changes go through renderColumns, which brings the files panel
 * and the columns in line with m_arrangement and the open project. The chat has two forms, a
 * docked panel or a floating composer with a workspace tab, and applyChatLayout switches between
 * them. Replaced views are hidden and deleted later, so drafts, tab and reading place are carried
 * over by hand.
 */
#include "main/desktop_home_layout.h"

#include "agents_state/agents_cubit.h"
#include "api/backend_session.h"
#include "auth/auth_cubit.h"
#include "chat/chat_agents_panel.h"
#include "chat/chat_surface_panel.h"
#include "chat/chat_widget.h"
#include "chat/floating_chat_input.h"
#include "chat_history_state/chat_history_cubit.h"
#include "chat_state/chat_cubit.h"
#include "groups_state/board_meeting_cubit.h"
#include "home_state/canvas_cubit.h"
#include "home_state/home_cubit.h"
#include "home_state/notes_cubit.h"
#include "home_state/workspace_file_opener.h"
#include "main/chat_screens.h"
#include "main/clone_repo_dialog.h"
#include "main/footer_bar.h"
#include "main/home_columns.h"
#include "main/home_title_content.h"
#include "main/project_folder_actions.h"
#include "main/project_switcher.h"
#include "main/workspace_wing.h"
#include "project_state/project_cubit.h"
#include "project_state/project_indexing_cubit.h"
#include "project_state/project_reindex_watcher.h"
#include "project_state/project_workspace_sync_service.h"
#include "project_state/vision_chat_callback_server.h"
#include "services/project_ui_callback_server.h"
#include "settings/settings_page.h"
#include "settings_state/settings_cubit.h"
#include "shared/cubit.h"
#include "shared/debug_log.h"
#include "shared/settings_opener.h"
#include "theme/app_theme.h"
#include "theme/system_appearance.h"
#include "theme/theme_cubit.h"
#include "transcript/chat_lists.h"
#include "ui/glyph_label.h"
#include "ui/provider_set.h"
#include "ui/snack.h"
#include "ui/text_label.h"
#include "workspace/workspace_tab_ids.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <utility>

namespace ks::inline main {

namespace {

// What the chat screens of the window get: the user's holders and the window's project.
ChatPanelDeps chatDepsOf(const DesktopHomeLayout::Holders& holders, ProjectCubit* projects) {
    // Holders that are absent stay null in the result; the projects come as a separate argument.
    ChatPanelDeps deps;
    deps.chat = holders.chat;
    deps.agents = holders.agents;
    deps.home = holders.home;
    deps.settings = holders.settings;
    setSignedInUser(deps, holders.auth);
    deps.chatHistory = holders.chatHistory;
    deps.meetings = holders.meetings;
    deps.projects = projects;
    return deps;
}

// The static inside the function is created on first use, so the factory can be set before a
// layout exists. All layouts share this one.
DesktopHomeLayout::FilesPanelFactory& filesFactory() {
    static DesktopHomeLayout::FilesPanelFactory f;
    return f;
}

} // namespace

// ---- layout --------------------------------------------------------------------------------

void DesktopHomeLayout::setFilesPanelFactory(FilesPanelFactory factory) {
    // Nothing is redrawn here: a new factory takes effect when renderLeft next makes a files
    // panel.
    filesFactory() = std::move(factory);
}

// The order matters. Holders are completed first, because the members, the fan-out and the views
// below take them from m_holders; the title content comes before the body, because rendering the
// columns uses its back button.
DesktopHomeLayout::DesktopHomeLayout(Holders holders, QWidget* parent) : QWidget(parent), m_holders(holders) {
    setObjectName(QStringLiteral("desktopHomeLayout"));
    setAcceptDrops(true);
    // The window's holders come with the user's session, which provides them to the page
    // above; a layout made without them (a harness) makes its own and provides them to
    // everything below before any of it is made.
    ProviderSet* provided = ProviderSet::ensure(this);
    BackendSession& backend = *m_holders.backend;
    if (!m_holders.projects) {
        m_holders.projects = new ProjectCubit(backend);
        provided->provide<ProjectCubit>(m_holders.projects);
        m_ownHolders << m_holders.projects;
    }
    if (!m_holders.indexing) {
        m_holders.indexing = new ProjectIndexingCubit(backend);
        provided->provide<ProjectIndexingCubit>(m_holders.indexing);
        m_ownHolders << m_holders.indexing;
    }
    if (!m_holders.userNotes) {
        m_holders.userNotes = new NotesCubit(backend, this);
        m_ownHolders << m_holders.userNotes;
    }
    if (!m_holders.workspaceSync)
        m_holders.workspaceSync = new ProjectWorkspaceSyncService(backend, this);
    // Copied only now, when each of the four is sure to be set, either given by the session or
    // made above.
    m_projects = m_holders.projects;
    m_indexing = m_holders.indexing;
    m_userNotes = m_holders.userNotes;
    m_workspaceSync = m_holders.workspaceSync;
    m_watcher = new ProjectReindexWatcher(backend, this);
    m_userNotes->loadNotes();
    // Done before the body is built, since the workspace panel is handed the address of this
    // registry.
    registerWorkspaceWing(m_workspaceTabs, [this](const QString& agentName) { chatWithAgent(agentName); });

    // Made before stateChanged is connected below: onProjectState calls m_fanOut without a null
    // check.
    m_fanOut = new ProjectFanOut(
        ProjectFanOut::Deps{
            NotNull<ProjectCubit>(m_holders.projects), NotNull<ProjectIndexingCubit>(m_indexing),
            NotNull<ProjectReindexWatcher>(m_watcher), NotNull<ProjectWorkspaceSyncService>(m_workspaceSync),
            m_holders.chat, m_holders.home, m_holders.canvas, m_holders.meetings, m_holders.theme},
        this);
    connect(m_fanOut, &ProjectFanOut::openProjectReset, this, [this] {
        setOpenFilePath(std::nullopt);
        renderColumns();
    });
    m_folders = new ProjectFolderActions(*this, *m_holders.projects, m_holders.chat);
    connect(m_folders, &ProjectFolderActions::folderOpened, this, [this] { setLeftOpen(true); });

    // A change that arrives before the body exists is harmless to the columns, because
    // renderColumns returns while m_normalBody is null.
    connect(m_projects, &CubitBase::stateChanged, this, &DesktopHomeLayout::onProjectState);
    connect(&VisionChatCallbackServer::instance(), &VisionChatCallbackServer::onOpenVisionAgent, this,
            [this] {
                if (!m_arrangement.chatOpen)
                    setChatOpen(true);
            });
    connect(&WorkspaceFileOpener::instance(), &WorkspaceFileOpener::onOpen, this,
            [this](const QString& path) {
                if (path.isEmpty())
                    return;
                setOpenFilePath(path);
                setLeftOpen(true);
            });
    // The planner chat is the chat panel's to open.
    connect(&ProjectUiCallbackServer::instance(), &ProjectUiCallbackServer::onOpenPlannerRequest, this,
            [] { VisionChatCallbackServer::instance().notify(); });
    if (m_holders.settings) {
        connect(m_holders.settings, &CubitBase::stateChanged, this, &DesktopHomeLayout::applyChatLayout);
    }

    if (m_holders.theme)
        connect(m_holders.theme, &CubitBase::stateChanged, this, &DesktopHomeLayout::followBrightness);
    connect(&SystemAppearance::instance(), &SystemAppearance::changed, this,
            &DesktopHomeLayout::followBrightness);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Remembers the brightness that the views below are made in; followBrightness compares against
    // it to tell a real change from other theme updates.
    m_builtDark = dark();
    buildTitleContent();
    m_bodyStack = new QStackedWidget(this);
    column->addWidget(m_bodyStack, 1);
    buildNormalBody();

    // The first window of the session starts its projects.
    if (std::holds_alternative<ProjectsInitial>(m_projects->state()))
        m_projects->startupInit();
    // The zero timer runs from the event loop, after this constructor has returned, so the history
    // starts loading once the layout is complete.
    QPointer<DesktopHomeLayout> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && self->m_holders.chatHistory)
            self->m_holders.chatHistory->initChatHistory();
    });
    // Projects loaded earlier in the session may send no further change, so the current state is
    // applied once by hand.
    onProjectState();
}

DesktopHomeLayout::~DesktopHomeLayout() {
    m_watcher->stop();
    // The session's holders are the session's to close; the layout's own go with it.
    for (const QPointer<CubitBase>& own : std::as_const(m_ownHolders)) {
        if (own)
            own->close();
    }
    // The title content is created without a parent and placed elsewhere, so it does not go with
    // this widget's children. If its new parent has already deleted it, the pointer is null and
    // delete does nothing.
    delete m_titleContent.data();
}

bool DesktopHomeLayout::dark() const {
    return m_holders.theme ? m_holders.theme->isDark() : false;
}

void DesktopHomeLayout::followBrightness() {
    // Theme changes that keep the brightness stop here. A change of variant alone is noticed
    // later, when setShowSettings compares look() on the way back from the settings.
    if (dark() == m_builtDark)
        return;
    m_builtDark = dark();
    QWidget::update();
    if (m_titleContent)
        m_titleContent->deleteLater();
    buildTitleContent();
    // The new title content has a new back button, and this sets its visibility. It is needed even
    // when the body itself is not rebuilt below.
    renderColumns();
    Q_EMIT titleContentChanged(m_titleContent);
    if (m_settingsView)
        return; // the body waits behind the settings, and is made again on the way back
    rebuildBody();
}

// A key for comparing appearances: the brightness word, a space and the variant. Without a theme
// holder it is "light " with nothing after it.
QString DesktopHomeLayout::look() const {
    return (dark() ? QStringLiteral("dark ") : QStringLiteral("light ")) +
           (m_holders.theme ? m_holders.theme->state().variant : QString());
}

void DesktopHomeLayout::rebuildBody() {
    // What is being written in the composer, the tab and the place in the chat being read
    // survive the new body.
    const QString draft = takeDraft();
    // Has to be read while the old workspace is still there; -1 means there was no workspace to
    // read from.
    m_tabAside = m_workspace ? m_workspace->selectedTab() : -1;
    std::optional<ChatLists::ReadingPlace> place;
    if (ChatLists* transcript = chatTranscript())
        place = transcript->readingPlace();
    if (m_normalBody) {
        m_normalBody->hide();
        m_normalBody->deleteLater();
        m_normalBody = nullptr;
    }
    // This resets the composer pointers and calls applyChatLayout, which finds no old composer and
    // so no text. The draft taken above is therefore handed over only afterwards.
    buildNormalBody();
    giveDraft(draft);
    restoreTab();
    if (ChatLists* transcript = chatTranscript(); transcript && place)
        transcript->setReadingPlace(*place);
}

// Looks in the workspace when the composer floats and in the docked panel otherwise. Each step may
// be missing, and the result is then null.
ChatLists* DesktopHomeLayout::chatTranscript() const {
    ChatSurfacePanel* surface = m_floatingInput ? floatingChat()
                                : m_chatPanel   ? m_chatPanel->chatSurface()
                                                : nullptr;
    ChatWidget* window = surface ? surface->chatWindow() : nullptr;
    return window ? window->transcript() : nullptr;
}

void DesktopHomeLayout::restoreTab() {
    // The stored tab is cleared as it is read, so it is used for one rebuild and cannot be applied
    // again later.
    const int tab = std::exchange(m_tabAside, -1);
    if (m_workspace && tab >= 0)
        m_workspace->selectTab(tab);
}

// Replaces m_back and m_switcher together with the content, so they never point into content that
// is waiting to be deleted. Deleting the previous content is left to the caller.
void DesktopHomeLayout::buildTitleContent() {
    auto* content = new HomeTitleContent(m_projects, dark());
    connect(content, &HomeTitleContent::openFileRequested, this, [this] { m_folders->openFile(); });
    connect(content, &HomeTitleContent::openFolderRequested, this, [this] { m_folders->openFolder(); });
    connect(content, &HomeTitleContent::cloneRequested, this, [this] { m_folders->cloneFromUrl(); });
    connect(content, &HomeTitleContent::settingsRequested, this, [this] { setShowSettings(true); });
    m_titleContent = content;
    m_back = content->backButton();
    m_switcher = content->switcher();
}

void DesktopHomeLayout::buildNormalBody() {
    const bool d = dark();
    m_leftPanel = nullptr; // made afresh inside the new body
    auto* body = new QWidget(m_bodyStack);
    body->setObjectName(QStringLiteral("normalBody"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_columns = new HomeColumns(m_arrangement, d, body);
    connect(m_columns, &HomeColumns::showFilesRequested, this, [this] { setLeftOpen(true); });
    // The requests are counted, so each press gives a new value, such as 3 and then 4, where a
    // flag set to true twice would look unchanged.
    connect(m_columns, &HomeColumns::projectSettingsRequested, this,
            [this] { m_settingsRequests.set(m_settingsRequests.value() + 1); });
    // Needs m_columns for its parent box. It also sets m_builtFloating, so applyChatLayout at the
    // end sees a matching mode and does not make the workspace a second time.
    buildWorkspacePanel();
    column->addWidget(m_columns, 1);

    m_footer = new FooterBar(m_indexing, d, body);
    m_footer->setCentreText(QStringLiteral("Kestrova"));
    column->addWidget(m_footer);

    m_bodyStack->addWidget(body);
    m_bodyStack->setCurrentWidget(body);
    // Set before applyChatLayout, which returns at once while there is no body.
    m_normalBody = body;
    m_bodyLook = look();
    // The old chat views belong to the previous body. Clearing the pointers makes applyChatLayout
    // create new ones; otherwise it would take the old ones as up to date.
    m_chatPanel = nullptr;
    m_floatingInput = nullptr;
    applyChatLayout();
}

// Reads the text from whichever composer exists, the floating one first. The result is empty if
// there is none.
QString DesktopHomeLayout::takeDraft() {
    QString draft;
    QObject* composer = nullptr;
    if (m_floatingInput) {
        draft = m_floatingInput->field()->toPlainText();
        composer = m_floatingInput;
    } else if (m_chatPanel && m_chatPanel->chatSurface() && m_chatPanel->chatSurface()->chatWindow()) {
        ChatWidget* window = m_chatPanel->chatSurface()->chatWindow();
        if (window->composerField())
            draft = window->composerField()->toPlainText();
        composer = window;
    }
    // The old composer lives on until it is deleted: it must not take the draft back.
    if (m_holders.chat && composer)
        QObject::disconnect(m_holders.chat, &ChatCubit::composerPrefillChanged, composer, nullptr);
    return draft;
}

void DesktopHomeLayout::giveDraft(const QString& draft) {
    // A draft of blanks alone is not passed on, so the chat's prefill is left as it is.
    if (m_holders.chat && !draft.trimmed().isEmpty())
        m_holders.chat->setComposerPrefill(draft);
}

void DesktopHomeLayout::applyChatLayout() {
    if (!m_normalBody)
        return;
    const bool floating = m_holders.settings && m_holders.settings->state().floatingInputMode;
    // Runs on each settings change, whatever the setting. If the view for the wanted mode already
    // exists, for example a docked panel with floatingInputMode off, only the columns are rendered
    // and the composer stays untouched.
    if (floating ? bool(m_floatingInput) : bool(m_chatPanel)) {
        renderColumns();
        return;
    }
    // The text being written moves to the other composer.
    const QString draft = takeDraft();
    // One layout's views go before the other's are made: two composers would both take a
    // prefill meant for one.
    for (QWidget* old : std::initializer_list<QWidget*>{m_chatPanel, m_floatingInput}) {
        if (old) {
            old->hide();
            old->deleteLater();
        }
    }
    m_chatPanel = nullptr;
    m_floatingInput = nullptr;
    // Collected once for either form, so both work with the same chat and project holders.
    const ChatPanelDeps deps = chatDepsOf(m_holders, m_projects);
    if (!floating) {
        m_chatPanel = new ChatAgentsPanel(
            deps, [this] { setChatOpen(!m_arrangement.chatOpen); }, m_columns->chatBox());
        // Picking a tab on the rail of a collapsed panel opens it again.
        connect(m_chatPanel, &ChatAgentsPanel::tabSelected, this, [this] { setChatOpen(true); });
        m_columns->chatBox()->layout()->addWidget(m_chatPanel);
        m_chatPanel->show();
    } else {
        // The conversation becomes a tab of the workspace and the composer floats over the
        // whole body.
        QString uid;
        // Without an auth holder or a signed-in user the id stays empty.
        if (m_holders.auth) {
            if (const auto user = m_holders.auth->currentUser())
                uid = user->uid;
        }
        m_floatingInput = new FloatingChatInput(deps, uid, m_normalBody);
        // It starts over the workspace: the files panel's buttons at the left stay free.
        m_floatingInput->setHome(m_columns->workspaceBox());
        m_floatingInput->show();
    }
    // Comes after the new composer is made, since the prefill is announced by a signal and the new
    // composer must exist to receive it.
    giveDraft(draft);
    // The workspace has a chat tab in one mode and not in the other, so it is remade when the mode
    // turns, for example built with false and now true.
    if (m_workspace && m_builtFloating != floating)
        buildWorkspacePanel();
    renderColumns();
}

// Also used when the mode changes within the same body, so the old panel is removed here and not
// left to the deletion of the body.
void DesktopHomeLayout::buildWorkspacePanel() {
    if (m_workspace) {
        m_workspace->hide();
        m_workspace->deleteLater();
    }
    WorkspaceDeps deps(*m_holders.backend);
    deps.projects = m_projects;
    deps.chat = m_holders.chat;
    deps.chatHistory = m_holders.chatHistory;
    deps.meetings = m_holders.meetings;
    deps.agents = m_holders.agents;
    deps.home = m_holders.home;
    deps.settings = m_holders.settings;
    deps.auth = m_holders.auth;
    deps.workspaceSync = m_workspaceSync;
    deps.tabs = &m_workspaceTabs;
    m_builtFloating = m_holders.settings && m_holders.settings->state().floatingInputMode;
    // The panel gets the addresses of m_openFile and m_settingsRequests, not their values, so a
    // file opened or a request made later goes through the same objects.
    m_workspace = new ProjectWorkspacePanel(
        deps, dark(), &m_openFile, [this] { setOpenFilePath(std::nullopt); }, &m_settingsRequests,
        m_builtFloating, m_columns->workspaceBox());
    m_columns->workspaceBox()->layout()->addWidget(m_workspace);
}

void DesktopHomeLayout::chatWithAgent(const QString& agentName) {
    if (m_holders.chat)
        m_holders.chat->switchAgent(agentName);
    // With the floating composer the conversation is a workspace tab, so it must be selected to be
    // seen; opening the chat column alone would show nothing.
    if (m_builtFloating && m_workspace)
        m_workspace->selectTab(WorkspaceTabId::chat);
    setChatOpen(true);
}

ChatSurfacePanel* DesktopHomeLayout::floatingChat() const {
    // The surface is found by type among the workspace's descendants, so the result is null until
    // its chat tab has made one.
    return m_floatingInput && m_workspace ? m_workspace->findChild<ChatSurfacePanel*>() : nullptr;
}

// Brings the frame in line with the current state and may be called repeatedly. The left side is
// settled first, because the final render depends on whether it is shown.
void DesktopHomeLayout::renderColumns() {
    if (!m_normalBody || !m_columns)
        return;
    renderLeft();
    // With the floating composer the chat is a tab of the workspace: no chat column.
    m_columns->setChatDocked(!m_floatingInput);
    // Collapsing hides the panel's content but not the panel, whose rail stays usable for opening
    // it again.
    if (m_chatPanel && m_chatPanel->content())
        m_chatPanel->content()->setVisible(m_arrangement.chatOpen);
    m_columns->render();
}

void DesktopHomeLayout::renderLeft() {
    // Empty when no real project is open; then the back button and the left column are hidden and
    // the files panel is removed.
    const std::optional<Project> real =
        m_projects ? ProjectFolderActions::openRealProject(m_projects->state()) : std::nullopt;
    m_back->setVisible(bool(real));
    m_columns->setLeftShown(bool(real));
    if (!real) {
        if (m_leftPanel) {
            m_leftPanel->deleteLater();
            m_leftPanel = nullptr;
        }
        return;
    }
    // A fresh files panel for each project.
    if (!m_leftPanel || m_leftPanel->projectId() != real->projectId) {
        // The same project keeps its panel, so ordinary state changes do not rebuild it. Moving
        // from project A to B deletes the panel of A and makes one for B.
        if (m_leftPanel)
            m_leftPanel->deleteLater();
        m_leftPanel = new LeftFilesPanel(
            *real, dark(), [this] { setLeftOpen(false); },
            [this] { m_settingsRequests.set(m_settingsRequests.value() + 1); }, m_columns->leftBox());
        // An empty factory is false here, and the panel then keeps its own content.
        if (filesFactory())
            m_leftPanel->setFilesPanel(
                filesFactory()(*real, dark(), m_holders.chat, *m_holders.backend, m_leftPanel));
        m_columns->leftBox()->layout()->addWidget(m_leftPanel);
    }
}

void DesktopHomeLayout::setChatOpen(bool open) {
    m_arrangement.chatOpen = open;
    renderColumns();
}

void DesktopHomeLayout::setLeftOpen(bool open) {
    m_arrangement.leftOpen = open;
    renderColumns();
}

void DesktopHomeLayout::dragChatDivider(int dx) {
    if (m_columns)
        m_columns->dragChatDivider(dx);
}

void DesktopHomeLayout::dragLeftDivider(int dx) {
    if (m_columns)
        m_columns->dragLeftDivider(dx);
}

void DesktopHomeLayout::setShowSettings(bool show) {
    // Asking for what is already shown does nothing, so a second settings page is never stacked on
    // the first.
    if (show == bool(m_settingsView))
        return;
    if (!show) {
        // The body waited behind the settings as the user left it: what was being read, written
        // or done there goes on. Only colours of another theme make it anew.
        if (m_normalBody && m_bodyLook == look()) {
            m_bodyStack->setCurrentWidget(m_normalBody);
            if (m_focusAside)
                m_focusAside->setFocus(Qt::OtherFocusReason);
        } else {
            rebuildBody();
        }
        // Cleared in both cases: after a rebuild the remembered widget belongs to the body that is
        // going away.
        m_focusAside = nullptr;
        m_settingsView->hide();
        m_settingsView->deleteLater();
        m_settingsView = nullptr;
        // The notes of the personal workspace are read again.
        if (m_userNotes)
            m_userNotes->loadNotes();
        return;
    }
    SettingsPageDeps deps{m_holders.settings, m_holders.theme, m_holders.auth, m_holders.profiles,
                          m_holders.backend};
    auto* page = new SettingsPage(deps, QString(), m_bodyStack);
    connect(page, &SettingsPage::backRequested, this, [this] { setShowSettings(false); });
    // Read before the page becomes current, because hiding the body takes the focus from its
    // widgets. Only a widget inside the body is remembered, not one in the title bar.
    QWidget* focus = QApplication::focusWidget();
    m_focusAside = m_normalBody && m_normalBody->isAncestorOf(focus) ? focus : nullptr;
    m_bodyStack->addWidget(page);
    m_bodyStack->setCurrentWidget(page);
    m_settingsView = page;
}

void DesktopHomeLayout::setOpenFilePath(std::optional<QString> path) {
    m_openFile.set(std::move(path));
}

void DesktopHomeLayout::setDragOver(bool over) {
    // An unchanged value returns early, which spares a render when a drop or leave comes without a
    // highlight.
    if (!m_columns || m_columns->dragOver() == over)
        return;
    m_columns->setDragOver(over);
    renderColumns();
}

// ---- the open project and its folder -------------------------------------------------------

void DesktopHomeLayout::onProjectState() {
    if (!m_projects)
        return;
    // The columns show the new project first; then the fan-out passes the change on to the other
    // holders.
    renderColumns();
    m_fanOut->follow();
}

std::optional<QString> DesktopHomeLayout::lastProjectId() const {
    return m_fanOut->lastProjectId();
}

QCoro::Task<void> DesktopHomeLayout::_openFolder() {
    return m_folders->openFolder();
}

QCoro::Task<void> DesktopHomeLayout::_cloneFromUrl() {
    return m_folders->cloneFromUrl();
}

QCoro::Task<void> DesktopHomeLayout::_handleBodyDrop(QStringList paths) {
    return m_folders->handleDrop(std::move(paths));
}

void DesktopHomeLayout::paintEvent(QPaintEvent*) {
    // The page under the columns, in the brightness the views were made for.
    QPainter p(this);
    p.fillRect(rect(), m_builtDark ? AppTheme::darkBg() : AppTheme::lightBg());
}

// ---- drops ---------------------------------------------------------------------------------

void DesktopHomeLayout::dragEnterEvent(QDragEnterEvent* event) {
    // The event's position is in this widget's coordinates and is mapped into the box. With the
    // box at (300, 0), a point at (350, 40) becomes (50, 40), which is inside if the box is large
    // enough.
    QWidget* workspaceBox = m_columns ? m_columns->workspaceBox() : nullptr;
    const bool overWorkspace =
        workspaceBox && workspaceBox->isVisible() &&
        workspaceBox->rect().contains(workspaceBox->mapFrom(this, event->position().toPoint()));
    // Without acceptance Qt sends this widget no drop, so a drag that enters elsewhere or carries
    // no URLs is left alone.
    if (event->mimeData()->hasUrls() && overWorkspace) {
        event->acceptProposedAction();
        setDragOver(true);
    }
}

void DesktopHomeLayout::dragLeaveEvent(QDragLeaveEvent* event) {
    setDragOver(false);
    QWidget::dragLeaveEvent(event);
}

void DesktopHomeLayout::dropEvent(QDropEvent* event) {
    // Qt sends a drop instead of a leave event, so the highlight has to be cleared here as well.
    setDragOver(false);
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    event->acceptProposedAction();
    _handleBodyDrop(paths);
}

} // namespace ks::inline main

#include "moc_desktop_home_layout.cpp"
