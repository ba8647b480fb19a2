/*
 * Browses a folder tree on the host one folder at a time, with a text preview beside the list
 * unless the layout is compact. The current place is the root plus a list of segment names;
 * navigation edits the segments and calls fetch, which lists in the background and hands the rows
 * to the model. Listings and file reads each have a counter, so a result overtaken by a newer
 * request is dropped. applyState then chooses the spinner, error or content page, and
 * refreshPreview fills the pane. Rows reach the browser through hooks given to the list view.
 */
#include "project/host_file_browser.h"

#include "models/project_context_ref.h"
#include "project/background_result.h"
#include "project/host_file_preview.h"
#include "project/host_files.h"
#include "project_state/pinned_folder.h"
#include "shared/icon_glyphs.h"
#include "shared/json.h"
#include "theme/app_theme.h"
#include "theme/fixed_colours.h"
#include "theme/material_icons.h"
#include "ui/icon_button.h"
#include "ui/progress_ring.h"
#include "ui/snack.h"
#include "ui/text_label.h"
#include "widgets/code_font.h"
#include "widgets/resizable_split.h"

#include <QAbstractListModel>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <utility>

namespace ks::inline project {

namespace {

// Used both by the delegate's size hint and by the arithmetic in scrollToRow. The two must agree,
// or a revealed row would not land in the middle of the list.
constexpr int kRowHeight = 26;
constexpr int kListPadding = 4;
// Limits within which dragHandleBy keeps the list's width, in pixels.
constexpr int kMinListWidth = 120;
constexpr int kMaxListWidth = 400;
constexpr int kChipNameLimit = 40;

constexpr char16_t kSidebarGlyph = IconGlyph::viewSidebar;
constexpr char16_t kUpGlyph = IconGlyph::arrowUpward;
constexpr char16_t kLocateGlyph = IconGlyph::myLocation;
constexpr char16_t kRefreshGlyph = IconGlyph::refresh;

QColor folderNameColor(bool dark) {
    return dark ? contrastText(true) : AppTheme::withAlpha(contrastText(false), 0.87);
}

// The chip under the pointer while a row is dragged: its icon and its name in monospace.
QPixmap dragChip(const HostFileEntry& entry, bool dark, qreal ratio) {
    // A name of more than 40 characters is cut to 40 plus an ellipsis, which keeps the chip from
    // growing with the name.
    QString name = entry.name;
    if (name.size() > kChipNameLimit)
        name = name.left(kChipNameLimit) + QStringLiteral("…");
    QFont mono = CodeFont::font(9);
    mono.setPixelSize(12);
    const QFontMetrics fm(mono);
    const int height = 6 + std::max(fm.height(), 14) + 6;
    // Left margin 12, icon 14, gap 6, the text, right margin 12. The text therefore starts at 32
    // and gets width - 44: a name 100 wide makes a chip of 144 and leaves exactly 100 for the
    // text. Change these numbers together with the rectangles below.
    const int width = 12 + 14 + 6 + fm.horizontalAdvance(name) + 12;
    // The pixmap is sized in device pixels and then told its ratio, so the painting below works in
    // logical units. The extra 4 leaves 2 on each side for the border stroke. At ratio 2, a chip
    // of 144 by 28 needs a pixmap of 296 by 64.
    QPixmap pixmap(QSize(width + 4, height + 4) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF chip(2, 2, width, height);
    // Half the height gives fully round ends; taller chips stop at 20.
    const qreal radius = std::min<qreal>(20, height / 2.0);
    p.setPen(QPen(AppTheme::withAlpha(contrastText(false), 0.18), 1));
    p.setBrush(AppTheme::cardBg(dark));
    p.drawRoundedRect(chip, radius, radius);
    const HostFiles::FileIcon icon = HostFiles::fileIcon(entry.name, entry.isFolder, dark);
    p.setFont(MaterialIcons::font(14));
    p.setPen(icon.color);
    p.drawText(QRectF(chip.left() + 12, chip.top(), 14, height), Qt::AlignCenter, QString(QChar(icon.glyph)));
    p.setFont(mono);
    p.setPen(AppTheme::onBg(dark));
    p.drawText(QRectF(chip.left() + 32, chip.top(), width - 44, height), Qt::AlignVCenter | Qt::AlignLeft,
               name);
    return pixmap;
}

} // namespace

namespace host_file_browser_detail {

// Holds the rows of the listed folder. The view's delegate reads entries() directly, so this class
// has to answer little more than the row count and the name.
class FileListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    // The rows are replaced as a whole inside a model reset. References from entries() and row
    // numbers noted earlier do not carry over to the new list.
    void setEntries(std::vector<HostFileEntry> entries) {
        beginResetModel();
        m_entries = std::move(entries);
        endResetModel();
    }
    const std::vector<HostFileEntry>& entries() const { return m_entries; }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        // A flat list: a valid parent is itself a row, and rows have no children.
        return parent.isValid() ? 0 : int(m_entries.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount())
            return {};
        if (role == Qt::DisplayRole)
            return m_entries[size_t(index.row())].name;
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return QAbstractListModel::flags(index) | Qt::ItemIsDragEnabled;
    }

private:
    std::vector<HostFileEntry> m_entries;
};

// Rows of a fixed height, drawn lazily as they scroll into view; a tap activates, a
// secondary tap asks for the menu and a drag carries a reference.
class FileListView : public QListView {
public:
    // The ways in which the list reaches its owner. Each hook may be empty and is tested before
    // use. The data returned by mime passes to the drag, so it must be freshly allocated for each
    // call.
    struct Hooks {
        std::function<void(int row)> activate;
        std::function<void(int row, QPoint globalPos)> menu;
        std::function<QMimeData*(int row)> mime;
        std::function<bool(const HostFileEntry&)> isSelected;
    };

    FileListView(FileListModel* model, bool dark, Hooks hooks, QWidget* parent)
        : QListView(parent), m_model(model), m_dark(dark), m_hooks(std::move(hooks)) {
        setObjectName(QStringLiteral("hostFileList"));
        setModel(model);
        // One size hint then serves for the whole list, so a large folder is laid out without
        // measuring each row. It holds because the delegate returns the same size for every row.
        setUniformItemSizes(true);
        setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The highlighted row comes from the isSelected hook, not from the view's selection model.
        setSelectionMode(QAbstractItemView::NoSelection);
        setFrameShape(QFrame::NoFrame);
        setDragEnabled(true);
        setDragDropMode(QAbstractItemView::DragOnly);
        setMouseTracking(true);
        setViewportMargins(0, kListPadding, 0, kListPadding);
        setContextMenuPolicy(Qt::CustomContextMenu);
        QPalette pal = palette();
        pal.setColor(QPalette::Base, HostFileViews::background(dark));
        setPalette(pal);
        connect(this, &QListView::clicked, this, [this](const QModelIndex& index) {
            if (index.isValid() && m_hooks.activate)
                m_hooks.activate(index.row());
        });
        // A scroll area reports this position in viewport coordinates. It therefore suits indexAt
        // as it stands, and the viewport must do the mapping: the view's own origin differs by the
        // margins set above.
        connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
            const QModelIndex index = indexAt(pos);
            if (index.isValid() && m_hooks.menu)
                m_hooks.menu(index.row(), viewport()->mapToGlobal(pos));
        });
    }

    // The row being dragged while the drag runs, otherwise -1; the delegate paints it faded.
    int draggedRow() const { return m_dragRow; }
    const FileListModel* listModel() const { return m_model; }
    bool dark() const { return m_dark; }
    bool isSelected(const HostFileEntry& e) const { return m_hooks.isSelected && m_hooks.isSelected(e); }

protected:
    // Notes what a later drag needs: the row pressed, or -1 for empty space, where the press
    // began, and where inside the row it fell.
    void mousePressEvent(QMouseEvent* event) override {
        const QModelIndex index = indexAt(event->position().toPoint());
        m_pressRow = index.isValid() ? index.row() : -1;
        m_pressPos = event->position().toPoint();
        if (index.isValid())
            m_grabOffset = event->position().toPoint() - visualRect(index).topLeft();
        QListView::mousePressEvent(event);
    }

    // The view's own drag start waits for a selected row, and rows here are never selected: a
    // press on a row that moves far enough starts the drag instead.
    void mouseMoveEvent(QMouseEvent* event) override {
        // The distance is across plus down: with a start distance of 10, moving 6 across and 4
        // down is enough.
        if ((event->buttons() & Qt::LeftButton) && m_pressRow >= 0 &&
            (event->position().toPoint() - m_pressPos).manhattanLength() >=
                QApplication::startDragDistance()) {
            startDrag(Qt::CopyAction);
            // Cleared after the call, since startDrag reads it. Without this, further moves with
            // the button still held would start another drag.
            m_pressRow = -1;
            return;
        }
        QListView::mouseMoveEvent(event);
    }

    void startDrag(Qt::DropActions) override {
        // The row is checked again because the model may have been given a shorter list between
        // the press and the move.
        if (m_pressRow < 0 || m_pressRow >= m_model->rowCount() || !m_hooks.mime)
            return;
        const HostFileEntry entry = m_model->entries()[size_t(m_pressRow)];
        auto* drag = new QDrag(this);
        drag->setMimeData(m_hooks.mime(m_pressRow));
        const QPixmap chip = dragChip(entry, m_dark, devicePixelRatioF());
        drag->setPixmap(chip);
        const QSize logical = chip.deviceIndependentSize().toSize();
        // The grab point is measured in the row, which can be far wider than the chip. Clamping
        // keeps the pointer on the chip: grabbed at 300 with a chip pixmap 148 wide, the hot spot
        // goes to 147.
        drag->setHotSpot(QPoint(std::clamp(m_grabOffset.x(), 0, logical.width() - 1),
                                std::clamp(m_grabOffset.y(), 0, logical.height() - 1)));
        // exec returns when the drag has ended, so the row is marked and repainted before it, then
        // unmarked and repainted after it.
        m_dragRow = m_pressRow;
        viewport()->update();
        drag->exec(Qt::CopyAction, Qt::CopyAction);
        m_dragRow = -1;
        viewport()->update();
    }

private:
    FileListModel* m_model;
    bool m_dark;
    Hooks m_hooks;
    int m_pressRow = -1;
    QPoint m_pressPos;
    QPoint m_grabOffset;
    int m_dragRow = -1;
};

// Paints a row straight from the model's entries, and asks the view which row is dragged and which
// is selected. The view is also its parent, so the back pointer does not outlive it.
class FileRowDelegate : public QStyledItemDelegate {
public:
    explicit FileRowDelegate(FileListView* view) : QStyledItemDelegate(view), m_view(view) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {100, kRowHeight};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto& entries = m_view->listModel()->entries();
        if (index.row() >= int(entries.size()))
            return;
        const HostFileEntry& e = entries[size_t(index.row())];
        const bool dark = m_view->dark();
        p->save();
        if (index.row() == m_view->draggedRow())
            p->setOpacity(0.35);
        const QRect r = option.rect;
        if (m_view->isSelected(e))
            p->fillRect(r, AppTheme::withAlpha(AppTheme::primary(dark), 0.12));
        const HostFiles::FileIcon icon = HostFiles::fileIcon(e.name, e.isFolder, dark);
        const QRect iconRect(r.left() + 10, r.top() + (r.height() - 14) / 2, 14, 14);
        p->setFont(MaterialIcons::font(14));
        p->setPen(icon.color);
        p->drawText(iconRect, Qt::AlignCenter, QString(QChar(icon.glyph)));
        const QFont font = HostFileViews::font(12);
        p->setFont(font);
        p->setPen(e.isFolder ? folderNameColor(dark) : AppTheme::muted(dark));
        // The right edge of a QRect is its last pixel, so right() + 1 + 6 leaves a gap of 6 after
        // the icon. In a row 200 wide starting at 0, the icon covers 10 to 23 and the text starts
        // at 30 with width 159, which ends 10 before the row does.
        const QRect textRect(iconRect.right() + 1 + 6, r.top(), r.right() - 10 - (iconRect.right() + 7),
                             r.height());
        p->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                    QFontMetrics(font).elidedText(e.name, Qt::ElideRight, textRect.width()));
        p->restore();
    }

private:
    FileListView* m_view;
};

} // namespace host_file_browser_detail

using host_file_browser_detail::FileListModel;
using host_file_browser_detail::FileListView;

// Builds the widgets once and starts the first listing. In the compact form the divider, the pane
// and the preview are not made, so dragHandleBy and refreshPreview test their pointers before
// using them.
HostFileBrowser::HostFileBrowser(Inputs inputs, QString hostFilesFolder, PinnedFolder* pinned,
                                 QWidget* parent)
    : QWidget(parent), m_in(std::move(inputs)), m_filesFolder(std::move(hostFilesFolder)), m_pinned(pinned) {
    setObjectName(QStringLiteral("hostFileBrowser"));
    const bool dark = m_in.dark;
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, HostFileViews::background(dark));
    setPalette(pal);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_crumbBar = new QFrame(this);
    m_crumbBar->setObjectName(QStringLiteral("hostBreadcrumbBar"));
    m_crumbBar->setFixedHeight(34);
    m_crumbBar->setStyleSheet(
        QStringLiteral("#hostBreadcrumbBar { background: %1; border: none; border-bottom: 1px solid %2; }")
            .arg(AppTheme::css(AppTheme::panelBg(dark)), AppTheme::css(HostFileViews::outline(dark), 0.5)));
    m_crumbRow = new QHBoxLayout(m_crumbBar);
    m_crumbRow->setContentsMargins(10, 0, 10, 0);
    m_crumbRow->setSpacing(2);
    column->addWidget(m_crumbBar);

    auto* bodyHost = new QWidget(this);
    // One page at a time: spinner, error or content, chosen in applyState.
    m_body = new QStackedLayout(bodyHost);
    column->addWidget(bodyHost, 1);

    m_spinnerPage = new QWidget(bodyHost);
    auto* centre = new QVBoxLayout(m_spinnerPage);
    centre->addWidget(new ProgressRing(24, 3, m_spinnerPage), 0, Qt::AlignCenter);
    m_body->addWidget(m_spinnerPage);
    m_errorPage = HostFileViews::errorView(QString(), dark, bodyHost);
    m_body->addWidget(m_errorPage);

    m_model = new FileListModel(this);
    FileListView::Hooks hooks;
    hooks.activate = [this](int row) {
        // The rows on screen belong to the folder being left: a second tap of a double tap
        // would otherwise enter the same name once more.
        if (m_listing)
            return;
        const auto& list = m_model->entries();
        if (row >= 0 && row < int(list.size()))
            activate(list[size_t(row)]);
    };
    hooks.menu = [this](int row, QPoint pos) {
        const auto& list = m_model->entries();
        if (row >= 0 && row < int(list.size()))
            showRowMenu(list[size_t(row)], pos);
    };
    // No range check here: startDrag has already checked the row against the same model.
    hooks.mime = [this](int row) {
        const HostFileEntry& e = m_model->entries()[size_t(row)];
        return referenceData(e);
    };
    // Compared by path and not by row number, so the highlight stays with the file when a new
    // listing moves it.
    hooks.isSelected = [this](const HostFileEntry& e) { return m_selected && m_selected->path == e.path; };

    m_contentPage = new QWidget(bodyHost);
    auto* listHost = new QWidget(m_contentPage);
    // A second stack inside the content page swaps the list for the empty hint and leaves the
    // preview beside it alone.
    m_listStack = new QStackedLayout(listHost);
    m_list = new FileListView(m_model, dark, std::move(hooks), listHost);
    m_list->setItemDelegate(new host_file_browser_detail::FileRowDelegate(m_list));
    m_listStack->addWidget(m_list);
    m_emptyHint = HostFileViews::hintView(QStringLiteral("Empty directory"), dark, listHost);
    m_listStack->addWidget(m_emptyHint);
    auto* contentRow = new QHBoxLayout(m_contentPage);
    contentRow->setContentsMargins(0, 0, 0, 0);
    contentRow->setSpacing(0);
    if (m_in.compact) {
        contentRow->addWidget(listHost);
    } else {
        m_listBox = listHost;
        m_listBox->setFixedWidth(m_listWidth);
        contentRow->addWidget(m_listBox);
        auto* handle = new ResizeDivider([this](double dx) { dragHandleBy(dx); },
                                         HostFileViews::outline(dark), m_contentPage);
        handle->setObjectName(QStringLiteral("hostListHandle"));
        handle->setFixedWidth(4);
        handle->setAutoFillBackground(true);
        QPalette hp = handle->palette();
        hp.setColor(QPalette::Window, AppTheme::withAlpha(HostFileViews::outline(dark), 0.30));
        handle->setPalette(hp);
        contentRow->addWidget(handle);
        auto* paneHost = new QWidget(m_contentPage);
        m_previewStack = new QStackedLayout(paneHost);
        // Must be the first page added: refreshPreview returns to the hint by index 0.
        m_previewStack->addWidget(
            HostFileViews::hintView(QStringLiteral("Select a file to preview"), dark, paneHost));
        m_preview = new FilePreview(
            dark, [this] { closePreview(); }, paneHost);
        m_previewStack->addWidget(m_preview);
        contentRow->addWidget(paneHost, 1);
    }
    m_body->addWidget(m_contentPage);

    // Set before the first fetch, whose completion takes it up once there are rows to search.
    m_pendingReveal = m_in.revealPath;
    fetch();
}

const std::vector<HostFileEntry>& HostFileBrowser::entries() const {
    return m_model->entries();
}

QString HostFileBrowser::currentPath() const {
    return HostFiles::currentPath(m_in.root, m_segments);
}

// The form of a path that leaves the browser by copying or dragging. Listing, reading and
// comparing keep to the host path.
QString HostFileBrowser::shownPath(const QString& hostPath) const {
    return m_in.sandboxPaths ? HostFiles::sandboxForm(hostPath, m_in.root, m_filesFolder) : hostPath;
}

// The caller owns the returned data; during a drag it passes to the QDrag.
QMimeData* HostFileBrowser::referenceData(const HostFileEntry& entry) const {
    const ProjectContextRef ref(entry.isFolder ? QStringLiteral("FOLDER") : QStringLiteral("FILE"),
                                shownPath(entry.path), entry.name);
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(ProjectContextRef::kMimeType), json::dump(ref.toJson()));
    return mime;
}

// The old inputs are compared before they are overwritten. A new root starts over from its top
// folder, while a new reveal path under the same root goes through reveal.
void HostFileBrowser::setInputs(Inputs inputs) {
    const bool wasActive = m_in.active;
    const bool newRoot = inputs.root != m_in.root;
    // Passing the same reveal path again does not count, so an owner that only updates other
    // inputs does not pull the user back to that file.
    const bool newReveal = inputs.revealPath && inputs.revealPath != m_in.revealPath;
    // The layout and the palette are set when the browser is made; owners that change them
    // make a new browser.
    inputs.compact = m_in.compact;
    inputs.dark = m_in.dark;
    m_in = std::move(inputs);
    if (newRoot) {
        m_segments.clear();
        m_model->setEntries({});
        closePreview();
        m_pendingReveal = m_in.revealPath;
        fetch();
    } else if (newReveal) {
        reveal(*m_in.revealPath);
    }
    // Becoming active lists the folder again to pick up changes on disk. A new root has already
    // fetched above, so it is left out here.
    if (!wasActive && m_in.active && !newRoot)
        fetch();
    // Also needed when nothing was fetched, since the crumb bar depends on inputs such as the
    // collapse callback.
    applyState();
}

// Lists the current folder in the background and shows the spinner meanwhile. The segments must be
// set before the call, because the path is worked out here and copied into the task.
void HostFileBrowser::fetch() {
    // Numbers this request. If 4 is still running when 5 starts, the result of 4 differs from the
    // counter and is dropped, and the spinner stays until 5 reports.
    const int listing = ++m_listings;
    m_listing = true;
    m_error.reset();
    applyState();
    const QString path = currentPath();
    runInBackground<HostFiles::Listing>(
        this, [path] { return HostFiles::listFolder(path); },
        [this, listing](const HostFiles::Listing& result) {
            if (listing != m_listings)
                return; // a later navigation owns the list now
            // Must be cleared before the pending reveal below: reveal fetches again whenever a
            // listing is under way, so a flag left set would make the two call each other without
            // end.
            m_listing = false;
            if (result.error)
                m_error = result.error;
            else
                m_model->setEntries(result.entries);
            applyState();
            // The pending path is taken out before it is used, because reveal may store it again
            // for another fetch. It is also dropped after a failed listing, unless reveal finds
            // that it must go to another folder.
            if (const std::optional<QString> pending = std::exchange(m_pendingReveal, std::nullopt))
                reveal(*pending);
            Q_EMIT listed();
        });
}

void HostFileBrowser::refresh() {
    fetch();
}

// The entry's name becomes the next segment, so the entry has to come from the folder now listed.
void HostFileBrowser::navigateInto(const HostFileEntry& folder) {
    m_segments.append(folder.name);
    closePreview();
    fetch();
}

void HostFileBrowser::navigateUp() {
    if (m_segments.isEmpty())
        return;
    m_segments.removeLast();
    closePreview();
    fetch();
}

// Keeps the segments up to and including the tapped one: with a, b, c and index 1 the place
// becomes a, b. The last crumb keeps them all and so lists the same folder again.
void HostFileBrowser::navigateToCrumb(int index) {
    if (index < 0 || index >= m_segments.size())
        return;
    m_segments = m_segments.mid(0, index + 1);
    closePreview();
    fetch();
}

void HostFileBrowser::navigateToRoot() {
    m_segments.clear();
    closePreview();
    fetch();
}

void HostFileBrowser::activate(const HostFileEntry& entry) {
    if (entry.isFolder)
        navigateInto(entry);
    else
        openFile(entry);
}

// In the compact form with a callback the owner shows the file, and nothing is read here.
// Otherwise the text is read in the background and passed to the preview.
void HostFileBrowser::openFile(const HostFileEntry& entry) {
    m_selected = entry;
    if (m_in.compact && m_in.onOpenFile) {
        m_list->viewport()->update();
        m_in.onOpenFile(entry.path);
        return;
    }
    // The previous file's text and error go before the loading state is drawn, so they do not
    // appear under the new name.
    m_previewContent.reset();
    m_previewError.reset();
    m_previewLoading = true;
    refreshPreview();
    m_list->viewport()->update();
    // Counted apart from listings, so refreshing the folder does not cancel a read in progress.
    const int read = ++m_reads;
    const QString path = entry.path;
    runInBackground<HostFiles::TextRead>(
        this, [root = m_in.root, path] { return HostFiles::readTextUnder(root, path); },
        [this, read](const HostFiles::TextRead& result) {
            if (read != m_reads)
                return; // another file was opened or the preview closed
            m_previewLoading = false;
            m_previewContent = result.content;
            m_previewError = result.error;
            refreshPreview();
        });
}

// Raising the counter disowns a read still running; its late result would otherwise bring back
// content for a file no longer selected.
void HostFileBrowser::closePreview() {
    ++m_reads;
    m_selected.reset();
    m_previewContent.reset();
    m_previewError.reset();
    m_previewLoading = false;
    refreshPreview();
    m_list->viewport()->update();
}

// Works in up to two rounds. If the path belongs to another folder, this goes there and leaves the
// path pending, and the finished listing calls it again to select the row. A path for which no
// segments come back is ignored.
void HostFileBrowser::reveal(const QString& path) {
    const std::optional<QStringList> segments = HostFiles::folderSegmentsFor(path, m_in.root);
    if (!segments)
        return;
    // While a listing is under way the model still holds the earlier rows, so even matching
    // segments have to wait for fresh ones.
    if (*segments != m_segments || m_listing) {
        m_segments = *segments;
        m_pendingReveal = path;
        fetch();
        return;
    }
    selectRevealed(path);
}

// Highlights the first row with that path but does not read the file. With no match, the selection
// stays as it was.
void HostFileBrowser::selectRevealed(const QString& path) {
    const auto& list = m_model->entries();
    for (size_t i = 0; i < list.size(); ++i) {
        if (!HostFiles::samePath(list[i].path, path))
            continue;
        m_selected = list[i];
        m_list->viewport()->update();
        if (m_in.compact)
            scrollToRow(int(i));
        return;
    }
}

void HostFileBrowser::scrollToRow(int row) {
    // After the next frame, so that the list has its final height.
    QTimer::singleShot(0, this, [this, row] {
        QScrollBar* bar = m_list->verticalScrollBar();
        // Puts the middle of the row at the middle of the viewport. Row 20 in a viewport 300 high
        // gives 520 + 13 - 150 = 383; row 2 gives -85, which the clamp turns into 0.
        const int target = row * kRowHeight + kRowHeight / 2 - m_list->viewport()->height() / 2;
        bar->setValue(std::clamp(target, 0, bar->maximum()));
    });
}

void HostFileBrowser::copyWithNotice(const QString& path) {
    QApplication::clipboard()->setText(path);
    Snack::show(this, QStringLiteral("Copied path: ") + path, 2000);
}

void HostFileBrowser::copyCurrentPath() {
    copyWithNotice(shownPath(currentPath()));
}

// popup returns at once, so the entry and the listing number are copied into the handler instead
// of referring to rows that may be replaced. The menu deletes itself on closing, so the returned
// pointer is good until then.
QMenu* HostFileBrowser::showRowMenu(const HostFileEntry& entry, const QPoint& globalPos) {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("hostRowMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(QStringLiteral("Copy path"))->setData(QStringLiteral("copy_path"));
    if (entry.isFolder && !m_in.sandboxPaths)
        menu->addAction(QStringLiteral("Set as agent workspace"))->setData(QStringLiteral("set_workspace"));
    const int listing = m_listings;
    connect(menu, &QMenu::triggered, this, [this, entry, listing](QAction* action) {
        runMenuChoice(action->data().toString(), entry, listing);
    });
    menu->popup(globalPos);
    return menu;
}

void HostFileBrowser::runMenuChoice(const QString& choice, const HostFileEntry& entry, int listing) {
    // A choice for a row that has left the list since the menu opened does nothing.
    const auto& list = m_model->entries();
    const bool present =
        std::any_of(list.begin(), list.end(), [&](const HostFileEntry& e) { return e.path == entry.path; });
    // Every fetch changes the number, so even a refresh that still contains the row voids a menu
    // opened before it.
    if (listing != m_listings || m_listing || !present)
        return;
    if (choice == QLatin1String("copy_path")) {
        copyWithNotice(shownPath(entry.path));
    } else if (choice == QLatin1String("set_workspace") && entry.isFolder && !m_in.sandboxPaths) {
        Snack::show(this, QStringLiteral("📌 Agent workspace set to: ") + entry.path, 3000);
        if (m_pinned)
            m_pinned->pin(entry.path);
    }
}

void HostFileBrowser::dragHandleBy(double dx) {
    // At a width of 390, a move of 25 gives 415 and is held at 400.
    m_listWidth = std::clamp(int(std::lround(m_listWidth + dx)), kMinListWidth, kMaxListWidth);
    if (m_listBox)
        m_listBox->setFixedWidth(m_listWidth);
}

// Draws the whole view from the stored state, so callers change the fields first and then call
// this. A listing in progress comes before an error, and an error before the rows.
void HostFileBrowser::applyState() {
    rebuildCrumbs();
    if (m_listing) {
        m_body->setCurrentWidget(m_spinnerPage);
    } else if (m_error) {
        m_errorPage->setText(*m_error);
        m_body->setCurrentWidget(m_errorPage);
    } else {
        m_body->setCurrentWidget(m_contentPage);
        // The two branches have different pointer types, and the cast gives the conditional a
        // common one.
        m_listStack->setCurrentWidget(m_model->entries().empty() ? static_cast<QWidget*>(m_emptyHint)
                                                                 : m_list);
    }
    refreshPreview();
}

void HostFileBrowser::refreshPreview() {
    if (!m_previewStack)
        return;
    // The selection decides whether the pane shows a file at all; content, error and loading are
    // passed on together for the preview to sort out.
    if (!m_selected) {
        m_previewStack->setCurrentIndex(0);
        return;
    }
    m_preview->setFile(*m_selected, m_previewContent, m_previewError, m_previewLoading);
    m_previewStack->setCurrentWidget(m_preview);
}

void HostFileBrowser::rebuildCrumbs() {
    // Gathers what the bar's widgets depend on, so that frequent calls from applyState rebuild
    // them only after a change. Root /w with segments a and b gives the three joined by newlines.
    // The reveal path and the collapse callback count by presence alone, so their buttons must
    // read the current value when clicked.
    const QString key = m_in.root + QLatin1Char('\n') + m_segments.join(QLatin1Char('\n')) +
                        (m_in.revealPath ? QStringLiteral("\nreveal") : QString()) +
                        (m_in.onCollapse ? QStringLiteral("\ncollapse") : QString());
    if (key == m_crumbKey)
        return;
    m_crumbKey = key;
    while (QLayoutItem* item = m_crumbRow->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Gone from sight and from lookups at once; deleted later, since a crumb may be
            // the sender of this very rebuild.
            w->hide();
            w->setObjectName(QString());
            for (QObject* child : w->findChildren<QObject*>())
                child->setObjectName(QString());
            w->deleteLater();
        }
        // takeAt passes the layout item to the caller. Deleting it frees the item, not the widget
        // it held.
        delete item;
    }
    const bool dark = m_in.dark;
    const QColor muted = AppTheme::muted(dark);
    const QColor primary = AppTheme::primary(dark);
    auto iconButton = [&](const char* name, char16_t glyph, const QString& tip, const QColor& color, int px) {
        auto* b = new IconButton(glyph, tip, m_crumbBar);
        b->setObjectName(QString::fromLatin1(name));
        b->setColors(color, QColor(), px);
        // Leaves 5 pixels around the glyph on each side.
        b->setFixedSize(px + 10, px + 10);
        return b;
    };
    if (m_in.onCollapse) {
        auto* b = iconButton("crumbCollapse", kSidebarGlyph, QStringLiteral("Collapse file browser"),
                             AppTheme::mutedMark(dark), 16);
        // Reads the callback from the inputs at the click: a replaced callback does not change the
        // key, so this button may outlive the one it was made for.
        connect(b, &QToolButton::clicked, this, [this] {
            if (m_in.onCollapse)
                m_in.onCollapse();
        });
        m_crumbRow->addWidget(b);
    }
    // The root has nothing above it, so the button is left out there.
    if (!m_segments.isEmpty()) {
        auto* b = iconButton("crumbUp", kUpGlyph, QString(), AppTheme::mutedMark(dark), 14);
        connect(b, &QToolButton::clicked, this, &HostFileBrowser::navigateUp);
        m_crumbRow->addWidget(b);
    }

    // The crumbs sit in a scroll area that takes the spare width, so a deep path scrolls inside it
    // instead of pushing the buttons after it out of the bar.
    auto* scroll = new QScrollArea(m_crumbBar);
    scroll->setObjectName(QStringLiteral("crumbScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* strip = new QWidget(scroll);
    auto* crumbs = new QHBoxLayout(strip);
    crumbs->setContentsMargins(4, 0, 4, 0);
    crumbs->setSpacing(0);
    auto crumb = [&](const QString& text, bool strong, const QColor& color) {
        auto* b = new QToolButton(strip);
        b->setObjectName(QStringLiteral("crumb"));
        b->setText(text);
        b->setAutoRaise(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setFont(HostFileViews::font(12, strong ? 600 : 400));
        b->setStyleSheet(
            QStringLiteral(
                "QToolButton { color: %1; border: none; padding: 0 1px; background: transparent; }")
                .arg(AppTheme::css(color)));
        crumbs->addWidget(b);
        return b;
    };
    QToolButton* root = crumb(HostFiles::displayRoot(m_in.root), true, AppTheme::primaryText(dark));
    root->setObjectName(QStringLiteral("crumbRoot"));
    connect(root, &QToolButton::clicked, this, &HostFileBrowser::navigateToRoot);
    // Each segment is preceded by a separator. The last one, the current folder, is drawn bold and
    // in the stronger colour.
    for (int i = 0; i < m_segments.size(); ++i) {
        auto* sep = new TextLabel(QStringLiteral(" / "), strip);
        sep->setFont(HostFileViews::font(12));
        sep->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::css(muted)));
        crumbs->addWidget(sep);
        const bool last = i == m_segments.size() - 1;
        QToolButton* b = crumb(m_segments[i], last, last ? AppTheme::primaryText(dark) : muted);
        // The index is captured by value, because i goes on changing as the loop runs.
        connect(b, &QToolButton::clicked, this, [this, i] { navigateToCrumb(i); });
    }
    crumbs->addStretch(1);
    // The strip gets its layout before it is handed over, as setWidget requires; the scroll area
    // then owns it and deletes it with the bar's other old widgets.
    scroll->setWidget(strip);
    m_crumbRow->addWidget(scroll, 1);

    if (m_in.revealPath) {
        auto* b =
            iconButton("crumbReveal", kLocateGlyph, QStringLiteral("Reveal open file in tree"), primary, 14);
        // The path is read at the click, so the button follows a reveal path that changed without
        // a rebuild.
        connect(b, &QToolButton::clicked, this, [this] {
            if (m_in.revealPath)
                reveal(*m_in.revealPath);
        });
        m_crumbRow->addWidget(b);
    }
    auto* copy = iconButton("crumbCopy", glyph::copy, QStringLiteral("Copy directory path"), muted, 14);
    connect(copy, &QToolButton::clicked, this, &HostFileBrowser::copyCurrentPath);
    m_crumbRow->addWidget(copy);
    auto* refreshButton = iconButton("crumbRefresh", kRefreshGlyph, QString(), muted, 14);
    connect(refreshButton, &QToolButton::clicked, this, &HostFileBrowser::refresh);
    m_crumbRow->addWidget(refreshButton);
}

} // namespace ks::inline project

#include "moc_host_file_browser.cpp"
