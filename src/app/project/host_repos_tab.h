#pragma once

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace ks::inline project {

class HostFileBrowser;
class PinnedFolder;

// The default project's folder tab: the folder pinned as the agent's workspace of the chat
// in a split file browser with its own preview, or a hint when no folder is pinned.
class HostReposTab : public QWidget {
    Q_OBJECT
public:
    HostReposTab(bool dark, bool active, QString hostFilesFolder, PinnedFolder* pinned,
                 QWidget* parent = nullptr);

    // Set while the tab is the workspace's current tab; turning it on lists again.
    void setActive(bool active);
    HostFileBrowser* browser() const { return m_browser; }

private:
    void follow();

    bool m_dark;
    bool m_active;
    QString m_filesFolder;
    QPointer<PinnedFolder> m_pinned;
    QVBoxLayout* m_column;
    QWidget* m_view = nullptr;
    HostFileBrowser* m_browser = nullptr;
};

} // namespace ks::inline project
