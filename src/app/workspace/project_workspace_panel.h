#pragma once

#include "models/project.h"
#include "models/project_search_response.h"
#include "shared/observable.h"
#include "workspace/workspace_deps.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace ks::inline project {
struct ProjectDetailLoaded;
}
namespace ks::inline shared {
class CubitBase;
}
namespace ks::inline ui {
class IconButton;
class ScrollingStrip;
}

namespace ks::inline workspace {

class FocusMiniBar;
class TabSubHeader;
class WorkspaceTabEntry;
struct WorkspaceScreens;
struct WorkspaceTabSpec;

// The centre of the main window. It follows the window's open project and shows, for each
// state of the project holder, the welcome screen of a first run, the project list, a
// progress indicator, an error with Retry and Close, or the tabbed workspace of the open
// project, whose tabs come from the registered tab families. It owns the holders the families
// register with it, which must outlive the tab contents, and the families' parts, and in
// floating mode carries the chat and its history as tabs.
class ProjectWorkspacePanel : public QWidget {
    Q_OBJECT
public:
    // What fills the centre.
    enum class Shown { Welcome, Progress, Error, Projects, Workspace, ChatShell };
    Q_ENUM(Shown)

    // `openFilePath` shows a host file in the File tab while set; `onCloseFile` runs when the
    // user closes it; each change of `settingsSignal` selects the project settings;
    // `floating` is the floating composer setting.
    ProjectWorkspacePanel(WorkspaceDeps deps, bool dark, ObservableText* openFilePath,
                          std::function<void()> onCloseFile, Observable<int>* settingsSignal, bool floating,
                          QWidget* parent = nullptr);
    ~ProjectWorkspacePanel() override;

    Shown shown() const { return m_shown; }
    bool isFloating() const { return m_floating; }
    bool isDark() const { return m_dark; }
    const WorkspaceDeps& deps() const { return m_deps; }

    // ---- tabs ----------------------------------------------------------------------------
    int selectedTab() const { return m_selected; }
    void selectTab(int tab);
    // What a tap on a strip entry does: selects the tab, clears its badges, bumps its refresh
    // trigger and runs its own tap action.
    void tapEntry(int tab);
    // The labels of the strip entries as shown, in order.
    QStringList stripLabels() const;
    WorkspaceTabEntry* entry(int tab) const;
    // The content of a tab while the workspace is built; null otherwise.
    QWidget* tabContent(int tab) const;
    TabSubHeader* subHeader() const { return m_subHeader; }
    bool isSubHeaderShown() const;
    QPushButton* addButton() const;
    IconButton* searchButton() const { return m_searchButton; }
    IconButton* syncButton() const { return m_syncButton; }
    IconButton* settingsButton() const { return m_gearButton; }
    FocusMiniBar* miniBar() const { return m_miniBar; }
    ObservableBase* addTrigger(int tab) const;
    Observable<int>* refreshTrigger(int tab) const;
    bool hasBadge(const QString& badge) const { return m_badges.contains(badge); }
    // Lights a badge on the entries that name it (WorkspaceTabSpec::badges), until one of them is
    // tapped.
    void addBadge(const QString& badge);
    bool isHistoryTabOpen() const { return m_historyOpen; }
    void closeHistoryTab();
    // The project whose workspace was built last (none before the first).
    std::optional<QString> workspaceProjectId() const { return m_builtFor; }

    // ---- what the families ask of the panel ---------------------------------------------
    // Opens `tab` about what another tab or the search chose: the tab's onOpened gets `about`
    // first, then the tab is selected.
    void openTab(int tab, const QVariant& about);
    // Whether an OnDemand tab's entry shows, and whether it carries a dot while another tab
    // is selected.
    void setEntryDemand(int tab, bool shown, bool marked);
    // The project the panel follows: the open one, none while the list shows.
    std::optional<QString> followedProject() const { return m_followed; }
    // A family's part of the panel (PanelPartFactory) of type T, or null.
    template <typename T> T* part() const {
        for (const QPointer<QObject>& p : m_parts) {
            if (T* found = qobject_cast<T*>(p.data()))
                return found;
        }
        return nullptr;
    }

    // ---- holders -------------------------------------------------------------------------
    // A holder registered with the panel (PanelHolderSpec), or null.
    CubitBase* panelHolder(const QString& key) const;
    template <typename T> T* panelHolder(const QString& key) const {
        return qobject_cast<T*>(panelHolder(key));
    }
    void reloadPanelHolder(const QString& key);

    // ---- toolbar and search --------------------------------------------------------------
    void openSearch();
    // Where a hit of the workspace search leads: the tab registered for its kind
    // (WorkspaceTabSpec::searchHits); a session's offers the stored chats.
    void navigateTo(const ProjectSearchResult& hit);
    QCoro::Task<void> syncWorkspace();

    // ---- welcome -------------------------------------------------------------------------
    bool isIntroDue() const { return m_introDue; }
    // "Get Started": remembers that the welcome was seen and opens the default project.
    void markIntroShown();

Q_SIGNALS:
    // The panel follows another project, or none (followedProject).
    void followedProjectChanged();
    // The panel has taken in a new state of the open project or the project list (its tab
    // chosen, its holders made), before it redraws; also once at creation while a project is
    // open. The families' parts that follow the project's states react here.
    void projectStateTaken();
    void selectedTabChanged(int tab);

private:
    void onProjectState();
    void reactToDetail(const ProjectDetailLoaded& detail);
    void onProjectChange(const Project& project);
    void makeHolders(const Project& project);
    void followProject(std::optional<QString> projectId);
    void onFocusNav(const QString& target);
    void onOpenFileChanged();
    void closeFile();

    void render();
    Shown decideShown() const;
    void showPage(Shown shown);
    void buildWorkspace(const ProjectDetailLoaded& detail);
    void dropWorkspace();
    void renderWorkspace();
    void refreshEntry(int tab);
    void buildChatShell();
    void dropChatShell();
    void bumpAdd();
    void writeHistoryFlag();
    void placeFilePreview();
    const WorkspaceScreens* screens() const;
    bool eventFilter(QObject* watched, QEvent* event) override;

    WorkspaceDeps m_deps;
    bool m_dark;
    bool m_floating;
    QPointer<ObservableText> m_openFile;
    std::optional<QString> m_lastOpenFile;
    std::function<void()> m_onCloseFile;
    QPointer<Observable<int>> m_settingsSignal;

    // Panel state, kept across the contents.
    int m_selected = 0;
    bool m_historyOpen = false;
    bool m_introDue = false;
    std::optional<QString> m_lastProjectId;
    std::map<QString, QPointer<CubitBase>> m_panelHolders;
    std::map<QString, QString> m_panelHolderProject;
    std::optional<QString> m_followed;
    std::vector<QPointer<QObject>> m_parts;
    struct EntryDemand {
        bool shown = false;
        bool marked = false;
    };
    std::map<int, EntryDemand> m_entryDemands;
    QSet<QString> m_badges;
    std::map<int, Observable<int>*> m_addTriggers;
    std::map<int, Observable<int>*> m_refreshTriggers;

    // What is on screen.
    Shown m_shown = Shown::Progress;
    QVBoxLayout* m_column;
    FocusMiniBar* m_miniBar = nullptr;
    QStackedWidget* m_pages;
    QWidget* m_progressPage;
    QPointer<QWidget> m_welcome;
    QPointer<QWidget> m_errorPage;
    QPointer<QWidget> m_projectsPage;
    QPointer<QWidget> m_chatShell;
    int m_chatShellTab = -1;

    // The workspace of the open project, while built.
    QPointer<QWidget> m_workspace;
    std::optional<QString> m_builtFor;
    ScrollingStrip* m_strip = nullptr;
    std::map<int, QPointer<WorkspaceTabEntry>> m_entries;
    TabSubHeader* m_subHeader = nullptr;
    IconButton* m_searchButton = nullptr;
    IconButton* m_syncButton = nullptr;
    IconButton* m_gearButton = nullptr;
    QWidget* m_contentArea = nullptr;
    QStackedWidget* m_contents = nullptr;
    std::map<int, QPointer<QWidget>> m_tabContents;
    QPointer<QWidget> m_filePreview;
    QString m_filePreviewPath;
    QWidget* m_emptyContent = nullptr;
};

} // namespace ks::inline workspace
