#pragma once

#include "agents/agents_board.h"
#include "home/notes_base_cubit.h"
#include "home/notes_board.h"
#include "home/skills_cubit.h"
#include "project/projects_panel.h"
#include "shared/observable.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <map>

namespace ks::inline api {
class BackendSession;
}
namespace ks::inline agents {
class AgentsBoard;
class AgentsCubit;
} // namespace ks::inline agents
namespace ks::inline home {
class HomeCubit;
class NotesBaseCubit;
class NotesBoard;
} // namespace ks::inline home
namespace ks::inline project {
class ProjectCubit;
class ProjectsPanel;
} // namespace ks::inline project
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;

namespace ks::inline main {

// The centre of the main window: the workspace of the open project (the user's own one when
// no project is open) with its Projects, Notes, Skills and Agents tabs, a file view while a
// host file is open, and the project settings on request. Every tab is tied to the open
// project: another project gets fresh tabs and holders.
class ProjectWorkspacePanel : public QWidget {
    Q_OBJECT
public:
    enum class Tab { Projects, Notes, Skills, Agents, Settings, File };

    struct Holders {
        ProjectCubit* projects = nullptr;
        NotesBaseCubit* userNotes = nullptr; // the notes of the personal workspace
        AgentsCubit* agents = nullptr;
        HomeCubit* home = nullptr;
        BackendSession* backend = nullptr; // the user's access to the backend
    };
    ProjectWorkspacePanel(Holders holders, bool dark, ObservableText* openFilePath,
                          std::function<void()> onCloseFile, Observable<int>* settingsRequests,
                          bool floatingInput, QWidget* parent = nullptr);

    // The preview of an open host file; without one the file view names the file.
    using FileViewFactory = std::function<QWidget*(const QString& path, bool dark,
                                                   std::function<void()> onClose, QWidget* parent)>;
    static void setFileViewFactory(FileViewFactory factory);

    void selectTab(Tab tab);
    Tab currentTab() const { return m_current; }
    // The workspace's project ("__default__" for the personal one).
    QString projectId() const { return m_projectId; }
    // The labels of the strip as shown.
    QStringList tabLabels() const;
    QToolButton* tabButton(Tab tab) const;
    QPushButton* addButton() const { return m_add; }

    ProjectsPanel* projectsPanel() const { return m_projectsPanel; }
    NotesBoard* notesBoard() const { return m_notesBoard; }
    AgentsBoard* agentsBoard() const { return m_agentsBoard; }
    NotesBaseCubit* notesHolder() const { return m_notes; }

Q_SIGNALS:
    // The user chose to chat with an agent of the Agents tab.
    void chatWithAgentRequested(const QString& agentName);

private:
    void followProject();
    void buildProjectTabs();
    void syncFileTab();
    void openSearch();
    void render();

    Holders m_holders;
    bool m_dark;
    QPointer<ObservableText> m_openFile;
    std::function<void()> m_onCloseFile;
    QString m_projectId;
    Tab m_current = Tab::Projects;
    Tab m_beforeFile = Tab::Projects;
    QScrollArea* m_tabScroller;
    std::map<Tab, QToolButton*> m_tabs;
    std::map<Tab, Observable<int>*> m_addTriggers;
    QWidget* m_subHeader;
    QLabel* m_subTitle;
    QPushButton* m_add;
    QStackedWidget* m_pages;
    std::map<Tab, QWidget*> m_content;
    QPointer<ProjectsPanel> m_projectsPanel;
    QPointer<NotesBoard> m_notesBoard;
    QPointer<AgentsBoard> m_agentsBoard;
    QPointer<NotesBaseCubit> m_notes;
    QPointer<NotesBaseCubit> m_ownNotes; // a project's notes holder, made by this panel
    QPointer<SkillsCubit> m_skills;
};

} // namespace ks::inline main
