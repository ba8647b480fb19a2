/*
 * Shows one workspace panel beside the chat: a stack holding a welcome, progress, error, project
 * list, chat or tabbed workspace page, chosen from the project cubit's state and the selected tab.
 * Project states, tab choices and window-wide signals change a few members and then call render(),
 * which picks the page, builds it on demand and brings the tabbed workspace up to date. Tabs,
 * holders, panel parts and screens come from the registry in the dependencies, so the panel works
 * with whatever is registered. Holders and triggers belong to the panel and outlast a workspace,
 * which is dropped and rebuilt when the project changes.
 */
#include "workspace/project_workspace_panel.h"

#include "api/backend_session.h"
#include "chat_state/focus_nav.h"
#include "project_state/project_cubit.h"
#include "project_state/project_workspace_sync_service.h"
#include "shared/cubit.h"
#include "shared/preferences.h"
#include "theme/app_theme.h"
#include "ui/icon_button.h"
#include "ui/progress_ring.h"
#include "ui/scrolling_strip.h"
#include "ui/snack.h"
#include "workspace/focus_mini_bar.h"
#include "workspace/tab_sub_header.h"
#include "workspace/welcome_intro_screen.h"
#include "workspace/workspace_error_view.h"
#include "workspace/workspace_glyphs.h"
#include "workspace/workspace_screens.h"
#include "workspace/workspace_tab_entry.h"
#include "workspace/workspace_tab_ids.h"
#include "workspace/workspace_tab_registry.h"

#include <QDir>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace ks::inline workspace {

namespace {

// Marks the built-in project. An id equal to it gets no new-project badge, no holders reserved for
// real projects, a gear button in the toolbar, and may stay hidden behind the welcome.
const QString kDefaultId = QStringLiteral("__default__");
// Read in the constructor and written by markIntroShown(); both must use the same key, or the
// welcome would come back on the next start.
const QString kIntroKey = QStringLiteral("ks_intro_shown");
constexpr int kSyncMessageMs = 2000;

// The label of the File entry: the path's last non-empty segment.
QString fileLabel(const QString& path) {
    // Both kinds of slash separate segments, whatever the platform: "/home/a/notes.md" gives
    // "notes.md" and "C:\work\" gives "work". A path of slashes alone has no segment left and
    // falls back to "File".
    const QStringList parts = path.split(QRegularExpression(QStringLiteral("[/\\\\]")), Qt::SkipEmptyParts);
    return parts.isEmpty() ? QStringLiteral("File") : parts.last();
}

// Equal stretches above and below the ring keep it in the middle at any height of the page.
QWidget* centredProgress(QWidget* parent) {
    auto* page = new QWidget(parent);
    auto* l = new QVBoxLayout(page);
    l->addStretch(1);
    l->addWidget(new ProgressRing(32, 3.0, page), 0, Qt::AlignHCenter);
    l->addStretch(1);
    return page;
}

} // namespace

// The order of the body matters: the starting tab and triggers come first, then the panel parts,
// then the widgets and connections, and last the state of a project that is already open. The
// closing render() needs the stack and the progress page to exist.
ProjectWorkspacePanel::ProjectWorkspacePanel(WorkspaceDeps deps, bool dark, ObservableText* openFilePath,
                                             std::function<void()> onCloseFile,
                                             Observable<int>* settingsSignal, bool floating, QWidget* parent)
    : QWidget(parent), m_deps(deps), m_dark(dark), m_floating(floating), m_openFile(openFilePath),
      m_onCloseFile(std::move(onCloseFile)), m_settingsSignal(settingsSignal) {
    // The style sheet below selects by this name, so its background applies to the panel and does
    // not spread to the child widgets.
    setObjectName(QStringLiteral("projectWorkspacePanel"));
    // A service made here is a child of the panel and dies with it; one that was handed in stays
    // the caller's. Without a handed-in service the backend pointer is dereferenced, so it must
    // not be null then.
    if (!m_deps.workspaceSync)
        m_deps.workspaceSync = new ProjectWorkspaceSyncService(*m_deps.backend, this);
    // A QWidget subclass does not paint a style sheet background by itself; this attribute makes
    // it do so.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("QWidget#projectWorkspacePanel{background:%1;}")
                      .arg(AppTheme::css(AppTheme::panelBg(dark))));

    m_lastOpenFile = m_openFile ? m_openFile->value() : std::nullopt;
    // An empty path counts as no open file, here and in onOpenFileChanged(), so the rest of the
    // panel tests only whether the optional is set.
    if (m_lastOpenFile && m_lastOpenFile->isEmpty())
        m_lastOpenFile.reset();
    // An open file wins over the usual starting tab, which is Chat in a floating panel and
    // Timeline otherwise.
    if (m_lastOpenFile)
        m_selected = WorkspaceTabId::file;
    else if (m_floating)
        m_selected = WorkspaceTabId::chat;
    else
        m_selected = WorkspaceTabId::timeline;

    if (m_deps.tabs) {
        for (const WorkspaceTabSpec* spec : m_deps.tabs->tabs()) {
            // Tabs whose sub-header has no add label get no add trigger; addTrigger() then returns
            // null for them and bumpAdd() does nothing. A refresh trigger is made for each
            // registered tab.
            if (spec->subHeader && !spec->subHeader->addLabel.isEmpty())
                m_addTriggers[spec->id] = new Observable<int>(0, this);
            m_refreshTriggers[spec->id] = new Observable<int>(0, this);
        }
        // Before the panel follows any project, so that each part sees the first one.
        for (const PanelPartFactory& make : m_deps.tabs->panelParts()) {
            if (QObject* part = make ? make(*this) : nullptr)
                m_parts.emplace_back(part);
        }
    }

    // The welcome flag is read before the first frame, so a returning user never sees the
    // welcome flash by. A value that cannot be read leaves the welcome out.
    const Preferences::Value<bool> seen = Preferences::instance().readBool(kIntroKey);
    // A key never stored or stored as false makes the welcome due. A stored true or a failed read
    // does not.
    m_introDue = seen.status == Preferences::Read::Absent || (seen.ok() && !seen.value);

    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    if (m_floating) {
        // Made for a floating panel only, so m_miniBar stays null in the docked one and render()
        // has to test it.
        m_miniBar = new FocusMiniBar(dark, this);
        connect(m_miniBar, &FocusMiniBar::selected, this, &ProjectWorkspacePanel::selectTab);
        connect(m_miniBar, &FocusMiniBar::historyClosed, this, &ProjectWorkspacePanel::closeHistoryTab);
        m_column->addWidget(m_miniBar);
    }
    m_pages = new QStackedWidget(this);
    m_column->addWidget(m_pages, 1);
    // The one page that lives as long as the panel. showPage() starts from it, so there is
    // something to show even when no other page has been built.
    m_progressPage = centredProgress(m_pages);
    m_progressPage->setObjectName(QStringLiteral("workspaceProgress"));
    m_pages->addWidget(m_progressPage);

    connect(&FocusNav::instance(), &FocusNav::navigated, this, &ProjectWorkspacePanel::onFocusNav);
    // The number the signal carries is ignored; each change means "go to Settings".
    if (m_settingsSignal)
        connect(m_settingsSignal, &ObservableBase::changed, this,
                [this] { selectTab(WorkspaceTabId::settings); });
    if (m_openFile)
        connect(m_openFile, &ObservableBase::changed, this, &ProjectWorkspacePanel::onOpenFileChanged);
    if (m_deps.projects)
        connect(m_deps.projects, &CubitBase::stateChanged, this, &ProjectWorkspacePanel::onProjectState);
    // Made while a project is open (the window came back from the settings, changed its
    // theme or its composer): the project counts as handled, so that the next refresh does
    // not take the user back to Timeline, its holders are made now, and the families' parts
    // take the state in, so their polls run as they did for the panel this one replaces.
    if (m_deps.projects) {
        if (const auto* open = std::get_if<ProjectDetailLoaded>(&m_deps.projects->state())) {
            // Set before reactToDetail(), which compares against it: with equal ids
            // onProjectChange() is skipped, so neither the selected tab nor the new-project badge
            // is touched.
            m_lastProjectId = open->project.projectId;
            followProject(m_lastProjectId);
            makeHolders(open->project);
            reactToDetail(*open);
            Q_EMIT projectStateTaken();
        }
    }
    render();
}

ProjectWorkspacePanel::~ProjectWorkspacePanel() {
    // The contents go before the holders they were given.
    dropWorkspace();
    dropChatShell();
    // The flag is shared through FocusNav and outlives the panel, so it is lowered here rather
    // than left saying that a history is open.
    if (m_floating)
        FocusNav::instance().historyOpen.set(false);
    // Closing is separate from deleting: the holders are only closed here. An entry may be null,
    // since the map keeps guarded pointers that clear themselves when their object goes.
    for (auto& [key, holder] : m_panelHolders) {
        if (holder)
            holder->close();
    }
}

// ---- following the open project -----------------------------------------------------------

void ProjectWorkspacePanel::onProjectState() {
    if (!m_deps.projects)
        return;
    // Only an open project and a loaded list change what is followed and emit projectStateTaken.
    // Loading and error states just render, so m_lastProjectId survives them and a reload of the
    // same project keeps the user's tab.
    const ProjectState& state = m_deps.projects->state();
    if (const auto* detail = std::get_if<ProjectDetailLoaded>(&state)) {
        reactToDetail(*detail);
        Q_EMIT projectStateTaken();
    } else if (const auto* list = std::get_if<ProjectsLoaded>(&state)) {
        // Forgetting the id makes the next opened project count as a change, even if it is the one
        // just closed, so it starts at its first tab again.
        m_lastProjectId.reset();
        followProject(std::nullopt);
        // A list holding only the default project is no list to choose from: the default
        // project opens instead, once this frame is drawn.
        const std::optional<Project> def = m_deps.projects->defaultProject();
        // True if the list holds a project besides the default one. An empty list gives false; one
        // project while no default is known gives true. decideShown() uses the same test, and the
        // two must agree: there false means Progress, which ends only because the default project
        // is opened here.
        const bool others = std::any_of(list->projects.begin(), list->projects.end(), [&](const Project& p) {
            return !def || p.projectId != def->projectId;
        });
        // While the welcome is due nothing is opened from here; markIntroShown() does it once the
        // user has gone past the welcome.
        if (!others && !m_introDue) {
            QPointer<ProjectWorkspacePanel> self(this);
            // A zero timer runs from the event loop, after this handler has returned, so the cubit
            // is not asked for a new state while it is still announcing this one.
            QTimer::singleShot(0, this, [self] {
                if (self && self->m_deps.projects)
                    self->m_deps.projects->ensureDefaultProject();
            });
        }
        Q_EMIT projectStateTaken();
    }
    // Last, so that the page is built with the new selection, the new badges and the holders of
    // the new project.
    render();
}

// A further state of the project already handled passes through here without effect, so polling or
// a silent refresh moves no tab and remakes no holder.
void ProjectWorkspacePanel::reactToDetail(const ProjectDetailLoaded& detail) {
    const Project& project = detail.project;
    if (!m_lastProjectId || *m_lastProjectId != project.projectId)
        onProjectChange(project);
}

// Runs once for each switch to another project. The id is stored and the tab chosen before
// followProject() emits, so listeners already see the new project; the holders follow, ahead of
// the render that builds the tabs.
void ProjectWorkspacePanel::onProjectChange(const Project& project) {
    const QString id = project.projectId;
    const bool real = id != kDefaultId;
    m_lastProjectId = id;
    m_selected = m_floating ? WorkspaceTabId::chat : WorkspaceTabId::timeline;
    // The badge stays until an entry that lists it is tapped, or until the default project opens.
    if (real)
        m_badges.insert(QString::fromLatin1(WorkspaceBadge::newProject));
    else
        m_badges.remove(QString::fromLatin1(WorkspaceBadge::newProject));
    followProject(id);
    makeHolders(project);
}

// Brings the registered holders in line with the project. It may be called repeatedly for one
// project: holders already made for it are kept with their state.
void ProjectWorkspacePanel::makeHolders(const Project& project) {
    const QString id = project.projectId;
    const bool real = id != kDefaultId;
    if (m_deps.tabs) {
        for (const PanelHolderSpec& spec : m_deps.tabs->panelHolders()) {
            // The skip comes before the replacement below, so a holder made for a real project
            // stays under its key while the default project is open, and is used again if that
            // same project comes back.
            if (!spec.create || (spec.realProjectsOnly && !real))
                continue;
            auto kept = m_panelHolderProject.find(spec.key);
            // Kept only if it was made for this very project and still exists; the pointer turns
            // null if the holder was deleted elsewhere, and a new one is then made.
            if (kept != m_panelHolderProject.end() && kept->second == id && m_panelHolders[spec.key])
                continue;
            // The slot is a reference into the map, created empty on first use. The old holder is
            // closed at once but deleted later, because the old workspace's contents are still in
            // place until the render that follows.
            if (QPointer<CubitBase>& old = m_panelHolders[spec.key]) {
                old->close();
                old->deleteLater();
            }
            m_panelHolders[spec.key] = spec.create(id, this);
            m_panelHolderProject[spec.key] = id;
        }
    }
}

// Other methods change m_followed only through here, so the signal comes once per real change: A,
// A, none gives two signals. The member is set first, so a listener that reads it gets the new
// value.
void ProjectWorkspacePanel::followProject(std::optional<QString> projectId) {
    if (m_followed == projectId)
        return;
    m_followed = std::move(projectId);
    Q_EMIT followedProjectChanged();
}

// ---- window-wide events -------------------------------------------------------------------

void ProjectWorkspacePanel::onFocusNav(const QString& target) {
    // Only a floating panel has the chat and history pages this navigation leads to; a docked one
    // ignores it.
    if (!m_floating)
        return;
    if (target == QLatin1String("history")) {
        // Asking for the history while it is selected closes it, so the same command works as a
        // toggle.
        if (m_selected == WorkspaceTabId::history) {
            closeHistoryTab();
            return;
        }
        // Set before selectTab(), whose render shows the History entry by this flag.
        m_historyOpen = true;
        selectTab(WorkspaceTabId::history);
        // Called after the selection, when render() has already built the history page.
        if (const WorkspaceScreens* screens = this->screens(); screens && screens->historyOpened)
            screens->historyOpened(m_deps);
        return;
    }
    // Each target other than "history" leads to the chat.
    selectTab(WorkspaceTabId::chat);
}

void ProjectWorkspacePanel::closeHistoryTab() {
    m_historyOpen = false;
    // If another tab is selected, closing History only takes its entry away and leaves the user
    // where they are.
    if (m_selected == WorkspaceTabId::history)
        m_selected = WorkspaceTabId::chat;
    render();
}

void ProjectWorkspacePanel::onOpenFileChanged() {
    // Filled in steps: GCC 12's Release build wrongly reports the conditional form as reading
    // an uninitialised string.
    std::optional<QString> path;
    if (m_openFile) {
        if (std::optional<QString> value = m_openFile->value(); value && !value->isEmpty())
            path = std::move(*value);
    }
    // Only a different path brings File forward. With "a.txt" open and the user on another tab, a
    // repeated "a.txt" leaves them there, while "b.txt" selects File. Clearing the path moves the
    // selection only if File was selected.
    const bool changed = path != m_lastOpenFile;
    m_lastOpenFile = path;
    if (path && changed)
        m_selected = WorkspaceTabId::file;
    else if (!path && m_selected == WorkspaceTabId::file)
        m_selected = WorkspaceTabId::timeline;
    render();
}

// Asks the owner to close the file and changes nothing here. The panel reacts when the open path
// itself changes, through onOpenFileChanged().
void ProjectWorkspacePanel::closeFile() {
    if (m_onCloseFile)
        m_onCloseFile();
}

// ---- tabs ---------------------------------------------------------------------------------

void ProjectWorkspacePanel::selectTab(int tab) {
    const bool changed = tab != m_selected;
    m_selected = tab;
    // Rendered before the signal, so a listener finds the new tab's page in place. The signal
    // belongs to this method: the places that set m_selected directly, such as a project change,
    // do not emit it.
    render();
    if (changed)
        Q_EMIT selectedTabChanged(tab);
}

// The user's click on an entry. Beyond selecting the tab it clears the tab's badges and asks its
// content to refresh, which a selection made by code through selectTab() does not.
void ProjectWorkspacePanel::tapEntry(int tab) {
    selectTab(tab);
    const WorkspaceTabSpec* spec = m_deps.tabs ? m_deps.tabs->find(tab) : nullptr;
    if (!spec)
        return;
    bool cleared = false;
    // remove() stands first so that it runs for each badge; with the operands swapped, the first
    // hit would short-circuit the rest and leave their badges on.
    for (const QString& badge : spec->badges)
        cleared = m_badges.remove(badge) || cleared;
    if (cleared)
        render();
    // Only the change matters, not the number: 0, 1, 2 and so on. It also fires when the tab was
    // already selected, so a second click refreshes again.
    if (Observable<int>* refresh = refreshTrigger(tab))
        refresh->set(refresh->value() + 1);
    if (spec->onTapped)
        spec->onTapped(*this);
}

void ProjectWorkspacePanel::addBadge(const QString& badge) {
    if (m_badges.contains(badge))
        return;
    m_badges.insert(badge);
    render();
}

// The sub-header has one add button for all tabs; the press goes to the selected tab by raising
// its counter, which its content was given when it was built.
void ProjectWorkspacePanel::bumpAdd() {
    auto it = m_addTriggers.find(m_selected);
    if (it != m_addTriggers.end())
        it->second->set(it->second->value() + 1);
}

QStringList ProjectWorkspacePanel::stripLabels() const {
    QStringList labels;
    // m_strip is set and cleared together with the workspace, so this test covers it as well.
    if (!m_workspace)
        return labels;
    for (StripEntry* shown : m_strip->entries()) {
        if (auto* e = qobject_cast<WorkspaceTabEntry*>(shown))
            labels.append(e->label());
    }
    return labels;
}

WorkspaceTabEntry* ProjectWorkspacePanel::entry(int tab) const {
    auto it = m_entries.find(tab);
    return it == m_entries.end() ? nullptr : it->second.data();
}

QWidget* ProjectWorkspacePanel::tabContent(int tab) const {
    auto it = m_tabContents.find(tab);
    return it == m_tabContents.end() ? nullptr : it->second.data();
}

bool ProjectWorkspacePanel::isSubHeaderShown() const {
    // isHidden() tells whether the sub-header itself was hidden. isVisible() would also be false
    // while the window around it is not on screen.
    return m_subHeader && m_workspace && !m_subHeader->isHidden();
}

QPushButton* ProjectWorkspacePanel::addButton() const {
    return m_subHeader ? m_subHeader->addButton() : nullptr;
}

ObservableBase* ProjectWorkspacePanel::addTrigger(int tab) const {
    auto it = m_addTriggers.find(tab);
    return it == m_addTriggers.end() ? nullptr : it->second;
}

Observable<int>* ProjectWorkspacePanel::refreshTrigger(int tab) const {
    auto it = m_refreshTriggers.find(tab);
    return it == m_refreshTriggers.end() ? nullptr : it->second;
}

// The tab's hook gets the subject before the tab is selected, so the content can be pointed at it
// by the time it appears. The hook runs even if the tab is already selected.
void ProjectWorkspacePanel::openTab(int tab, const QVariant& about) {
    const WorkspaceTabSpec* spec = m_deps.tabs ? m_deps.tabs->find(tab) : nullptr;
    if (spec && spec->onOpened)
        spec->onOpened(*this, about);
    selectTab(tab);
}

// The demand is remembered even when no entry exists yet; refreshEntry() then does nothing, and
// the next build of the workspace applies it.
void ProjectWorkspacePanel::setEntryDemand(int tab, bool shown, bool marked) {
    EntryDemand& demand = m_entryDemands[tab];
    if (demand.shown == shown && demand.marked == marked)
        return;
    demand = EntryDemand{shown, marked};
    // Only the entry: the demand may change while the panel turns to another project.
    refreshEntry(tab);
}

// Null without a registry. The single screens may be unset too, so callers test both the pointer
// and the function they want.
const WorkspaceScreens* ProjectWorkspacePanel::screens() const {
    return m_deps.tabs ? &m_deps.tabs->screens() : nullptr;
}

// ---- holders ------------------------------------------------------------------------------

CubitBase* ProjectWorkspacePanel::panelHolder(const QString& key) const {
    auto it = m_panelHolders.find(key);
    return it == m_panelHolders.end() ? nullptr : it->second.data();
}

void ProjectWorkspacePanel::reloadPanelHolder(const QString& key) {
    CubitBase* holder = panelHolder(key);
    if (!holder || !m_deps.tabs)
        return;
    for (const PanelHolderSpec& spec : m_deps.tabs->panelHolders()) {
        if (spec.key == key && spec.reload)
            spec.reload(holder);
    }
}

// ---- toolbar ------------------------------------------------------------------------------

void ProjectWorkspacePanel::openSearch() {
    // Unset until a workspace has been built for the first time, as there is no project to search
    // before that.
    if (!m_builtFor)
        return;
    const WorkspaceScreens* screens = this->screens();
    if (!screens || !screens->search)
        return;
    // Hits may arrive after the panel is gone, so the callback holds a guarded pointer instead of
    // this.
    QPointer<ProjectWorkspacePanel> self(this);
    screens->search(
        this, *m_builtFor,
        [self](const ProjectSearchResult& hit) {
            if (self)
                self->navigateTo(hit);
        },
        m_deps);
}

void ProjectWorkspacePanel::navigateTo(const ProjectSearchResult& hit) {
    // Upper case makes the match independent of how the hit spells its type. Registered tabs come
    // first, then sessions; a type that neither knows is ignored.
    const QString type = hit.type.toUpper();
    if (const WorkspaceTabSpec* tab = m_deps.tabs ? m_deps.tabs->tabForSearchHit(type) : nullptr) {
        selectTab(tab->id);
    } else if (type == QLatin1String("SESSION")) {
        // The hit names the session but carries no id: "Open" leads to the stored chats,
        // where it is listed.
        Snack::showAction(this, QStringLiteral("Session: ") + hit.title, QStringLiteral("Open"),
                          [] { FocusNav::instance().go(QStringLiteral("history")); });
    }
}

QCoro::Task<void> ProjectWorkspacePanel::syncWorkspace() {
    if (!m_builtFor)
        co_return;
    // Copied, because m_builtFor may change while the coroutine waits; the copy is what the answer
    // is checked against afterwards.
    const QString id = *m_builtFor;
    QPointer<ProjectWorkspacePanel> self(this);
    std::optional<ProjectContextDoc> doc;
    bool failed = false;
    ProjectWorkspaceSyncService* sync = m_deps.workspaceSync;
    // An exception from the service is turned into a flag, so the refreshes below still run and
    // the user gets a message instead of silence.
    try {
        doc = co_await sync->refresh(id);
    } catch (const std::exception&) {
        failed = true;
    }
    // The wait may have outlasted the panel, so self is tested before any member. An answer for a
    // page or project no longer shown is dropped without a message.
    if (!self || self->m_shown != Shown::Workspace || self->m_builtFor != id)
        co_return;
    // Done whatever the sync brought, since the project, the list and the holders can be read
    // again without it.
    if (ProjectCubit* projects = m_deps.projects) {
        projects->refreshDetailSilent(id);
        projects->refreshProjectsListSilently();
    }
    for (const auto& [key, holder] : m_panelHolders)
        reloadPanelHolder(key);
    // Failure is tested first, because the document is empty in that case too and would otherwise
    // read as nothing to sync.
    const QString text = failed ? QStringLiteral("⚠️ Project service unavailable")
                         : doc  ? QStringLiteral("✓ Synced & refreshed")
                                : QStringLiteral("⚠️ Nothing to sync");
    Snack::show(this, text, kSyncMessageMs);
}

// ---- welcome ------------------------------------------------------------------------------

void ProjectWorkspacePanel::markIntroShown() {
    // Stored and lowered before render(), which would otherwise choose the welcome again. The
    // default project is asked for here because onProjectState() holds that back while the welcome
    // is due.
    Preferences::instance().setBool(kIntroKey, true);
    m_introDue = false;
    render();
    if (m_deps.projects)
        m_deps.projects->ensureDefaultProject();
}

// ---- what is on screen --------------------------------------------------------------------

ProjectWorkspacePanel::Shown ProjectWorkspacePanel::decideShown() const {
    // The order of the tests is the priority. Chat and History of a floating panel come first and
    // need no project; then an open, loading or failed project; the welcome comes before the list.
    if (m_floating && (m_selected == WorkspaceTabId::chat || m_selected == WorkspaceTabId::history))
        return Shown::ChatShell;
    // Static, because the reference below must outlive the expression. Without a cubit the state
    // counts as initial, which gives the welcome if it is due and the progress page otherwise.
    static const ProjectState kNone = ProjectsInitial{};
    const ProjectState& state = m_deps.projects ? m_deps.projects->state() : kNone;
    // The welcome stays while it is due and the user has opened no project of their own:
    // the default project opens behind it on every start, so it would otherwise vanish
    // before it could be read, and "Get Started" would never be pressed.
    if (const auto* detail = std::get_if<ProjectDetailLoaded>(&state))
        return m_introDue && detail->project.projectId == kDefaultId ? Shown::Welcome : Shown::Workspace;
    // The same rule as for the loaded project, so the welcome does not give way to the progress
    // ring while the default project loads behind it.
    if (const auto* loading = std::get_if<ProjectDetailLoading>(&state))
        return m_introDue && loading->projectId == kDefaultId ? Shown::Welcome : Shown::Progress;
    if (std::holds_alternative<ProjectDetailError>(state))
        return Shown::Error;
    if (m_introDue)
        return Shown::Welcome;
    if (const auto* list = std::get_if<ProjectsLoaded>(&state)) {
        const std::optional<Project> def = m_deps.projects->defaultProject();
        const bool others = std::any_of(list->projects.begin(), list->projects.end(), [&](const Project& p) {
            return !def || p.projectId != def->projectId;
        });
        return others ? Shown::Projects : Shown::Progress;
    }
    return Shown::Progress;
}

// May be called after any change, since pages that still fit are reused. showPage() must come
// before renderWorkspace(), which fills in the widgets it builds.
void ProjectWorkspacePanel::render() {
    const Shown next = decideShown();
    showPage(next);
    if (next == Shown::Workspace)
        renderWorkspace();
    if (m_miniBar) {
        // The workspace strip has its own Chat and History entries in a floating panel, so the bar
        // is needed only on the other pages.
        m_miniBar->setVisible(next != Shown::Workspace);
        m_miniBar->sync(m_selected, m_historyOpen);
    }
    writeHistoryFlag();
}

void ProjectWorkspacePanel::writeHistoryFlag() {
    if (m_floating)
        FocusNav::instance().historyOpen.set(m_selected == WorkspaceTabId::history);
}

// Retires the pages that are not wanted, then finds or builds the wanted one. Retired pages are
// deleted later, as the click or state that replaces them may come from inside them.
void ProjectWorkspacePanel::showPage(Shown shown) {
    m_shown = shown;
    if (shown != Shown::Workspace)
        dropWorkspace();
    if (shown != Shown::ChatShell)
        dropChatShell();
    if (shown != Shown::Projects && m_projectsPage) {
        m_projectsPage->hide();
        m_projectsPage->deleteLater();
    }
    if (shown != Shown::Error && m_errorPage) {
        m_errorPage->hide();
        m_errorPage->deleteLater();
    }
    if (shown != Shown::Welcome && m_welcome) {
        m_welcome->hide();
        m_welcome->deleteLater();
    }
    QWidget* page = m_progressPage;
    switch (shown) {
    case Shown::Welcome:
        if (!m_welcome) {
            auto* welcome = new WelcomeIntroScreen(m_dark, m_pages);
            connect(welcome, &WelcomeIntroScreen::getStartedClicked, this,
                    &ProjectWorkspacePanel::markIntroShown);
            m_pages->addWidget(welcome);
            m_welcome = welcome;
        }
        page = m_welcome;
        break;
    case Shown::Progress:
        break;
    case Shown::Error: {
        const auto* error =
            m_deps.projects ? std::get_if<ProjectDetailError>(&m_deps.projects->state()) : nullptr;
        const QString message = error ? error->message : QString();
        const QString failedId = error ? error->projectId : QString();
        auto* old = qobject_cast<WorkspaceErrorView*>(m_errorPage.data());
        // The view is reused while both message and project are the same, so repeated renders do
        // not replace it under the user's cursor. The id has to count: projects A and B may fail
        // with the same text, and Retry selects the id captured when the view was made.
        if (!old || old->message() != message || old->property("ksProjectId").toString() != failedId) {
            if (old) {
                old->hide();
                old->deleteLater();
            }
            auto* view = new WorkspaceErrorView(message, m_dark, m_pages);
            view->setProperty("ksProjectId", failedId);
            // Guarded, because the handlers belong to the view and must not assume the cubit is
            // still there when clicked.
            QPointer<ProjectCubit> projects = m_deps.projects;
            connect(view, &WorkspaceErrorView::retryClicked, this, [projects, failedId] {
                if (projects)
                    projects->selectProject(failedId);
            });
            connect(view, &WorkspaceErrorView::closeClicked, this, [projects] {
                if (projects)
                    projects->closeProject();
            });
            m_pages->addWidget(view);
            m_errorPage = view;
        }
        page = m_errorPage;
        break;
    }
    case Shown::Projects:
        if (!m_projectsPage) {
            const WorkspaceScreens* screens = this->screens();
            QWidget* list = screens && screens->projectList ? screens->projectList(m_deps, m_dark, m_pages)
                                                            : new QWidget(m_pages);
            m_pages->addWidget(list);
            m_projectsPage = list;
        }
        page = m_projectsPage;
        break;
    case Shown::Workspace: {
        // Cannot throw here: decideShown() answers Workspace only for this state, which also means
        // the cubit exists.
        const auto& detail = std::get<ProjectDetailLoaded>(m_deps.projects->state());
        // Rebuilt only for another project. A new state of the same one keeps the contents, with
        // whatever they hold, and leaves the update to renderWorkspace().
        if (!m_workspace || m_builtFor != detail.project.projectId) {
            dropWorkspace();
            buildWorkspace(detail);
        }
        page = m_workspace;
        break;
    }
    case Shown::ChatShell:
        // Chat and History share one page slot, so moving between them builds the other screen
        // anew.
        if (!m_chatShell || m_chatShellTab != m_selected) {
            dropChatShell();
            buildChatShell();
        }
        page = m_chatShell;
        break;
    }
    if (page && m_pages->currentWidget() != page)
        m_pages->setCurrentWidget(page);
}

void ProjectWorkspacePanel::buildChatShell() {
    m_chatShellTab = m_selected;
    QWidget* shell = nullptr;
    const WorkspaceScreens* screens = this->screens();
    if (m_selected == WorkspaceTabId::history) {
        // The history screen is given a way back to the chat. It goes through selectTab(), so
        // m_historyOpen stays set and the History entry remains, unlike with closeHistoryTab().
        if (screens && screens->history)
            shell = screens->history(
                m_deps, m_dark,
                [self = QPointer<ProjectWorkspacePanel>(this)] {
                    if (self)
                        self->selectTab(WorkspaceTabId::chat);
                },
                m_pages);
    } else if (screens && screens->chat) {
        shell = screens->chat(m_deps, m_dark, m_pages);
    }
    if (!shell)
        shell = new QWidget(m_pages);
    shell->setObjectName(QStringLiteral("workspaceChatShell"));
    m_pages->addWidget(shell);
    m_chatShell = shell;
}

void ProjectWorkspacePanel::dropChatShell() {
    if (!m_chatShell)
        return;
    m_chatShell->hide();
    // Taking a page out of the stack does not delete it; it keeps its parent, hence the explicit
    // deletion after it.
    m_pages->removeWidget(m_chatShell);
    m_chatShell->deleteLater();
    m_chatShell = nullptr;
    m_chatShellTab = -1;
}

void ProjectWorkspacePanel::dropWorkspace() {
    if (!m_workspace)
        return;
    m_workspace->hide();
    m_pages->removeWidget(m_workspace);
    // Not at once: the state that removes the workspace may come from inside one of its tabs.
    m_workspace->deleteLater();
    // The widgets live on until the event loop deletes them, but the pointers into them are
    // cleared now, so that entry(), tabContent() and the event filter treat the workspace as gone.
    m_workspace = nullptr;
    m_entries.clear();
    m_tabContents.clear();
    m_filePreview = nullptr;
    m_filePreviewPath.clear();
    m_subHeader = nullptr;
    m_searchButton = m_syncButton = m_gearButton = nullptr;
    m_contentArea = nullptr;
    m_contents = nullptr;
    m_emptyContent = nullptr;
    m_strip = nullptr;
}

// Builds strip, toolbar, sub-header and contents once per project. Which tab, badge or file is
// shown is left to renderWorkspace(), so this can run without regard to the selection.
void ProjectWorkspacePanel::buildWorkspace(const ProjectDetailLoaded& detail) {
    const Project& project = detail.project;
    const bool isDefault = project.projectId == kDefaultId;
    m_builtFor = project.projectId;
    auto* ws = new QWidget(m_pages);
    ws->setObjectName(QStringLiteral("unifiedWorkspace"));
    auto* column = new QVBoxLayout(ws);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The strip: the entries scroll sideways within their row when the column is narrow; the
    // toolbar stays at its right end.
    auto* strip = new QWidget(ws);
    strip->setObjectName(QStringLiteral("workspaceStrip"));
    auto* stripLine = new QHBoxLayout(strip);
    stripLine->setContentsMargins(8, 2, 8, 0);
    stripLine->setSpacing(2);
    const QColor iconColor = AppTheme::iconMuted(m_dark);
    // A strip too narrow for its entries shows chevrons at its ends that scroll it.
    m_strip = new ScrollingStrip(QStringLiteral("workspaceTabs"), QStringLiteral("Earlier tabs"),
                                 QStringLiteral("More tabs"), iconColor, strip);
    // Adds an entry and files it under its tab id, by which renderWorkspace() and refreshEntry()
    // find it again. The order of the calls is the order in the strip.
    auto addEntry = [&](int id, char16_t icon, const QString& label) {
        auto* e = new WorkspaceTabEntry(id, icon, label, m_dark, m_strip->row());
        m_strip->addEntry(e);
        m_entries[id] = e;
        connect(e, &WorkspaceTabEntry::clicked, this, [this, id] { tapEntry(id); });
        return e;
    };
    // A docked panel has no such entries, so entry() returns null for them there.
    if (m_floating) {
        addEntry(WorkspaceTabId::chat, wsGlyph::chatBubble, QStringLiteral("Chat"));
        WorkspaceTabEntry* history =
            addEntry(WorkspaceTabId::history, wsGlyph::history, QStringLiteral("History"));
        history->setClosable(QStringLiteral("Close History"));
        connect(history, &WorkspaceTabEntry::closeRequested, this, &ProjectWorkspacePanel::closeHistoryTab);
    }
    const std::vector<const WorkspaceTabSpec*> specs =
        m_deps.tabs ? m_deps.tabs->tabs() : std::vector<const WorkspaceTabSpec*>{};
    for (const WorkspaceTabSpec* spec : specs) {
        // Whether a tab has an entry, and its label, may depend on the project being the default
        // one. Contents are built further down for each tab regardless, so a tab without an entry
        // can still be selected by code.
        if (spec->hasEntryFor(isDefault))
            addEntry(spec->id, spec->icon, spec->labelFor(isDefault));
    }
    // Made with each workspace, though renderWorkspace() shows it only while a file is open.
    WorkspaceTabEntry* file = addEntry(WorkspaceTabId::file, wsGlyph::document, QStringLiteral("File"));
    file->setClosable(QStringLiteral("Close file"));
    connect(file, &WorkspaceTabEntry::closeRequested, this, &ProjectWorkspacePanel::closeFile);
    stripLine->addWidget(m_strip, 1);

    m_searchButton = new IconButton(wsGlyph::search, QStringLiteral("Search workspace"), strip);
    m_searchButton->setObjectName(QStringLiteral("workspaceSearch"));
    m_searchButton->setColors(iconColor, QColor(), 18);
    connect(m_searchButton, &IconButton::clicked, this, &ProjectWorkspacePanel::openSearch);
    stripLine->addWidget(m_searchButton);
    m_syncButton = new IconButton(wsGlyph::sync, QStringLiteral("Sync workspace context"), strip);
    m_syncButton->setObjectName(QStringLiteral("workspaceSync"));
    m_syncButton->setColors(iconColor, QColor(), 18);
    connect(m_syncButton, &IconButton::clicked, this, [this] { syncWorkspace(); });
    stripLine->addWidget(m_syncButton);
    // Only the default project gets the gear; for the others m_gearButton stays null.
    if (isDefault) {
        m_gearButton = new IconButton(wsGlyph::settings, QStringLiteral("Project settings"), strip);
        m_gearButton->setObjectName(QStringLiteral("workspaceGear"));
        m_gearButton->setColors(iconColor, QColor(), 18);
        connect(m_gearButton, &IconButton::clicked, this, [this] { selectTab(WorkspaceTabId::settings); });
        stripLine->addWidget(m_gearButton);
    }
    column->addWidget(strip);
    auto* line = new QFrame(ws);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    line->setStyleSheet(
        QStringLiteral("color:%1;").arg(AppTheme::css(KsPalette::color(AppTheme::palette(m_dark).divider))));
    column->addWidget(line);

    m_subHeader = new TabSubHeader(m_dark, ws);
    m_subHeader->hide();
    connect(m_subHeader, &TabSubHeader::addClicked, this, &ProjectWorkspacePanel::bumpAdd);
    column->addWidget(m_subHeader);

    // The content area: every tab's content in one stack, and the file preview laid over it.
    m_contentArea = new QWidget(ws);
    m_contentArea->setObjectName(QStringLiteral("workspaceContentArea"));
    // The area has no layout, because the preview has to overlap the stack. The event filter sizes
    // both on each resize; without it they would not follow the area.
    m_contentArea->installEventFilter(this);
    m_contents = new QStackedWidget(m_contentArea);
    column->addWidget(m_contentArea, 1);
    // Shown when the selected tab has no content of its own.
    m_emptyContent = new QWidget(m_contents);
    m_contents->addWidget(m_emptyContent);

    // One context serves all tabs; only the two triggers change from tab to tab, so they must be
    // set before each create call.
    WorkspaceTabContext context(m_deps);
    context.project = project;
    context.dark = m_dark;
    context.floating = m_floating;
    context.panel = this;
    for (const WorkspaceTabSpec* spec : specs) {
        context.addTrigger = addTrigger(spec->id);
        context.refreshTrigger = refreshTrigger(spec->id);
        // A tab with no factory, or one that returns null, gets a blank page, so each registered
        // tab has something to show.
        QWidget* content = spec->create ? spec->create(context, m_contents) : nullptr;
        if (!content)
            content = new QWidget(m_contents);
        content->setProperty("ksTab", spec->id);
        m_contents->addWidget(content);
        m_tabContents[spec->id] = content;
    }
    // Set last. Until then showPage() takes the workspace as not built, so a create function must
    // not select a tab or otherwise cause a render, which would start a second build.
    m_workspace = ws;
    m_pages->addWidget(ws);
}

void ProjectWorkspacePanel::renderWorkspace() {
    if (!m_workspace)
        return;
    const bool isDefault = m_builtFor == kDefaultId;
    // Entries first: the History and File entries then get their visibility from the panel's own
    // state, not from a tab's demand.
    for (auto& [id, e] : m_entries)
        refreshEntry(id);
    if (WorkspaceTabEntry* history = entry(WorkspaceTabId::history))
        history->setVisible(m_historyOpen);
    if (WorkspaceTabEntry* file = entry(WorkspaceTabId::file)) {
        file->setVisible(m_lastOpenFile.has_value());
        if (m_lastOpenFile)
            file->setLabel(fileLabel(*m_lastOpenFile));
    }

    // The file preview lies over the Timeline while File is selected; it is tied to its path.
    if (!m_lastOpenFile || m_filePreviewPath != *m_lastOpenFile) {
        // Not at once: the preview's own close button may be what cleared the path, and its
        // click handler still runs on the preview after this returns.
        if (QWidget* old = m_filePreview.data()) {
            // Hidden at once, so the old file does not stay on screen until the deletion.
            old->hide();
            old->deleteLater();
        }
        // Cleared in the same pass, so the block below can build the preview of the new path right
        // away.
        m_filePreview = nullptr;
        m_filePreviewPath.clear();
    }
    if (m_lastOpenFile && !m_filePreview) {
        QPointer<ProjectWorkspacePanel> self(this);
        // A file of the project's folder is shown only while its real place is in the folder
        // too: a link in a cloned repository must not show the user's own files.
        QString root;
        if (const auto* detail =
                m_deps.projects ? std::get_if<ProjectDetailLoaded>(&m_deps.projects->state()) : nullptr) {
            const QString folder = detail->project.hostProjectPath.value_or(QString());
            // Both paths are cleaned first and the slash closes the folder's name: for "/p/app",
            // the file "/p/app/src/a.c" matches, while "/p/app2/a.c" and "/p/app/../b.c" do not.
            // This compares text only and follows no links; the preview is handed the folder as
            // root for that. For other files root stays empty.
            if (!folder.isEmpty() &&
                QDir::cleanPath(*m_lastOpenFile).startsWith(QDir::cleanPath(folder) + QLatin1Char('/')))
                root = folder;
        }
        const WorkspaceScreens* screens = this->screens();
        m_filePreview = screens && screens->filePreview ? screens->filePreview(
                                                              *m_lastOpenFile, m_dark,
                                                              [self] {
                                                                  if (self)
                                                                      self->closeFile();
                                                              },
                                                              root, m_contentArea)
                                                        : nullptr;
        // Without a preview the path stays unrecorded, so the next render tries again, and File
        // shows the Timeline alone meanwhile.
        if (m_filePreview) {
            m_filePreview->setObjectName(QStringLiteral("workspaceFileView"));
            m_filePreview->setAutoFillBackground(true);
            m_filePreviewPath = *m_lastOpenFile;
        }
    }
    const bool fileShown = m_selected == WorkspaceTabId::file && m_filePreview;
    // File has no content in the stack; the Timeline stays beneath the preview in its place.
    const int contentTab = m_selected == WorkspaceTabId::file ? WorkspaceTabId::timeline : m_selected;
    QWidget* content = tabContent(contentTab);
    m_contents->setCurrentWidget(content ? content : m_emptyContent);
    if (m_filePreview) {
        m_filePreview->setVisible(fileShown);
        if (fileShown) {
            // A preview made since the last resize has not been sized yet. Raising it puts it
            // above the stack, its sibling in the content area.
            placeFilePreview();
            m_filePreview->raise();
        }
    }

    const WorkspaceTabSpec* selectedSpec = m_deps.tabs ? m_deps.tabs->find(m_selected) : nullptr;
    if (selectedSpec && selectedSpec->subHeader) {
        const WorkspaceTabSpec::SubHeader& sub = *selectedSpec->subHeader;
        m_subHeader->setTab(sub.icon, sub.title, sub.addLabel);
        m_subHeader->show();
    } else {
        m_subHeader->hide();
    }
    if (m_gearButton) {
        m_gearButton->setColors(m_selected == WorkspaceTabId::settings ? AppTheme::primary(m_dark)
                                                                       : AppTheme::iconMuted(m_dark),
                                QColor(), 18);
    }
    Q_UNUSED(isDefault)
    // The chosen entry scrolls into view when the selection changes or its entry appears; every
    // other render leaves the strip where it is.
    m_strip->setCurrent(entry(m_selected));
}

// Sets selection, badge and, for a tab shown on demand, visibility of one entry. It does nothing
// if the entry does not exist, so it can be called before a workspace is built.
void ProjectWorkspacePanel::refreshEntry(int tab) {
    WorkspaceTabEntry* e = entry(tab);
    if (!e)
        return;
    e->setSelected(tab == m_selected);
    const WorkspaceTabSpec* spec = m_deps.tabs ? m_deps.tabs->find(tab) : nullptr;
    bool badge = false;
    if (spec) {
        for (const QString& b : spec->badges)
            badge = badge || m_badges.contains(b);
    }
    if (spec && spec->entry == WorkspaceTabSpec::Entry::OnDemand) {
        auto demand = m_entryDemands.find(tab);
        const EntryDemand asked = demand == m_entryDemands.end() ? EntryDemand{} : demand->second;
        // A selected tab keeps its entry even when nobody asks for it, so the user can see where
        // they are; it goes at the next refresh after they leave. With no demand recorded the
        // default one applies.
        e->setVisible(asked.shown || tab == m_selected);
        // A mark stays until the user looks at the tab.
        badge = badge || (tab != m_selected && asked.marked);
    }
    e->setBadge(badge);
}

void ProjectWorkspacePanel::placeFilePreview() {
    if (m_contentArea && m_filePreview)
        m_filePreview->setGeometry(m_contentArea->rect());
}

bool ProjectWorkspacePanel::eventFilter(QObject* watched, QEvent* event) {
    // After dropWorkspace() the area pointer is null and matches no sender, so a late resize of a
    // dropped workspace does not reach the cleared m_contents.
    if (watched == m_contentArea && event->type() == QEvent::Resize) {
        m_contents->setGeometry(m_contentArea->rect());
        placeFilePreview();
    }
    // The resize is only observed: it is passed on, so the area still handles it itself.
    return QWidget::eventFilter(watched, event);
}

} // namespace ks::inline workspace

#include "moc_project_workspace_panel.cpp"
