#pragma once

#include "models/project.h"
#include "workspace/workspace_deps.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>

class QObject;
class QWidget;

namespace ks::inline project {
struct ProjectDetailLoaded;
}
namespace ks::inline shared {
class CubitBase;
class ObservableBase;
} // namespace ks::inline shared

namespace ks::inline workspace {

class ProjectWorkspacePanel;

// What a tab's content is made with. Contents are made each time the workspace of an open
// project is built and go with it (another project, an error, the project list), so
// everything here is tied to one project.
struct WorkspaceTabContext {
    explicit WorkspaceTabContext(WorkspaceDeps workspaceDeps) : deps(workspaceDeps) {}

    Project project;
    bool dark = false;
    bool floating = false;
    WorkspaceDeps deps;
    // Selects tabs, keeps the panel's own holders and the families' parts.
    ProjectWorkspacePanel* panel = nullptr;
    // Bumped by the sub-header's add button while the tab is selected; null without one.
    ObservableBase* addTrigger = nullptr;
    // Bumped on every tap of the tab's entry.
    ObservableBase* refreshTrigger = nullptr;

    bool isDefaultProject() const;
};

// One tab of the workspace as a tab family registers it.
struct WorkspaceTabSpec {
    // Which projects show the tab's entry in the strip. The content is made for every open
    // project either way: the workspace search and other tabs may select a tab without entry.
    // OnDemand: the entry is built always and shows while its family asks for it (and while the
    // tab is selected), see ProjectWorkspacePanel::setEntryDemand.
    enum class Entry { Always, RealProjects, DefaultProject, Never, OnDemand };
    // The bar above the content with the tab's title and, when labelled, an add button.
    struct SubHeader {
        char16_t icon = 0;
        QString title;
        QString addLabel; // empty: no add button
    };
    using Factory = std::function<QWidget*(const WorkspaceTabContext& context, QWidget* parent)>;

    int id = 0;                  // WorkspaceTabId
    int order = 0;               // place in the strip, lower first
    QString label;               // the entry's label
    QString defaultProjectLabel; // the label on the default project, when another one
    char16_t icon = 0;           // a glyph of the icon font
    Entry entry = Entry::Always;
    std::optional<SubHeader> subHeader;
    // Badges that put a dot on the entry (the family's own names, or the panel's WorkspaceBadge);
    // a tap on the entry clears them.
    QStringList badges;
    // The kinds of workspace search hit (ProjectSearchResult::type, upper case) that select the
    // tab; the first tab in strip order that names a kind takes it.
    QStringList searchHits;
    // Runs after a tap on the entry has selected the tab.
    std::function<void(ProjectWorkspacePanel& panel)> onTapped;
    // Runs before another tab or the workspace search opens this one with what it is about
    // (ProjectWorkspacePanel::openTab); may be empty.
    std::function<void(ProjectWorkspacePanel& panel, const QVariant& about)> onOpened;
    // Makes the content; it owns the holders it makes and closes them when it goes (see
    // ownHolder). Null: an empty page.
    Factory create;

    QString labelFor(bool defaultProject) const;
    bool hasEntryFor(bool defaultProject) const;
};

// A per-project holder that the panel owns itself because it must outlive the tab
// contents: made and started at each change to a project it applies to, closed when another
// project's holder replaces it and when the panel goes.
struct PanelHolderSpec {
    QString key;
    // The default project keeps the holder of the last real project opened.
    bool realProjectsOnly = true;
    std::function<CubitBase*(const QString& projectId, QObject* owner)> create;
    // Asked by the sync action and by the tabs that show the holder (may be empty).
    std::function<void(CubitBase* holder)> reload;
};

// What a family follows of the work the server does on the open project (ProjectPoll). While
// one family's `runs` holds for the project's latest state, the project is read again every
// 5 s while the panel is seen, and once more 2 s after the first state without work.
struct ProjectPollSpec {
    // Whether the family's work runs for the project as this state shows it (may be empty).
    std::function<bool(const ProjectDetailLoaded& detail)> runs;
    // Runs at each periodic reading, after the project's (may be empty).
    std::function<void(ProjectWorkspacePanel& panel)> onTick;
};

// A family's part of the panel itself: made once with each panel, before it follows any
// project, and gone with it. It carries what a family follows across its tabs and projects
// (a poll while the workspace is seen, an entry shown on demand) and follows the panel's
// project through ProjectWorkspacePanel::followedProjectChanged.
using PanelPartFactory = std::function<QObject*(ProjectWorkspacePanel& panel)>;

// Gives `holder` to `content`: it goes with the content and is closed first, so that
// answers still on their way find it closed.
void ownHolder(QWidget* content, CubitBase* holder);

} // namespace ks::inline workspace
