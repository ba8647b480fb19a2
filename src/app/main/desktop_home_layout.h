#pragma once

#include "chat/chat_agents_panel.h"
#include "chat/chat_surface_panel.h"
#include "chat/floating_chat_input.h"
#include "main/home_columns.h"
#include "main/left_files_panel.h"
#include "main/project_fan_out.h"
#include "models/project.h"
#include "project_state/project_cubit.h"
#include "project_state/project_state.h"
#include "shared/not_null.h"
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
namespace ks::inline transcript {
class ChatLists;
}

namespace ks::inline main {

class FooterBar;
class ProjectFolderActions;
class ProjectSwitcher;

// Everything the signed-in user works in: the title-bar content (back, menu, project switcher),
// the parts in the three columns (project files, workspace, chat), the footer with the
// code-index progress. It owns the window's project, index and folder-watch holders. The
// columns, dividers and rails and how they share the width are the frame's (HomeColumns); what
// follows the open project (ProjectFanOut) and the ways a folder comes in
// (ProjectFolderActions) are pieces of their own; the files panel and the workspace's tabs
// are the ones the shell registered.
class DesktopHomeLayout : public QWidget {
    Q_OBJECT
public:
    struct Holders {
        explicit Holders(BackendSession& session) : backend(session) {}
        // The user's access to the backend.
        NotNull<BackendSession> backend;
        // The user's holders and the application's own: the views that show a missing one
        // are left inert.
        MaybeNull<HomeCubit> home = nullptr;
        MaybeNull<ChatCubit> chat = nullptr;
        MaybeNull<CanvasCubit> canvas = nullptr;
        MaybeNull<AgentsCubit> agents = nullptr;
        MaybeNull<ChatHistoryCubit> chatHistory = nullptr;
        MaybeNull<ThemeCubit> theme = nullptr;
        MaybeNull<SettingsCubit> settings = nullptr;
        MaybeNull<AuthCubit> auth = nullptr;
        MaybeNull<BoardMeetingCubit> meetings = nullptr;
        // The window's project, index and personal-notes holders, the workspace export and
        // the provider profiles: the user's session's. Without them the layout makes its own.
        MaybeNull<ProjectCubit> projects = nullptr;
        MaybeNull<ProjectIndexingCubit> indexing = nullptr;
        MaybeNull<NotesCubit> userNotes = nullptr;
        MaybeNull<ProjectWorkspaceSyncService> workspaceSync = nullptr;
        MaybeNull<LlmProfilesCubit> profiles = nullptr;
    };
    // Starts the projects when nothing has yet.
    explicit DesktopHomeLayout(Holders holders, QWidget* parent = nullptr);
    ~DesktopHomeLayout() override;

    static constexpr int kChatMin = HomeColumns::kChatMin;
    static constexpr int kLeftMin = HomeColumns::kLeftMin;
    static constexpr int kRailWidth = HomeColumns::kRailWidth;

    // The left files panel of a project; null restores the stand-in note. `chat` is the
    // window's chat (it takes "Set as agent workspace"), null when there is none; `backend`
    // the user's session (the panel lists the project's repositories through it). The shell
    // sets this once the file browser exists.
    using FilesPanelFactory = std::function<QWidget*(const Project& project, bool dark, ChatCubit* chat,
                                                     BackendSession& backend, QWidget* parent)>;
    static void setFilesPanelFactory(FilesPanelFactory factory);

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
    // The frame of the columns.
    HomeColumns* columns() const { return m_columns; }
    QWidget* leftRail() const { return m_columns ? m_columns->leftRail() : nullptr; }
    // The chat panel's own rail stands in while it is collapsed.
    QWidget* chatRail() const { return chatBox(); }
    QWidget* chatBox() const { return m_columns ? m_columns->chatBox() : nullptr; }
    QWidget* leftBox() const { return m_columns ? m_columns->leftBox() : nullptr; }
    ResizeDivider* chatDivider() const { return m_columns ? m_columns->chatDivider() : nullptr; }
    ResizeDivider* leftDivider() const { return m_columns ? m_columns->leftDivider() : nullptr; }
    QWidget* settingsView() const { return m_settingsView; }

    int chatWidth() const { return m_arrangement.chatWidth; }
    int leftWidth() const { return m_arrangement.leftWidth; }
    bool chatOpen() const { return m_arrangement.chatOpen; }
    bool leftOpen() const { return m_arrangement.leftOpen; }
    std::optional<QString> openFilePath() const { return m_openFile.value(); }
    std::optional<QString> lastProjectId() const;

    void setChatOpen(bool open);
    void setLeftOpen(bool open);
    void setShowSettings(bool show);
    // The settings in place of the body (the title bar's settings button).
    void openSettingsInBody() { setShowSettings(true); }
    void dragChatDivider(int dx);
    void dragLeftDivider(int dx);

    // The menu's actions and the drop on the workspace (ProjectFolderActions).
    QCoro::Task<void> _openFolder();
    QCoro::Task<void> _cloneFromUrl();
    QCoro::Task<void> _handleBodyDrop(QStringList paths);

Q_SIGNALS:
    void titleContentChanged(QWidget* content);

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildTitleContent();
    // Colours are set when the views are made: a change of brightness makes them anew.
    void followBrightness();
    // The brightness and the named theme the views are made for now.
    QString look() const;
    void buildNormalBody();
    // The body made anew (in another theme's colours), keeping what the user was at in it.
    void rebuildBody();
    // The conversation's transcript in the body, docked or in the workspace's chat tab; null
    // while none is made.
    ChatLists* chatTranscript() const;
    // The docked chat panel, or the floating composer with its chat, as the settings say.
    void applyChatLayout();
    // The text in the composer being replaced, which then lets go of the chat's prefill; and
    // that text handed to the composer that follows.
    QString takeDraft();
    void giveDraft(const QString& draft);
    void restoreTab();
    void buildWorkspacePanel();
    // The user chose to chat with an agent of the Agents tab: the chat opens with that agent.
    void chatWithAgent(const QString& agentName);
    void renderColumns();
    void renderLeft();
    void setDragOver(bool over);
    void onProjectState();
    void setOpenFilePath(std::optional<QString> path);
    bool dark() const;

    Holders m_holders;
    QPointer<ProjectCubit> m_projects;
    ProjectIndexingCubit* m_indexing;
    ProjectReindexWatcher* m_watcher;
    ProjectWorkspaceSyncService* m_workspaceSync;
    QPointer<NotesCubit> m_userNotes;
    // The holders made here for want of the session's.
    QList<QPointer<CubitBase>> m_ownHolders;

    HomeArrangement m_arrangement;
    ObservableText m_openFile;
    Observable<int> m_settingsRequests;
    std::optional<bool> m_realShown;
    bool m_builtDark = false;
    ProjectFanOut* m_fanOut = nullptr;
    ProjectFolderActions* m_folders = nullptr;
    WorkspaceTabRegistry m_workspaceTabs;
    bool m_builtFloating = false;

    QPointer<QWidget> m_titleContent;
    QToolButton* m_back = nullptr;
    ProjectSwitcher* m_switcher = nullptr;
    QStackedWidget* m_bodyStack = nullptr;
    QPointer<QWidget> m_normalBody;
    // What m_normalBody's colours were set for (look()).
    QString m_bodyLook;
    QPointer<QWidget> m_settingsView;
    // What had the keyboard in the body when the settings came in front of it.
    QPointer<QWidget> m_focusAside;
    // The body is rebuilt (in another theme), so the frame may be gone by the time an event of
    // its widgets arrives.
    QPointer<HomeColumns> m_columns;
    QPointer<LeftFilesPanel> m_leftPanel;
    QPointer<ProjectWorkspacePanel> m_workspace;
    QPointer<ChatAgentsPanel> m_chatPanel;
    QPointer<FloatingChatInput> m_floatingInput;
    // The workspace tab shown when the body went (-1: none); the new body opens on it.
    int m_tabAside = -1;
    FooterBar* m_footer = nullptr;
};

} // namespace ks::inline main
