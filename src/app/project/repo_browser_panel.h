#pragma once

#include "models/project.h"
#include "shared/not_null.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace ks::inline project {

class HostFileBrowser;
class PinnedFolder;

// The panel at the left of the main window while a real project is open: the project's
// folder on the host in a compact file browser, and a bar with the project settings button.
class RepoBrowserPanel : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        Project project;
        bool dark = false;
        std::function<void()> onCollapse;
        std::function<void(const QString& path)> onOpenFile;
        // Without it the panel has no bottom bar.
        std::function<void()> onOpenSettings;
        // The host path of the file open in the main window.
        std::optional<QString> selectedFilePath;
    };
    using RepoLister = std::function<QCoro::Task<std::vector<CodeRepo>>(QString projectId)>;

    // `hostFilesFolder`: the host folder the container mounts; `pinned` takes "Set as agent
    // workspace" (without it the action does nothing); `listRepos` fetches the project's
    // repositories when its record carries none.
    RepoBrowserPanel(Inputs inputs, QString hostFilesFolder, MaybeNull<PinnedFolder> pinned,
                     RepoLister listRepos, QWidget* parent = nullptr);

    // Another project takes its repositories from its record; another root or project starts
    // a fresh browser.
    void setProject(const Project& project);
    // The main window opened another file: the browser reveals it.
    void setSelectedFilePath(const std::optional<QString>& path);

    const std::vector<CodeRepo>& repos() const { return m_repos; }
    HostFileBrowser* browser() const { return m_browser; }
    QString browserKey() const { return m_browserKey; }

private:
    QCoro::Task<void> fetchRepos(QString projectId);
    void rebuildBrowser();

    Inputs m_in;
    QString m_filesFolder;
    QPointer<PinnedFolder> m_pinned;
    RepoLister m_listRepos;
    std::vector<CodeRepo> m_repos;
    QString m_browserKey;
    QVBoxLayout* m_column;
    QWidget* m_browserHost = nullptr;
    HostFileBrowser* m_browser = nullptr;
};

} // namespace ks::inline project
