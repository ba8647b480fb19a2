#pragma once

#include "project_state/host_file_entry.h"
#include "shared/not_null.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QFrame;
class QHBoxLayout;
class QLabel;
class QMenu;
class QMimeData;
class QStackedLayout;

namespace ks::inline project {

class FilePreview;
class PinnedFolder;

namespace host_file_browser_detail {
class FileListModel;
class FileListView;
} // namespace host_file_browser_detail

// A browser over one folder of the host's disk below a fixed root: breadcrumbs, a file list
// with icons, a context menu and drags of file and folder references into the chat. Compact,
// it hands opened files to its owner; split, it previews them in a pane of its own.
class HostFileBrowser : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        QString root;
        bool dark = false;
        // Turning it on lists the current folder again.
        bool active = true;
        // Paths are shown, copied and dragged as the agents' container sees them.
        bool sandboxPaths = false;
        bool compact = false;
        std::function<void(const QString& path)> onOpenFile;
        // Without it the breadcrumb bar has no collapse button.
        std::function<void()> onCollapse;
        // A host path to show and select (the file open elsewhere).
        std::optional<QString> revealPath;
    };

    // `hostFilesFolder` is the host folder the container mounts; `pinned` receives "Set as agent
    // workspace", which does nothing without it.
    HostFileBrowser(Inputs inputs, QString hostFilesFolder, MaybeNull<PinnedFolder> pinned,
                    QWidget* parent = nullptr);

    // New inputs from the owner: another root starts over, another reveal path is revealed,
    // and turning the active flag on lists again.
    void setInputs(Inputs inputs);
    const Inputs& inputs() const { return m_in; }

    QString currentPath() const;
    const QStringList& segments() const { return m_segments; }
    const std::vector<HostFileEntry>& entries() const;
    std::optional<HostFileEntry> selected() const { return m_selected; }
    bool isListing() const { return m_listing; }
    std::optional<QString> listingError() const { return m_error; }
    int listWidth() const { return m_listWidth; }

    void refresh();
    void navigateInto(const HostFileEntry& folder);
    void navigateUp();
    void navigateToCrumb(int index);
    void navigateToRoot();
    // A tap on a row: folders are entered, files opened.
    void activate(const HostFileEntry& entry);
    void closePreview();
    void reveal(const QString& path);
    void copyCurrentPath();
    // The menu of a row's secondary tap, at a global position.
    QMenu* showRowMenu(const HostFileEntry& entry, const QPoint& globalPos);
    // Adds `dx` pixels to the list width of the split layout, within 120 and 400.
    void dragHandleBy(double dx);
    // The path as the user sees, copies and drags it.
    QString shownPath(const QString& hostPath) const;
    // What a drag of the row carries: a file or folder reference for the chat (caller owns).
    QMimeData* referenceData(const HostFileEntry& entry) const;

Q_SIGNALS:
    // A listing was applied (entries or error).
    void listed();

private:
    void fetch();
    void openFile(const HostFileEntry& entry);
    void selectRevealed(const QString& path);
    void scrollToRow(int row);
    void applyState();
    void rebuildCrumbs();
    void refreshPreview();
    void copyWithNotice(const QString& path);
    void runMenuChoice(const QString& choice, const HostFileEntry& entry, int listing);

    Inputs m_in;
    QString m_filesFolder;
    QPointer<PinnedFolder> m_pinned;
    QStringList m_segments;
    bool m_listing = false;
    std::optional<QString> m_error;
    std::optional<HostFileEntry> m_selected;
    std::optional<QString> m_previewContent;
    std::optional<QString> m_previewError;
    bool m_previewLoading = false;
    int m_listWidth = 220;
    int m_listings = 0; // the last listing started: earlier ones that end late are dropped
    int m_reads = 0;    // the same for preview reads
    std::optional<QString> m_pendingReveal;
    QString m_crumbKey; // what the breadcrumb bar shows; rebuilt when it changes

    QFrame* m_crumbBar;
    QHBoxLayout* m_crumbRow;
    QStackedLayout* m_body;
    QWidget* m_spinnerPage;
    QLabel* m_errorPage;
    QWidget* m_contentPage;
    QStackedLayout* m_listStack;
    QLabel* m_emptyHint;
    host_file_browser_detail::FileListModel* m_model;
    host_file_browser_detail::FileListView* m_list;
    QWidget* m_listBox = nullptr;
    QStackedLayout* m_previewStack = nullptr;
    FilePreview* m_preview = nullptr;
};

} // namespace ks::inline project
