/*
 * Shows a project's host folder in an embedded file browser, or an error view when no browsable
 * root can be worked out. The constructor and setProject() both go through rebuildBrowser(), which
 * replaces the view only when the project id or the root changes. The repository list is kept
 * apart from the browser: it starts from the project record and may be filled later by a
 * coroutine, so the view never waits for it.
 */
#include "project/repo_browser_panel.h"

#include "project/host_file_browser.h"
#include "project/host_file_preview.h"
#include "project/host_files.h"
#include "project_state/pinned_folder.h"
#include "shared/icon_glyphs.h"
#include "theme/app_theme.h"
#include "ui/icon_button.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace ks::inline project {

namespace {
constexpr char16_t kSettingsGlyph = IconGlyph::settings;
}

// m_repos is read from m_in, not from the parameter, which has been moved from by then. This
// relies on m_in being declared before m_repos in the class.
RepoBrowserPanel::RepoBrowserPanel(Inputs inputs, QString hostFilesFolder, PinnedFolder* pinned,
                                   RepoLister listRepos, QWidget* parent)
    : QWidget(parent), m_in(std::move(inputs)), m_filesFolder(std::move(hostFilesFolder)), m_pinned(pinned),
      m_listRepos(std::move(listRepos)), m_repos(m_in.project.codeRepos) {
    setObjectName(QStringLiteral("repoBrowserPanel"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);

    auto* bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("repoBrowserBar"));
    bar->setFixedHeight(34);
    bar->setStyleSheet(
        QStringLiteral("#repoBrowserBar { background: %1; border: none; border-top: 1px solid %2; }")
            .arg(AppTheme::css(AppTheme::panelBg(m_in.dark)),
                 AppTheme::css(HostFileViews::outline(m_in.dark), 0.5)));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 0, 4, 0);
    auto* settings = new IconButton(kSettingsGlyph, QStringLiteral("Project settings"), bar);
    settings->setObjectName(QStringLiteral("repoSettingsButton"));
    settings->setColors(AppTheme::iconMuted(m_in.dark), QColor(), 16);
    settings->setFixedSize(32, 32);
    connect(settings, &QToolButton::clicked, this, [this] {
        if (m_in.onOpenSettings)
            m_in.onOpenSettings();
    });
    row->addWidget(settings);
    row->addStretch(1);
    // A host that offers the project settings elsewhere gives no action: no bar then.
    bar->setVisible(bool(m_in.onOpenSettings));

    rebuildBrowser();
    m_column->addWidget(bar);
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle. A record that already lists repositories is taken as it is.
    if (m_repos.empty() && m_listRepos)
        fetchRepos(m_in.project.projectId);
}

QCoro::Task<void> RepoBrowserPanel::fetchRepos(QString projectId) {
    // The panel can be destroyed while the request is pending, so members are touched after the
    // co_await only through this guarded pointer.
    QPointer<RepoBrowserPanel> self(this);
    RepoLister list = m_listRepos;
    std::vector<CodeRepo> repos;
    try {
        QCoro::Task<std::vector<CodeRepo>> task = list(projectId);
        repos = co_await std::move(task);
    } catch (...) {
        co_return; // the browser covers the whole folder either way
    }
    // An answer that arrives after a switch to another project is discarded; otherwise project B
    // would show the repositories of project A.
    if (self && self->m_in.project.projectId == projectId)
        self->m_repos = std::move(repos);
}

void RepoBrowserPanel::setProject(const Project& project) {
    if (project.projectId != m_in.project.projectId)
        m_repos = project.codeRepos;
    m_in.project = project;
    rebuildBrowser();
}

void RepoBrowserPanel::setSelectedFilePath(const std::optional<QString>& path) {
    // Stored even when there is no browser, so that the next one built by rebuildBrowser() starts
    // at this file.
    m_in.selectedFilePath = path;
    if (!m_browser)
        return;
    HostFileBrowser::Inputs inputs = m_browser->inputs();
    inputs.revealPath = path;
    m_browser->setInputs(std::move(inputs));
}

void RepoBrowserPanel::rebuildBrowser() {
    const Project& p = m_in.project;
    const std::optional<QString> root =
        HostFiles::projectBrowseRoot(p.hostProjectPath, p.sandboxWorkspacePath, m_filesFolder);
    const QString key =
        QStringLiteral("browser-") + p.projectId + QLatin1Char('\n') + root.value_or(QString());
    // The key joins project id and root, as in "browser-p1", a newline, then "/work/a". An equal
    // key keeps the present view, so renaming a project does not throw away the browser. The host
    // test lets the first call through.
    if (m_browserHost && key == m_browserKey)
        return;
    m_browserKey = key;
    if (m_browserHost) {
        m_column->removeWidget(m_browserHost);
        // Deletion waits for the event loop, so a rebuild set off from inside the old view does
        // not destroy it under its own running code.
        m_browserHost->deleteLater();
        // Stays null if the error view follows, which is what setSelectedFilePath() tests for.
        m_browser = nullptr;
    }
    if (!root) {
        // A sandbox path that climbs out of the host files folder is never browsed.
        m_browserHost = HostFileViews::errorView(
            QStringLiteral("Project folder outside the host files folder: ") +
                p.hostProjectPath.value_or(p.sandboxWorkspacePath.value_or(QString())),
            m_in.dark, this);
    } else {
        // An empty host path counts as none: with "" and a sandbox path set, sandboxPaths becomes
        // true.
        const bool hostKind = p.hostProjectPath && !p.hostProjectPath->isEmpty();
        HostFileBrowser::Inputs inputs;
        inputs.root = *root;
        inputs.dark = m_in.dark;
        inputs.active = true;
        inputs.sandboxPaths = !hostKind;
        inputs.compact = true;
        inputs.onOpenFile = m_in.onOpenFile;
        inputs.onCollapse = m_in.onCollapse;
        inputs.revealPath = m_in.selectedFilePath;
        m_browser = new HostFileBrowser(std::move(inputs), m_filesFolder, m_pinned, this);
        m_browserHost = m_browser;
    }
    // Index 0 with stretch 1 keeps the view above the bar and gives it the spare height, whether
    // the bar has been added yet or not.
    m_column->insertWidget(0, m_browserHost, 1);
}

} // namespace ks::inline project

#include "moc_repo_browser_panel.cpp"
