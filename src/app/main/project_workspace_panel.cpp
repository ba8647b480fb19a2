/*
 * Builds the tabbed centre of the main window and keeps it in step with two outside sources, the
 * project holder's state and the path of the open host file. A state change runs followProject(),
 * which rebuilds the project-bound pages through buildProjectTabs() when the id differs; a path
 * change runs syncFileTab(), which replaces the file page. Both end in selectTab(), which moves
 * m_current and calls render(), where buttons, sub-header and page stack are brought into line
 * with it. The add button does not create anything itself: it raises a counter that the current
 * tab's board was given when it was built.
 */
#include "main/project_workspace_panel.h"

#include "agents/agents_board.h"
#include "agents/agents_cubit.h"
#include "api/backend_session.h"
#include "home/notes_base_cubit.h"
#include "home/notes_board.h"
#include "home/project_notes_cubit.h"
#include "home/project_search_overlay.h"
#include "home/skill_detail_view.h"
#include "home/skill_editor.h"
#include "home/skills_board.h"
#include "project/project_cubit.h"
#include "project/projects_panel.h"
#include "theme/app_theme.h"
#include "ui/glyph_label.h"
#include "ui/icon_button.h"
#include "ui/snack.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace ks::inline main {

namespace {

// Code points in the Unicode private use area, so they show as icons only through the glyph
// helpers, not as ordinary text.
constexpr char16_t kFolderSpecial = 0xe2c7;
constexpr char16_t kNote = 0xf1fc;   // sticky_note_2
constexpr char16_t kSkills = 0xe65f; // auto_awesome
constexpr char16_t kRobot = 0xf06c;  // smart_toy
constexpr char16_t kSettings = 0xe8b8;
constexpr char16_t kFile = 0xe873; // description
constexpr char16_t kSearch = 0xe8b6;
constexpr char16_t kAdd = 0xe145;

// Stands for "no project open". followProject() falls back to it, and buildProjectTabs() compares
// against it to choose the user's own notes over a project's.
const QString kDefaultId = QStringLiteral("__default__");

// Shared by every panel in the process. As a function-local static it is constructed on first use,
// so it can be set before any panel exists; until then it is an empty function, which
// syncFileTab() tests for.
ProjectWorkspacePanel::FileViewFactory& fileFactory() {
    static ProjectWorkspacePanel::FileViewFactory f;
    return f;
}

// addLabel must point at a string, never null: its first character is read to tell whether the tab
// has an add button.
struct TabInfo {
    ProjectWorkspacePanel::Tab tab;
    const char* label;
    char16_t icon;
    const char* addLabel; // empty: no add button
};

// The row order is the order of the strip and of tabLabels(). Each Tab value needs a row, because
// the buttons in m_tabs are made from this table and later code uses them without a null check.
const TabInfo kTabs[] = {
    {ProjectWorkspacePanel::Tab::Projects, "Projects", kFolderSpecial, "Project"},
    {ProjectWorkspacePanel::Tab::Notes, "Notes", kNote, "Note"},
    {ProjectWorkspacePanel::Tab::Skills, "Skills", kSkills, "Skill"},
    {ProjectWorkspacePanel::Tab::Agents, "Agents", kRobot, "Agent"},
    {ProjectWorkspacePanel::Tab::Settings, "Settings", kSettings, ""},
    {ProjectWorkspacePanel::Tab::File, "File", kFile, ""},
};

const TabInfo& infoOf(ProjectWorkspacePanel::Tab tab) {
    for (const TabInfo& i : kTabs) {
        if (i.tab == tab)
            return i;
    }
    // Keeps the returned reference valid for a tab that has no row.
    return kTabs[0];
}

// Splits on both separators, since a host path may use either: "C:\work\a.txt" gives "a.txt".
// Empty parts are skipped, so "/srv/docs/" gives "docs", and "/" has no parts left and gives
// "File".
QString lastSegment(const QString& path) {
    const QStringList parts = path.split(QRegularExpression(QStringLiteral("[/\\\\]")), Qt::SkipEmptyParts);
    return parts.isEmpty() ? QStringLiteral("File") : parts.last();
}

QWidget* notePage(const QString& text, bool dark, QWidget* parent) {
    auto* page = new QWidget(parent);
    auto* l = new QVBoxLayout(page);
    auto* label = new QLabel(text, page);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    // Paths and project names end up here; as plain text, a name such as "<b>x</b>" is shown
    // literally instead of being read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("color:%1;").arg(AppTheme::css(AppTheme::muted(dark))));
    l->addStretch(1);
    l->addWidget(label);
    l->addStretch(1);
    return page;
}

} // namespace

// Applies to files opened from now on; a file page that is already showing is not rebuilt.
void ProjectWorkspacePanel::setFileViewFactory(FileViewFactory factory) {
    fileFactory() = std::move(factory);
}

ProjectWorkspacePanel::ProjectWorkspacePanel(Holders holders, bool dark, ObservableText* openFilePath,
                                             std::function<void()> onCloseFile,
                                             Observable<int>* settingsRequests, bool floatingInput,
                                             QWidget* parent)
    : QWidget(parent), m_holders(holders), m_dark(dark), m_openFile(openFilePath),
      m_onCloseFile(std::move(onCloseFile)) {
    Q_UNUSED(floatingInput)
    setObjectName(QStringLiteral("projectWorkspacePanel"));
    // A QWidget subclass does not paint a style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("QWidget#projectWorkspacePanel{background:%1;}")
                      .arg(AppTheme::css(AppTheme::panelBg(dark))));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The strip: one entry per tab, the toolbar at its right end. The entries scroll within
    // their own row when the column is narrow: a file's tab must never make the window wider.
    auto* strip = new QWidget(this);
    strip->setObjectName(QStringLiteral("workspaceStrip"));
    auto* stripRow = new QHBoxLayout(strip);
    stripRow->setContentsMargins(8, 4, 8, 0);
    stripRow->setSpacing(2);
    m_tabScroller = new QScrollArea(strip);
    m_tabScroller->setObjectName(QStringLiteral("workspaceTabs"));
    m_tabScroller->setFrameShape(QFrame::NoFrame);
    // With both bars off, the row is moved by code: render() scrolls the chosen tab into view.
    m_tabScroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tabScroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the row grow to the viewport's width, so the stretch at its end keeps the tabs to the
    // left.
    m_tabScroller->setWidgetResizable(true);
    m_tabScroller->viewport()->setObjectName(QStringLiteral("workspaceTabsViewport"));
    m_tabScroller->setStyleSheet(QStringLiteral(
        "#workspaceTabs,#workspaceTabsViewport,#workspaceTabsRow{background:transparent;border:none;}"));
    m_tabScroller->viewport()->setAutoFillBackground(false);
    auto* tabsRow = new QWidget(m_tabScroller);
    tabsRow->setObjectName(QStringLiteral("workspaceTabsRow"));
    tabsRow->setAutoFillBackground(false);
    auto* tabsLayout = new QHBoxLayout(tabsRow);
    tabsLayout->setContentsMargins(0, 0, 0, 0);
    tabsLayout->setSpacing(2);
    const QColor primary = AppTheme::primary(dark);
    const QColor muted = AppTheme::muted(dark);
    for (const TabInfo& info : kTabs) {
        auto* b = new QToolButton(tabsRow);
        b->setObjectName(QStringLiteral("workspaceTab_") + QString::fromLatin1(info.label));
        b->setText(QString::fromLatin1(info.label));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setCheckable(true);
        b->setAutoRaise(true);
        b->setIcon(iconFromGlyph(info.icon, muted, 16));
        b->setStyleSheet(
            QStringLiteral(
                "QToolButton{border:none;border-bottom:2px solid transparent;padding:6px 10px;color:%1;}"
                "QToolButton:checked{color:%2;font-weight:600;border-bottom:2px solid %2;}")
                .arg(AppTheme::css(muted), AppTheme::css(primary)));
        const Tab tab = info.tab;
        // Uses clicked, not toggled: render() calls setChecked() on these buttons, which emits
        // toggled and would lead back into selectTab().
        connect(b, &QToolButton::clicked, this, [this, tab] { selectTab(tab); });
        tabsLayout->addWidget(b);
        m_tabs[tab] = b;
        if (*info.addLabel)
            m_addTriggers[tab] = new Observable<int>(0, this);
    }
    // The File entry closes the file from its context: a second click on the selected entry.
    m_tabs[Tab::File]->setToolTip(QStringLiteral("Close file"));
    tabsLayout->addStretch(1);
    m_tabScroller->setWidget(tabsRow);
    // Measured while every entry, File and Settings included, is still in the row.
    m_tabScroller->setFixedHeight(tabsRow->sizeHint().height());
    stripRow->addWidget(m_tabScroller, 1);
    auto* search = new IconButton(kSearch, QStringLiteral("Search workspace"), strip);
    search->setObjectName(QStringLiteral("workspaceSearch"));
    search->setColors(AppTheme::iconMuted(dark), QColor(), 18);
    connect(search, &IconButton::clicked, this, &ProjectWorkspacePanel::openSearch);
    stripRow->addWidget(search);
    auto* closeFile = new IconButton(glyph::close, QStringLiteral("Close file"), strip);
    closeFile->setObjectName(QStringLiteral("workspaceCloseFile"));
    closeFile->setColors(AppTheme::iconMuted(dark), QColor(), 16);
    closeFile->hide();
    // Only tells the owner. The page goes away when the owner changes the open path and
    // syncFileTab() runs.
    connect(closeFile, &IconButton::clicked, this, [this] {
        if (m_onCloseFile)
            m_onCloseFile();
    });
    stripRow->addWidget(closeFile);
    column->addWidget(strip);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    line->setStyleSheet(
        QStringLiteral("color:%1;").arg(AppTheme::css(KsPalette::color(AppTheme::palette(dark).divider))));
    column->addWidget(line);

    // The sub-header: the tab's title and its add button.
    m_subHeader = new QWidget(this);
    m_subHeader->setObjectName(QStringLiteral("workspaceSubHeader"));
    auto* sub = new QHBoxLayout(m_subHeader);
    sub->setContentsMargins(14, 6, 10, 6);
    m_subTitle = new QLabel(m_subHeader);
    m_subTitle->setStyleSheet(QStringLiteral("font-weight:700;"));
    sub->addWidget(m_subTitle);
    sub->addStretch(1);
    m_add = new QPushButton(iconFromGlyph(kAdd, primary, 16), QString(), m_subHeader);
    m_add->setObjectName(QStringLiteral("workspaceAdd"));
    m_add->setFlat(true);
    m_add->setCursor(Qt::PointingHandCursor);
    m_add->setStyleSheet(
        QStringLiteral("QPushButton{background:transparent;border:1px solid %2;border-radius:8px;"
                       "padding:4px 12px;color:%1;font-weight:600;}"
                       "QPushButton:hover{background:%3;}")
            .arg(AppTheme::css(primary), AppTheme::css(primary, 0.5), AppTheme::css(primary, 0.1)));
    connect(m_add, &QPushButton::clicked, this, [this] {
        // Looked up with find(), because operator[] would insert a null trigger for a tab without
        // one. Each click gives the counter a new value, 0 to 1, then 1 to 2, and that change is
        // the request to add.
        auto it = m_addTriggers.find(m_current);
        if (it != m_addTriggers.end())
            it->second->set(it->second->value() + 1);
    });
    sub->addWidget(m_add);
    column->addWidget(m_subHeader);

    m_pages = new QStackedWidget(this);
    column->addWidget(m_pages, 1);

    // Made once and left out of buildProjectTabs(), so the project list survives a change of
    // project. The triggers must exist by now, which is why the strip is built first.
    m_projectsPanel = new ProjectsPanel(m_holders.projects, dark, m_addTriggers[Tab::Projects], m_pages);
    m_content[Tab::Projects] = m_projectsPanel;
    m_pages->addWidget(m_projectsPanel);

    if (settingsRequests) {
        // The value is not read; any change of it counts as a request.
        connect(settingsRequests, &ObservableBase::changed, this, [this] { selectTab(Tab::Settings); });
    }
    if (m_openFile)
        connect(m_openFile, &ObservableBase::changed, this, &ProjectWorkspacePanel::syncFileTab);
    if (m_holders.projects)
        connect(m_holders.projects, &CubitBase::stateChanged, this, &ProjectWorkspacePanel::followProject);
    m_projectId = QStringLiteral("\x01"); // nothing built yet
    // The file comes last, so a file that is already open ends up in front and m_beforeFile holds
    // the tab the project would have opened on.
    followProject();
    syncFileTab();
}

// Maps the holder's state to a workspace id: an open project gives its own id, a loaded list or no
// holder at all gives the default id, and any other state changes nothing.
void ProjectWorkspacePanel::followProject() {
    QString id = kDefaultId;
    if (m_holders.projects) {
        if (const auto* open = std::get_if<ProjectDetailLoaded>(&m_holders.projects->state()))
            id = open->project.projectId;
        else if (!std::holds_alternative<ProjectsLoaded>(m_holders.projects->state()))
            return; // loading or failed: the workspace stays as it is
    }
    // The holder also reports changes within the same project; leaving here keeps the boards and
    // the chosen tab.
    if (id == m_projectId)
        return;
    // Must be set before the build, which reads m_projectId for the notes, skills and agents.
    m_projectId = id;
    buildProjectTabs();
    // Home shows the projects; a project opens on its notes.
    selectTab(id == kDefaultId ? Tab::Projects : Tab::Notes);
}

// Replaces the four project-bound pages and their holders. m_holders.backend must be set even for
// the personal workspace, because the skills holder is made from it either way.
void ProjectWorkspacePanel::buildProjectTabs() {
    for (Tab tab : {Tab::Notes, Tab::Skills, Tab::Agents, Tab::Settings}) {
        auto it = m_content.find(tab);
        if (it != m_content.end() && it->second) {
            // removeWidget() only takes the page out of the stack, it does not delete it. Deletion
            // waits for the event loop, as this may run inside a handler of that very page.
            m_pages->removeWidget(it->second);
            it->second->deleteLater();
        }
        m_content.erase(tab);
    }
    // Only the holder made here is closed. The user's notes come from outside and are used again
    // on the next return to the personal workspace.
    if (m_ownNotes) {
        m_ownNotes->close();
        m_ownNotes->deleteLater();
    }
    const bool real = m_projectId != kDefaultId;
    if (real) {
        auto* notes = new ProjectNotesCubit(m_projectId, *m_holders.backend, this);
        m_ownNotes = notes;
        m_notes = notes;
        notes->loadNotes();
    } else {
        m_notes = m_holders.userNotes;
    }
    m_notesBoard = new NotesBoard(m_notes, m_addTriggers[Tab::Notes], m_pages);
    m_content[Tab::Notes] = m_notesBoard;

    // The tab's own skills holder, tied to this workspace's project.
    if (m_skills) {
        m_skills->close();
        m_skills->deleteLater();
    }
    m_skills = new SkillsCubit(*m_holders.backend, this);
    m_skills->loadSkills(m_projectId);
    auto* skills = new WorkspaceSkillsPanel(m_skills, m_addTriggers[Tab::Skills], m_pages);
    m_content[Tab::Skills] = skills;

    m_agentsBoard =
        new AgentsBoard(m_holders.agents, m_holders.home, m_projectId, m_addTriggers[Tab::Agents], m_pages);
    connect(m_agentsBoard, &AgentsBoard::chatRequested, this, &ProjectWorkspacePanel::chatWithAgentRequested);
    m_content[Tab::Agents] = m_agentsBoard;

    QString settingsText = QStringLiteral("Settings of the personal workspace.");
    if (real && m_holders.projects) {
        // The text is a snapshot taken at build time: name and id on a line each, then a folder
        // line only when the project has a host path.
        if (const auto* open = std::get_if<ProjectDetailLoaded>(&m_holders.projects->state())) {
            settingsText = QStringLiteral("Project: ") + open->project.name + QStringLiteral("\nId: ") +
                           open->project.projectId;
            if (open->project.hostProjectPath)
                settingsText += QStringLiteral("\nFolder: ") + *open->project.hostProjectPath;
        }
    }
    QWidget* settings = notePage(settingsText, m_dark, m_pages);
    settings->setObjectName(QStringLiteral("workspaceSettings"));
    m_content[Tab::Settings] = settings;
    for (Tab tab : {Tab::Notes, Tab::Skills, Tab::Agents, Tab::Settings})
        m_pages->addWidget(m_content[tab]);
}

void ProjectWorkspacePanel::syncFileTab() {
    const std::optional<QString> path = m_openFile ? m_openFile->value() : std::nullopt;
    auto it = m_content.find(Tab::File);
    // The old page is dropped on every change, so going from one file to another builds a new
    // view.
    if (it != m_content.end() && it->second) {
        m_pages->removeWidget(it->second);
        it->second->deleteLater();
        m_content.erase(it);
    }
    if (!path || path->isEmpty()) {
        m_tabs[Tab::File]->hide();
        // Only a user who was looking at the file is moved. Anyone on another tab stays there.
        if (m_current == Tab::File)
            selectTab(m_beforeFile);
        else
            render();
        return;
    }
    // The view may keep the callback, so it holds a guarded pointer and does nothing once the
    // panel is gone.
    QPointer<ProjectWorkspacePanel> self(this);
    auto close = [self] {
        if (self && self->m_onCloseFile)
            self->m_onCloseFile();
    };
    // With no factory, or one that returns null, the page shows the full path instead.
    QWidget* view = fileFactory() ? fileFactory()(*path, m_dark, close, m_pages) : nullptr;
    if (!view)
        view = notePage(*path, m_dark, m_pages);
    view->setObjectName(QStringLiteral("workspaceFileView"));
    m_content[Tab::File] = view;
    m_pages->addWidget(view);
    m_tabs[Tab::File]->setText(lastSegment(*path));
    m_tabs[Tab::File]->show();
    selectTab(Tab::File);
}

void ProjectWorkspacePanel::selectTab(Tab tab) {
    // A tab without a page is ignored, for example File with no file open, or Notes before the
    // first project state has arrived.
    if (!m_content.count(tab))
        return;
    // Remembers where to return to, but not when File is already current. Opening a.txt from Notes
    // stores Notes, switching to b.txt leaves it, and closing returns to Notes.
    if (tab == Tab::File && m_current != Tab::File)
        m_beforeFile = m_current;
    m_current = tab;
    render();
}

void ProjectWorkspacePanel::render() {
    for (auto& [tab, button] : m_tabs) {
        // The buttons are checkable but not in an exclusive group, and a click on the checked one
        // unchecks it, so each is set from m_current.
        button->setChecked(tab == m_current);
        // Settings has an entry only while it is open. The File entry's visibility is left to
        // syncFileTab().
        if (tab == Tab::Settings)
            button->setVisible(m_current == Tab::Settings);
    }
    if (QWidget* page = m_content.count(m_current) ? m_content[m_current] : nullptr)
        m_pages->setCurrentWidget(page);
    const TabInfo& info = infoOf(m_current);
    const bool hasAdd = *info.addLabel != 0;
    // Hides the title along with the button, so Settings and File have no sub-header.
    m_subHeader->setVisible(hasAdd);
    m_subTitle->setText(QString::fromLatin1(info.label));
    m_add->setText(QString::fromLatin1(info.addLabel));
    if (auto* close = findChild<IconButton*>(QStringLiteral("workspaceCloseFile")))
        close->setVisible(m_current == Tab::File);
    // Once the row has placed a tab that just appeared, the chosen one scrolls into view.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Runs from the event loop and reads m_current then, so after several quick switches
            // the last tab wins. With the panel as context, the call is dropped if the panel is
            // destroyed first.
            if (QToolButton* chosen = m_tabs[m_current])
                m_tabScroller->ensureWidgetVisible(chosen, 0, 0);
        },
        Qt::QueuedConnection);
}

QStringList ProjectWorkspacePanel::tabLabels() const {
    QStringList labels;
    for (const TabInfo& info : kTabs) {
        QToolButton* b = m_tabs.at(info.tab);
        // isHidden() reports only an explicit hide, so the labels are right even before the window
        // is shown, when isVisible() would be false for all. The text comes from the button
        // because File carries the file's name.
        if (!b->isHidden())
            labels.append(b->text());
    }
    return labels;
}

QToolButton* ProjectWorkspacePanel::tabButton(Tab tab) const {
    auto it = m_tabs.find(tab);
    return it == m_tabs.end() ? nullptr : it->second;
}

void ProjectWorkspacePanel::openSearch() {
    QPointer<ProjectWorkspacePanel> self(this);
    showProjectSearchOverlay(
        this, m_projectId,
        [self](const ProjectSearchResult& hit) {
            // The result callback can outlive the panel.
            if (!self)
                return;
            // Compared in upper case, so "note" and "NOTE" act alike. A note hit switches to the
            // Notes tab without picking out the note, a session hit only shows its title, and
            // other types do nothing.
            const QString type = hit.type.toUpper();
            if (type == QLatin1String("NOTE"))
                self->selectTab(Tab::Notes);
            else if (type == QLatin1String("SESSION"))
                Snack::show(self, QStringLiteral("Session: ") + hit.title, 4000);
        },
        ProjectSearchSources::backend(*m_holders.backend));
}

} // namespace ks::inline main
