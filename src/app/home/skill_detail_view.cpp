/*
 * Shows one skill in full: a header with its name, badge and Edit button, a list of its files on
 * the left and a viewer on the right. It opens with the list's record and a spinner, loads the
 * detailed record, then fills both halves and swaps the spinner for them. Choosing a file goes
 * through select(), which fetches the content if needed and draws the list and the viewer again.
 * Fetched contents are kept by path in a cache, which also remembers failed loads, and
 * renderViewer() picks what to show from the selection, the cache and the loading flag.
 */
#include "home/skill_detail_view.h"

#include "home/skill_card.h"
#include "home_state/skills_cubit.h"
#include "shared/icon_glyphs.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "ui/centred_column.h"
#include "ui/elided_label.h"
#include "ui/glyph_label.h"
#include "ui/icon_button.h"
#include "ui/progress_ring.h"
#include "ui/text_label.h"
#include "widgets/language_for_path.h"
#include "widgets/line_numbered_code_view.h"
#include "widgets/shared_markdown_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace ks::inline home {

namespace {
constexpr char16_t kSkillDetailBack = IconGlyph::arrowBack;
constexpr char16_t kEdit = IconGlyph::edit;
constexpr char16_t kDocument = IconGlyph::description;
constexpr char16_t kImage = IconGlyph::image;
constexpr char16_t kCode = IconGlyph::code;
constexpr char16_t kFile = IconGlyph::insertDriveFile;
constexpr char16_t kError = IconGlyph::errorOutline;

// A clickable row of the file list.
class FileEntry : public QFrame {
public:
    FileEntry(std::function<void()> onTap, QWidget* parent) : QFrame(parent), m_onTap(std::move(onTap)) {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap();
    }

private:
    std::function<void()> m_onTap;
};

// The icon and the label are created without a parent and handed to the column, which is built
// under the given parent.
QWidget* placeholder(char16_t icon, const QString& text, bool dark, QWidget* parent) {
    auto* label = new TextLabel(text);
    label->setObjectName(QStringLiteral("skillViewerPlaceholder"));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setStyleSheet(
        QStringLiteral("color: %1; font-size: 12px;").arg(AppTheme::css(AppTheme::muted(dark))));
    return centredColumn(parent, {glyphLabel(icon, AppTheme::mutedMark(dark), 36, nullptr), label}, {8});
}
} // namespace

// Judged by the last extension alone, without regard to case: "docs/logo.PNG" is binary,
// "Makefile" has no dot and is not, and "a.tar.gz" is not because "gz" is missing from the set. A
// file counted as binary is never fetched, so adding an extension here also turns off its preview.
bool SkillDetailView::isBinaryPath(const QString& path) {
    static const QSet<QString> binary = {"png",  "jpg",   "jpeg", "webp", "gif",  "svg",  "pdf", "ttf",
                                         "woff", "woff2", "zip",  "docx", "xlsx", "pptx", "ico"};
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 && binary.contains(path.mid(dot + 1).toLower());
}

SkillDetailView::SkillDetailView(SkillRecord listRecord, SkillsCubit* holder, std::function<void()> onBack,
                                 std::function<void(const SkillRecord&)> onEdit, QWidget* parent)
    : QWidget(parent), m_listRecord(std::move(listRecord)), m_holder(holder), m_onBack(std::move(onBack)),
      m_onEdit(std::move(onEdit)) {
    const KsToolkitTheme& theme = AppliedTheme::instance().theme();
    const bool dark = theme.isDark();
    const KsPalette& palette = AppTheme::palette(dark);
    setObjectName(QStringLiteral("skillDetailView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QFrame(this);
    header->setObjectName(QStringLiteral("skillDetailHeader"));
    header->setFixedHeight(46);
    header->setStyleSheet(
        QStringLiteral("#skillDetailHeader { background: %1; border-bottom: 1px solid %2; }")
            .arg(AppTheme::css(QColor::fromRgb(palette.panel)),
                 AppTheme::css(QColor::fromRgb(palette.divider))));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(6, 0, 10, 0);
    row->setSpacing(8);
    auto* back = new IconButton(kSkillDetailBack, QStringLiteral("Back to skills"), header);
    back->setColors(AppTheme::iconMuted(dark), QColor(), 18);
    connect(back, &QToolButton::clicked, this, [this] {
        if (m_onBack)
            m_onBack();
    });
    m_back = back;
    row->addWidget(back);
    row->addWidget(glyphLabel(glyph::sparkle, theme.scheme.primary, 16, header));
    auto* title = new ElidedLabel(QString(), header);
    title->setObjectName(QStringLiteral("skillDetailName"));
    title->setStyleSheet(QStringLiteral("color: %1; font-weight: 700; font-size: 14px;")
                             .arg(AppTheme::css(AppTheme::onBg(dark))));
    m_headerTitle = title;
    row->addWidget(title, 1);
    // The badge sits in a holder of its own, so that renderHeader() can replace it without
    // disturbing its place in the row.
    m_headerBadgeHolder = new QWidget(header);
    auto* badgeRow = new QHBoxLayout(m_headerBadgeHolder);
    badgeRow->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_headerBadgeHolder);
    m_edit =
        new QPushButton(iconFromGlyph(kEdit, theme.scheme.onPrimary, 14), QStringLiteral("Edit"), header);
    m_edit->setObjectName(QStringLiteral("skillDetailEdit"));
    m_edit->setCursor(Qt::PointingHandCursor);
    m_edit->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 6px;"
                       " padding: 5px 12px; font-weight: 600; }")
            .arg(AppTheme::css(theme.scheme.onPrimary), AppTheme::css(theme.scheme.primaryFill)));
    // The record is looked up at the click, so after loading the editor gets the detailed record
    // and not the shorter one from the list.
    connect(m_edit, &QPushButton::clicked, this, [this] {
        if (m_onEdit)
            m_onEdit(shownRecord());
    });
    row->addWidget(m_edit);
    column->addWidget(header);

    m_body = new QStackedWidget(this);
    // The spinner must be added first and the split second: the code switches between them by
    // index, 0 while loading and 1 afterwards.
    m_body->addWidget(centredColumn(m_body, {new ProgressRing(24, 2)}, {}));

    auto* split = new QWidget(m_body);
    auto* splitRow = new QHBoxLayout(split);
    splitRow->setContentsMargins(0, 0, 0, 0);
    splitRow->setSpacing(0);
    auto* listScroll = new QScrollArea(split);
    listScroll->setFixedWidth(220);
    listScroll->setFrameShape(QFrame::NoFrame);
    listScroll->setWidgetResizable(true);
    listScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listScroll->viewport()->setAutoFillBackground(false);
    m_fileList = new QWidget;
    m_fileList->setObjectName(QStringLiteral("skillFileList"));
    m_files = new QVBoxLayout(m_fileList);
    m_files->setContentsMargins(6, 8, 6, 8);
    m_files->setSpacing(2);
    listScroll->setWidget(m_fileList);
    splitRow->addWidget(listScroll);
    auto* divider = new QFrame(split);
    divider->setFixedWidth(1);
    divider->setStyleSheet(
        QStringLiteral("background: %1;").arg(AppTheme::css(QColor::fromRgb(palette.divider))));
    splitRow->addWidget(divider);
    m_viewerHolder = new QWidget(split);
    auto* viewerLayout = new QVBoxLayout(m_viewerHolder);
    viewerLayout->setContentsMargins(0, 0, 0, 0);
    splitRow->addWidget(m_viewerHolder, 1);
    m_body->addWidget(split);
    column->addWidget(m_body, 1);

    // The header can be drawn at once from the list's record; loadDetail() draws it again when the
    // details arrive.
    renderHeader();
    // The spinner must be chosen before loading starts. A QCoro task runs at once up to its first
    // suspension, so without a holder the load finishes inside the call, and setting page 0
    // afterwards would hide the result.
    m_body->setCurrentIndex(0);
    loadDetail();
}

// Follows the order of the rows built by renderFiles(): SKILL.md first, then the bundled files as
// the record lists them.
QStringList SkillDetailView::entryKeys() const {
    QStringList keys{kSkillMdKey};
    for (const QString& path : shownRecord().files)
        keys << path;
    return keys;
}

// Null for a key without a row. The pointer holds only until the next renderFiles(), which
// replaces the rows.
QWidget* SkillDetailView::entry(const QString& key) const {
    auto it = m_entries.find(key);
    return it == m_entries.end() ? nullptr : it->second;
}

void SkillDetailView::loadDetail() {
    // The lambda captures nothing and takes all it needs as parameters, because these are copied
    // into the coroutine and live as long as it does. Captures would belong to the lambda object,
    // which is gone once loadDetail() returns, while the coroutine may still be waiting.
    auto run = [](QPointer<SkillDetailView> self, QPointer<SkillsCubit> holder,
                  QString name) -> QCoro::Task<void> {
        std::optional<SkillRecord> detail;
        if (holder)
            detail = co_await holder->skillDetail(name);
        // The view can be closed during the wait, so nothing of it may be touched before this
        // check.
        if (!self)
            co_return;
        // Without a holder, or when no details come back, the list's record stands in, so the page
        // still opens. This has to be set before the render calls, which read it, and the page is
        // switched last, when both halves are filled.
        self->m_detail = detail ? *detail : self->m_listRecord;
        self->m_detailLoading = false;
        self->renderHeader();
        self->renderFiles();
        self->renderViewer();
        self->m_body->setCurrentIndex(1);
    };
    run(QPointer<SkillDetailView>(this), m_holder, m_listRecord.name);
}

void SkillDetailView::renderHeader() {
    const SkillRecord& r = shownRecord();
    static_cast<ElidedLabel*>(m_headerTitle)->setFullText(r.name);
    QLayout* badgeRow = m_headerBadgeHolder->layout();
    // Empties the badge row first, since this method runs again after loading and would otherwise
    // add a second badge.
    while (QLayoutItem* item = badgeRow->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    badgeRow->addWidget(skillCategoryBadge(
        r.category, AppTheme::hardestSurface(AppliedTheme::instance().isDark()), m_headerBadgeHolder));
}

// Called by a tap on a row. Only a bundled text file without a cache entry is fetched: the text of
// SKILL.md is part of the record and binary files have no preview. A failed load has an entry too,
// so choosing that file again shows the error without a new request.
void SkillDetailView::select(const QString& key) {
    m_selected = key;
    const bool fetch = key != kSkillMdKey && m_cache.find(key) == m_cache.end() && !isBinaryPath(key);
    if (fetch) {
        // The flag is set before the call because the fetch can finish without suspending, and it
        // then clears the flag itself; set afterwards, it would stay on.
        m_fileLoading = true;
        fetchFile(key);
    }
    renderFiles();
    renderViewer();
}

// The path is taken by value because the caller's string belongs to a row that renderFiles() is
// about to discard. After the wait only the guarded pointer is used, since the view may be gone by
// then.
QCoro::Task<void> SkillDetailView::fetchFile(QString path) {
    QPointer<SkillDetailView> self(this);
    QPointer<SkillsCubit> holder = m_holder;
    const QString name = m_listRecord.name;
    std::optional<QString> content;
    if (holder)
        content = co_await holder->skillFileContent(name, path);
    if (!self)
        co_return;
    // An empty optional is stored as well: it marks a load that failed, whereas an empty file is
    // stored as an empty string.
    self->m_cache[path] = content;
    self->m_fileLoading = false;
    self->renderViewer();
}

void SkillDetailView::renderFiles() {
    const KsToolkitTheme& theme = AppliedTheme::instance().theme();
    const bool dark = theme.isDark();
    while (QLayoutItem* item = m_files->takeAt(0)) {
        if (item->widget()) {
            item->widget()->hide();
            // A row's tap leads here through select(), so that row is still running its handler
            // and the key in use belongs to its callback. Deleting it directly would pull both
            // away; deferred deletion waits until control is back in the event loop.
            item->widget()->deleteLater();
        }
        delete item;
    }
    // The old pointers must go together with the rows, or entry() would hand out widgets about to
    // be deleted.
    m_entries.clear();
    const QString muted = AppTheme::css(AppTheme::muted(dark));
    auto addEntry = [&](const QString& key, const QString& label, char16_t icon) {
        const bool selected = key == m_selected;
        // The callback copies the key, because it runs long after this local helper and its
        // arguments have gone.
        auto* e = new FileEntry([this, key] { select(key); }, m_fileList);
        e->setObjectName(QStringLiteral("skillFileEntry"));
        e->setProperty("fileKey", key);
        e->setStyleSheet(
            QStringLiteral("#skillFileEntry { background: %1; border-radius: 6px; }")
                .arg(selected ? AppTheme::css(theme.scheme.primary, 0.12) : QStringLiteral("transparent")));
        auto* row = new QHBoxLayout(e);
        row->setContentsMargins(8, 5, 8, 5);
        row->setSpacing(6);
        row->addWidget(glyphLabel(icon, selected ? theme.scheme.primary : AppTheme::iconMuted(dark), 15, e));
        // Splits the folder, drawn muted, from the file name: "docs/guide/intro.md" has its last
        // slash at 10 and gives "docs/guide/" and "intro.md". Without a slash the index is -1, so
        // the folder is empty and mid(0) is the whole label.
        const qsizetype slash = label.lastIndexOf(QLatin1Char('/'));
        const QString folder = slash >= 0 ? label.left(slash + 1) : QString();
        const QString file = label.mid(slash + 1);
        const QString fileStyle =
            selected ? QStringLiteral("color:%1;font-weight:700;").arg(AppTheme::css(theme.ink.primary))
                     : QStringLiteral("color:%1;").arg(AppTheme::css(AppTheme::onBg(dark)));
        auto* text = new TextLabel(e);
        text->setObjectName(QStringLiteral("skillFileLabel"));
        useAppMarkup(text);
        // Both parts of the path are escaped, so "a&b.md" shows as written and not as markup. The
        // four values go in with one arg() call, which fills them in a single pass; chained calls
        // could replace a "%4" that is part of a file name.
        text->setText(QStringLiteral("<span style=\"color:%1\">%2</span><span style=\"%3\">%4</span>")
                          .arg(muted, folder.toHtmlEscaped(), fileStyle, file.toHtmlEscaped()));
        text->setMinimumWidth(0);
        // The label's own width is ignored, so a long path cannot widen the row beyond the fixed
        // list column; the tooltip has the full path.
        text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        e->setToolTip(label);
        // A rich-text label takes the press for its links, so the row never heard a click on it.
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(text, 1);
        m_files->addWidget(e);
        m_entries[key] = e;
    };
    addEntry(kSkillMdKey, QStringLiteral("SKILL.md"), kDocument);
    const SkillRecord& r = shownRecord();
    auto smallMuted = [&](const QString& text, const char* name) {
        auto* l = new TextLabel(text, m_fileList);
        l->setObjectName(QLatin1String(name));
        l->setContentsMargins(8, 10, 8, 4);
        l->setStyleSheet(QStringLiteral("color: %1; font-size: 10px; font-weight: 600;").arg(muted));
        m_files->addWidget(l);
    };
    if (r.files.isEmpty()) {
        smallMuted(QStringLiteral("No bundled files"), "skillNoFiles");
    } else {
        smallMuted(QStringLiteral("SUPPORTING FILES"), "skillFilesHeader");
        for (const QString& path : r.files) {
            // Markdown is tested first, then the binary extensions, and the rest counts as code:
            // "guide.md", "logo.png" and "run.sh" get one icon each. Any binary file gets the
            // image icon, a "zip" included.
            const char16_t icon = isMarkdownPath(path) ? kDocument : isBinaryPath(path) ? kImage : kCode;
            addEntry(path, path, icon);
        }
    }
    m_files->addStretch(1);
}

// Builds the new viewer completely, then swaps it in for the old one. Each branch sets both the
// kind and the widget, so the two always agree, and the placeholder text is cleared first so that
// it is empty for the other kinds.
void SkillDetailView::renderViewer() {
    const bool dark = AppliedTheme::instance().isDark();
    QWidget* next = nullptr;
    m_placeholderText.clear();
    auto showPlaceholder = [&](char16_t icon, const QString& text) {
        m_placeholderText = text;
        m_viewerKind = Viewer::Placeholder;
        next = placeholder(icon, text, dark, m_viewerHolder);
    };
    const auto cached = m_cache.find(m_selected);
    // The order of the tests matters. SKILL.md and binary files never get a cache entry through
    // select(), so they must be dealt with before the cache is asked, or they would be reported as
    // failed loads.
    if (m_selected == kSkillMdKey) {
        // A missing instruction and an empty one are treated alike: both show the placeholder.
        const QString body = shownRecord().instruction.value_or(QString());
        if (body.isEmpty()) {
            showPlaceholder(kDocument, QStringLiteral("SKILL.md has no body"));
        } else {
            m_viewerKind = Viewer::Markdown;
            next = new SharedMarkdownView(body, dark, m_viewerHolder);
        }
    } else if (isBinaryPath(m_selected)) {
        showPlaceholder(kFile, QStringLiteral("Binary file — preview not available\n") + m_selected);
    } else if (m_fileLoading && cached == m_cache.end()) {
        m_viewerKind = Viewer::Spinner;
        next = centredColumn(m_viewerHolder, {new ProgressRing(24, 2)}, {});
    } else if (cached == m_cache.end() || !cached->second) {
        showPlaceholder(kError, QStringLiteral("Could not load\n") + m_selected);
    } else if (isMarkdownPath(m_selected)) {
        m_viewerKind = Viewer::Markdown;
        next = new SharedMarkdownView(*cached->second, dark, m_viewerHolder);
    } else {
        m_viewerKind = Viewer::Code;
        next = new LineNumberedCodeView(*cached->second, languageForPath(m_selected), dark,
                                        &CodeHighlighter::shared(), m_viewerHolder);
    }
    // The old viewer is hidden at once because its deletion waits for the event loop, and it would
    // otherwise still be visible beside the new one.
    if (m_viewer) {
        m_viewerHolder->layout()->removeWidget(m_viewer);
        m_viewer->hide();
        m_viewer->deleteLater();
    }
    m_viewer = next;
    m_viewerHolder->layout()->addWidget(m_viewer);
}

} // namespace ks::inline home

#include "moc_skill_detail_view.cpp"
