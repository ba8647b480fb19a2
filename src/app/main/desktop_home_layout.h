#pragma once

#include "chat/chat_agents_panel.h"
#include "chat/chat_surface_panel.h"
#include "chat/floating_chat_input.h"
#include "models/project.h"
#include "project_state/project_cubit.h"
#include "project_state/project_state.h"
#include "shared/observable.h"
#include "widgets/resizable_split.h"
#include "workspace/project_workspace_panel.h"
#include "workspace/workspace_tab_registry.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

namespace ks::inline api {
class BackendSession;
}
namespace ks::inline agents {
class AgentsCubit;
}
namespace ks::inline project {
class BoardMeetingCubit;
class ProjectCubit;
class ProjectIndexingCubit;
class ProjectReindexWatcher;
class ProjectWorkspaceSyncService;
} // namespace ks::inline project
namespace ks::inline home {
class CanvasCubit;
class HomeCubit;
class NotesCubit;
} // namespace ks::inline home
namespace ks::inline chat {
class ChatAgentsPanel;
class ChatCubit;
} // namespace ks::inline chat
namespace ks::inline chat_history {
class ChatHistoryCubit;
}
class QHBoxLayout;
class QLabel;
class QStackedWidget;
class QToolButton;
namespace ks::inline settings {
class LlmProfilesCubit;
class SettingsCubit;
} // namespace ks::inline settings
namespace ks::inline theme {
class ThemeCubit;
}
namespace ks::inline auth {
class AuthCubit;
}

namespace ks::inline main {

class FooterBar;
class ProjectSwitcher;

// Decides which open-project requests of the bridge to act on: a repeat of the same id
// within 3 whole seconds of the last one acted on is dropped.
class OpenRequestThrottle {
public:
    // Whether to act on a request for `projectId` arriving at `nowMs`; remembers it if so.
    bool accept(const QString& projectId, qint64 nowMs);

private:
    std::optional<QString> m_lastId;
    std::optional<qint64> m_lastMs;
};

// The left column's content: the open project's files. The file browser comes from its own
// area through `setFilesPanel`; until then a note stands in.
class LeftFilesPanel : public QWidget {
    Q_OBJECT
public:
    LeftFilesPanel(const Project& project, bool dark, std::function<void()> onCollapse,
                   std::function<void()> onSettings, QWidget* parent = nullptr);
    // Takes the widget that lists the project's files; null restores the note.
    void setFilesPanel(QWidget* panel);
    QWidget* filesPanel() const { return m_files; }
    QString projectId() const { return m_projectId; }

private:
    QString m_projectId;
    QWidget* m_placeholder;
    QPointer<QWidget> m_files;
};

// Everything the signed-in user works in: the title-bar content (back, menu, project switcher),
// the three columns (project files, workspace, chat), the dividers and rails, the footer with
// the code-index progress. It owns the window's project, index and folder-watch holders and
// carries every change of the open project to the rest of the application.
class DesktopHomeLayout : public QWidget {
    Q_OBJECT
public:
    struct Holders {
        HomeCubit* home = nullptr;
        ChatCubit* chat = nullptr;
        CanvasCubit* canvas = nullptr;
        AgentsCubit* agents = nullptr;
        ChatHistoryCubit* chatHistory = nullptr;
        ThemeCubit* theme = nullptr;
        SettingsCubit* settings = nullptr;
        AuthCubit* auth = nullptr;
        BoardMeetingCubit* meetings = nullptr;
        BackendSession* backend = nullptr; // the user's access to the backend
        // The window's project, index and personal-notes holders, the workspace export and
        // the provider profiles: the user's session's. Without them the layout makes its own.
        ProjectCubit* projects = nullptr;
        ProjectIndexingCubit* indexing = nullptr;
        NotesCubit* userNotes = nullptr;
        ProjectWorkspaceSyncService* workspaceSync = nullptr;
        LlmProfilesCubit* profiles = nullptr;
    };
    // Starts the projects when nothing has yet.
    explicit DesktopHomeLayout(Holders holders, QWidget* parent = nullptr);
    ~DesktopHomeLayout() override;

    static constexpr int kChatMin = 280;
    static constexpr int kLeftMin = 220;
    static constexpr int kRailWidth = 44;

    // The new width of a column after a divider drag: `wanted` clamped to [lo, hi]; when the
    // window is too narrow for the upper bound, the lower bound wins.
    static int clampWidth(double wanted, int lo, double hi);
    // Name of a project made from a folder: the last non-empty segment, else "Project".
    static QString folderProjectName(const QString& folder);
    // The open project when it is a real one (not the default project).
    static std::optional<Project> openRealProject(const ProjectState& state);

    // The left files panel of a project; null restores the stand-in note. `chat` is the
    // window's chat (it takes "Set as agent workspace"), null when there is none; `backend`
    // the user's session (the panel lists the project's repositories through it). The shell
    // sets this once the file browser exists.
    using FilesPanelFactory = std::function<QWidget*(const Project& project, bool dark, ChatCubit* chat,
                                                     BackendSession& backend, QWidget* parent)>;
    static void setFilesPanelFactory(FilesPanelFactory factory);
    // Asks before the open project is linked to another folder; tests answer in its place.
    using RelinkConfirm = std::function<QCoro::Task<bool>(QWidget* parent, QString text)>;
    static void setRelinkConfirmForTests(RelinkConfirm confirm);

    // The title-bar content (back, menu, switcher); the shell places it in the window's bar.
    // It is made anew when the theme turns dark or light (see titleContentChanged).
    QWidget* titleContent() const { return m_titleContent; }

    ProjectCubit* projects() const { return m_projects; }
    ProjectIndexingCubit* indexing() const { return m_indexing; }
    ProjectReindexWatcher* watcher() const { return m_watcher; }
    ChatAgentsPanel* chatPanel() const { return m_chatPanel; }
    // While the settings ask for the floating composer: the composer over the body and the
    // chat it writes to; null otherwise.
    FloatingChatInput* floatingInput() const { return m_floatingInput; }
    ChatSurfacePanel* floatingChat() const;
    ProjectWorkspacePanel* workspace() const { return m_workspace; }
    // The workspace's tabs, as the shell's tab families registered them.
    const WorkspaceTabRegistry& workspaceTabs() const { return m_workspaceTabs; }
    LeftFilesPanel* leftPanel() const { return m_leftPanel; }
    FooterBar* footer() const { return m_footer; }
    ProjectSwitcher* switcher() const { return m_switcher; }
    QToolButton* backButton() const { return m_back; }
    QWidget* leftRail() const { return m_leftRail; }
    QWidget* chatRail() const { return m_chatRail; }
    QWidget* chatBox() const { return m_chatBox; }
    QWidget* leftBox() const { return m_leftBox; }
    ResizeDivider* chatDivider() const { return m_chatDivider; }
    ResizeDivider* leftDivider() const { return m_leftDivider; }
    QWidget* settingsView() const { return m_settingsView; }

    int chatWidth() const { return m_chatWidth; }
    int leftWidth() const { return m_leftWidth; }
    bool chatOpen() const { return m_chatOpen; }
    bool leftOpen() const { return m_leftOpen; }
    std::optional<QString> openFilePath() const { return m_openFile.value(); }
    std::optional<QString> lastProjectId() const { return m_lastProjectId; }

    void setChatOpen(bool open);
    void setLeftOpen(bool open);
    void setShowSettings(bool show);
    // The settings in place of the body (the title bar's settings button).
    void openSettingsInBody() { setShowSettings(true); }
    void dragChatDivider(int dx);
    void dragLeftDivider(int dx);

    // The menu's actions and the drop on the workspace.
    QCoro::Task<void> _openFolder();
    QCoro::Task<void> _openFile();
    QCoro::Task<void> _cloneFromUrl();
    QCoro::Task<void> _handleBodyDrop(QStringList paths);
    QCoro::Task<void> _linkAndOpenRepos(QString folder);

Q_SIGNALS:
    void titleContentChanged(QWidget* content);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildTitleContent();
    // Colours are set when the views are made: a change of brightness makes them anew.
    void followBrightness();
    void buildNormalBody();
    // The docked chat panel, or the floating composer with its chat, as the settings say.
    void applyChatLayout();
    // The text in the composer being replaced, which then lets go of the chat's prefill; and
    // that text handed to the composer that follows.
    QString takeDraft();
    void giveDraft(const QString& draft);
    void restoreTab();
    void buildWorkspacePanel();
    void renderColumns();
    void fitColumns();
    void renderLeft();
    void setDragOver(bool over);
    void onProjectState();
    QCoro::Task<void> _handleProjectSwitch(Project project);
    void installActiveProjectProvider();
    void onOpenProjectRequest(const QString& projectId);
    void setOpenFilePath(std::optional<QString> path);
    void applyProjectMode(bool real);
    bool dark() const;

    Holders m_holders;
    QPointer<ProjectCubit> m_projects;
    ProjectIndexingCubit* m_indexing;
    ProjectReindexWatcher* m_watcher;
    ProjectWorkspaceSyncService* m_workspaceSync;
    QPointer<NotesCubit> m_userNotes;
    // The holders made here for want of the session's.
    QList<QPointer<CubitBase>> m_ownHolders;

    int m_chatWidth = 360;
    bool m_chatOpen = true;
    int m_leftWidth = 300;
    bool m_leftOpen = false;
    ObservableText m_openFile;
    Observable<int> m_settingsRequests;
    std::optional<QString> m_lastProjectId;
    std::optional<bool> m_realShown;
    bool m_dragOver = false;
    bool m_builtDark = false;
    OpenRequestThrottle m_throttle;
    WorkspaceTabRegistry m_workspaceTabs;
    bool m_builtFloating = false;

    QPointer<QWidget> m_titleContent;
    QToolButton* m_back = nullptr;
    ProjectSwitcher* m_switcher = nullptr;
    QStackedWidget* m_bodyStack = nullptr;
    QPointer<QWidget> m_normalBody;
    QPointer<QWidget> m_settingsView;
    // The body is rebuilt (settings shown and hidden), so the row may be gone by the time an
    // event of its widgets arrives.
    QPointer<QHBoxLayout> m_row;
    QPointer<QWidget> m_leftSide;
    QPointer<QWidget> m_leftBox;
    QPointer<QWidget> m_leftRail;
    QPointer<ResizeDivider> m_leftDivider;
    QPointer<LeftFilesPanel> m_leftPanel;
    QPointer<QWidget> m_workspaceBox;
    QPointer<ProjectWorkspacePanel> m_workspace;
    QPointer<ResizeDivider> m_chatDivider;
    QPointer<QWidget> m_chatBox;
    QPointer<QWidget> m_chatRail;
    QPointer<ChatAgentsPanel> m_chatPanel;
    QPointer<FloatingChatInput> m_floatingInput;
    // The composer's text while the settings page stands in for the body.
    QString m_draftAside;
    // The workspace tab shown when the body went (-1: none); the new body opens on it.
    int m_tabAside = -1;
    FooterBar* m_footer = nullptr;
};

} // namespace ks::inline main
