/*
 * Builds the bottom sheet for one tag and fills it from a single asynchronous lookup. open()
 * creates the content and hands it to an OverlaySheet; the constructor lays out a drag handle, a
 * header and three stacked pages, then starts lookUp(). When the answer arrives, fill() either
 * shows the empty page or builds one section per entity type and switches to the list. Closing and
 * dragging both reach the surrounding sheet through sheet(), so they have no effect while the
 * widget has no such parent.
 */
#include "groups/tag_explorer_overlay.h"

#include "groups/tag_color.h"
#include "groups_state/tags_cubit.h"
#include "shared/icon_glyphs.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "ui/centred_column.h"
#include "ui/elided_label.h"
#include "ui/glyph_label.h"
#include "ui/icon_button.h"
#include "ui/overlay_sheet.h"
#include "ui/progress_ring.h"
#include "ui/text_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace ks::inline project {

namespace {
constexpr char16_t kLabel = IconGlyph::label;
constexpr char16_t kChevron = IconGlyph::chevronRight;

// One entity: its label (or id) over its id, behind a small chevron; no action.
QWidget* entryTile(const TagEntry& entry, bool dark, QWidget* parent) {
    auto* tile = new QWidget(parent);
    tile->setObjectName(QStringLiteral("tagEntryTile"));
    auto* row = new QHBoxLayout(tile);
    row->setContentsMargins(12, 2, 12, 2);
    row->setSpacing(8);
    row->addWidget(glyphLabel(kChevron, AppTheme::iconMuted(dark), 16, tile), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    // An entity without a label shows its id in both lines.
    auto* title = new ElidedLabel(entry.entityLabel.value_or(entry.entityId), tile);
    title->setObjectName(QStringLiteral("tagEntryTitle"));
    title->setStyleSheet(
        QStringLiteral("color: %1; font-size: 13px;").arg(AppTheme::css(AppTheme::onBg(dark))));
    auto* subtitle = new TextLabel(entry.entityId, tile);
    subtitle->setObjectName(QStringLiteral("tagEntrySubtitle"));
    // Plain text keeps an id that contains markup characters from being rendered as rich text.
    subtitle->setTextFormat(Qt::PlainText);
    subtitle->setStyleSheet(
        QStringLiteral("color: %1; font-size: 11px;").arg(AppTheme::css(AppTheme::muted(dark))));
    texts->addWidget(title);
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);
    return tile;
}
} // namespace

QString TagExplorerOverlay::sectionLabel(const QString& type) {
    static const QHash<QString, QString> labels = {
        {QStringLiteral("project"), QStringLiteral("Projects")},
        {QStringLiteral("group"), QStringLiteral("Groups")},
        {QStringLiteral("plan"), QStringLiteral("Plans")},
        {QStringLiteral("meeting"), QStringLiteral("Meetings")},
        {QStringLiteral("note"), QStringLiteral("Notes")},
        {QStringLiteral("agent"), QStringLiteral("Agents")},
        {QStringLiteral("progresslog"), QStringLiteral("Progress Logs")}};
    // An unlisted type is its own heading: "note" gives "Notes", but "Note" misses the table and
    // stays "Note".
    return labels.value(type, type);
}

char16_t TagExplorerOverlay::sectionIcon(const QString& type) {
    static const QHash<QString, char16_t> icons = {
        {QStringLiteral("project"), IconGlyph::folderOpen},
        {QStringLiteral("group"), IconGlyph::peopleOutline},
        {QStringLiteral("plan"), IconGlyph::map},
        {QStringLiteral("meeting"), IconGlyph::recordVoiceOver},
        {QStringLiteral("note"), IconGlyph::note},
        {QStringLiteral("agent"), IconGlyph::smartToy},
        {QStringLiteral("progresslog"), IconGlyph::history},
    };
    // Types missing from the table get the general tag outline, so a new entity type still has an
    // icon.
    return icons.value(type, kLabelOutline);
}

TagExplorerOverlay* TagExplorerOverlay::open(QWidget* from, const QString& tag, TagsCubit* tags) {
    QWidget* window = from ? from->window() : nullptr;
    // Only a null `from` ends here, because window() returns the widget itself when it has no
    // parent window. Callers must be ready for the null result.
    if (!window)
        return nullptr;
    // The content is made without a parent. sheet() later casts the direct parent to OverlaySheet,
    // so putting another widget between the two would disable the close button and the drag
    // handle.
    auto* content = new TagExplorerOverlay(tag, tags);
    auto* sheet = new OverlaySheet(window, content, QSize(720, 10000));
    sheet->setBottomSheet(0.55, 0.30, 0.90);
    sheet->setFocus();
    return content;
}

TagExplorerOverlay::TagExplorerOverlay(QString tag, TagsCubit* tags, QWidget* parent)
    : QWidget(parent), m_tag(std::move(tag)), m_tags(tags) {
    const bool dark = AppliedTheme::instance().isDark();
    const QColor colour = tagColor(m_tag);
    setObjectName(QStringLiteral("tagExplorer"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(0);

    m_handle = new QWidget(this);
    m_handle->setObjectName(QStringLiteral("tagExplorerHandle"));
    m_handle->setFixedHeight(14);
    m_handle->setCursor(Qt::SizeVerCursor);
    // The handle is a plain QWidget, so its mouse events are picked up in eventFilter() instead of
    // in a subclass of its own.
    m_handle->installEventFilter(this);
    auto* handleRow = new QHBoxLayout(m_handle);
    handleRow->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QFrame(m_handle);
    bar->setFixedSize(40, 4);
    bar->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;")
                           .arg(AppTheme::css(AppTheme::iconMuted(dark), 0.6)));
    handleRow->addWidget(bar, 0, Qt::AlignCenter);
    column->addWidget(m_handle);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 6, 8, 8);
    header->setSpacing(8);
    header->addWidget(glyphLabel(kLabel, colour, 20, this));
    auto* title = new TextLabel(QStringLiteral("#") + m_tag, this);
    title->setObjectName(QStringLiteral("tagExplorerTitle"));
    // The tag is free text, so it is shown literally and never parsed as markup.
    title->setTextFormat(Qt::PlainText);
    title->setStyleSheet(QStringLiteral("color: %1; font-size: 17px; font-weight: 600;")
                             .arg(AppTheme::css(AppTheme::readableInk(colour, dark))));
    header->addWidget(title, 1);
    auto* close = new IconButton(glyph::close, QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("tagExplorerClose"));
    close->setColors(AppTheme::iconMuted(dark), QColor(), 20);
    connect(close, &QToolButton::clicked, this, &TagExplorerOverlay::closeSheet);
    header->addWidget(close);
    column->addLayout(header);
    auto* divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1;")
                               .arg(AppTheme::css(QColor::fromRgb(AppTheme::palette(dark).divider))));
    column->addWidget(divider);

    m_body = new QStackedWidget(this);
    column->addWidget(m_body, 1);
    m_spinnerPage = centredColumn(m_body, {new ProgressRing(24, 2)}, {});
    auto* empty = new TextLabel(QStringLiteral("No entities with this tag."));
    empty->setObjectName(QStringLiteral("tagExplorerEmpty"));
    empty->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::muted(dark))));
    m_emptyPage = centredColumn(m_body, {empty}, {});
    auto* scroll = new QScrollArea(m_body);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    m_listHolder = new QWidget;
    m_listHolder->setAutoFillBackground(false);
    m_list = new QVBoxLayout(m_listHolder);
    m_list->setContentsMargins(0, 8, 0, 16);
    m_list->setSpacing(0);
    scroll->setWidget(m_listHolder);
    // The order of these three calls sets the page indexes: spinner 0, empty 1, list 2. fill()
    // selects the list by the number 2, so a page inserted before it would break that switch.
    m_body->addWidget(m_spinnerPage);
    m_body->addWidget(m_emptyPage);
    m_body->addWidget(scroll);
    m_body->setCurrentWidget(m_spinnerPage);
    // This has to stay last. The coroutine runs at once up to its first suspension, and with a
    // null holder it reaches fill() before the constructor returns, so the pages and m_list must
    // already exist.
    lookUp();
}

OverlaySheet* TagExplorerOverlay::sheet() const {
    // Gives null when there is no parent or when the parent is of another class; callers test for
    // that.
    return qobject_cast<OverlaySheet*>(parentWidget());
}

void TagExplorerOverlay::closeSheet() {
    if (OverlaySheet* s = sheet())
        s->dismiss();
}

void TagExplorerOverlay::lookUp() {
    QPointer<TagExplorerOverlay> self(this);
    QPointer<TagsCubit> holder = m_tags;
    const QString tag = m_tag;
    // The lambda captures nothing and takes its values as parameters, because parameters are
    // copied into the coroutine's frame. Captures would live in `run`, which is gone once lookUp()
    // returns while the lookup may still be suspended.
    auto run = [](QPointer<TagExplorerOverlay> self, QPointer<TagsCubit> holder,
                  QString tag) -> QCoro::Task<void> {
        std::optional<TagEntriesByType> found;
        // Without a holder the result stays unset, which fill() shows in the same way as a tag
        // that nothing carries.
        if (holder)
            found = co_await holder->getByTag(tag);
        // The sheet may have been closed and deleted during the await, so no member may be touched
        // before this check.
        if (!self)
            co_return;
        // The result and the loading flag are set before fill(), which reads m_result to choose
        // the page.
        self->m_result = std::move(found);
        self->m_loading = false;
        self->fill();
    };
    // The returned task is dropped on purpose of the call: the coroutine keeps running by itself
    // and reports through the members.
    run(self, holder, tag);
}

void TagExplorerOverlay::fill() {
    const bool dark = AppliedTheme::instance().isDark();
    if (!m_result || m_result->empty()) {
        m_body->setCurrentWidget(m_emptyPage);
        return;
    }
    // Sections follow the iteration order of the result; nothing is sorted here. Rows are appended
    // without clearing older ones, so a second call would list everything twice.
    for (const auto& [type, entries] : *m_result) {
        auto* header = new QWidget(m_listHolder);
        header->setObjectName(QStringLiteral("tagSection:") + type);
        auto* row = new QHBoxLayout(header);
        row->setContentsMargins(16, 8, 16, 4);
        row->setSpacing(6);
        row->addWidget(glyphLabel(sectionIcon(type), AppTheme::mutedMark(dark), 15, header));
        auto* label = new TextLabel(sectionLabel(type), header);
        label->setTextFormat(Qt::PlainText);
        label->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; font-weight: 600;")
                                 .arg(AppTheme::css(AppTheme::onBg(dark))));
        row->addWidget(label, 1);
        m_list->addWidget(header);
        for (const TagEntry& entry : entries)
            m_list->addWidget(entryTile(entry, dark, m_listHolder));
        m_list->addSpacing(8);
    }
    // The stretch takes up the spare height, so a short list stays at the top instead of spreading
    // over the page.
    m_list->addStretch(1);
    m_body->setCurrentIndex(2);
}

void TagExplorerOverlay::paintEvent(QPaintEvent*) {
    const bool dark = AppliedTheme::instance().isDark();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    const QRectF r = rect();
    // The shape reaches 16 px below the widget, which pushes its lower rounded corners out of
    // view. Only the top corners look round, and the bottom edge is straight.
    path.addRoundedRect(r.adjusted(0, 0, 0, 16), 16, 16);
    p.fillPath(path, QColor::fromRgb(AppTheme::palette(dark).panel));
}

bool TagExplorerOverlay::eventFilter(QObject* watched, QEvent* event) {
    OverlaySheet* s = sheet();
    if (watched == m_handle && s && s->parentWidget()) {
        // The lower bound of 1 prevents a division by zero in the drag calculation before the
        // sheet has a height.
        const int hostHeight = std::max(1, s->height());
        if (event->type() == QEvent::MouseButtonPress) {
            // Global coordinates are needed because the handle moves with the sheet during the
            // drag, which would shift positions local to it.
            m_dragStartY = int(static_cast<QMouseEvent*>(event)->globalPosition().y());
            m_dragStartFraction = s->heightFraction();
            return true;
        }
        if (event->type() == QEvent::MouseMove && m_dragStartY >= 0) {
            const int y = int(static_cast<QMouseEvent*>(event)->globalPosition().y());
            // Moving up makes the sheet taller. With a height of 800, a press at y = 500 and a
            // fraction of 0.55, a move to y = 420 gives 0.55 + 80 / 800 = 0.65. Working from the
            // press position, not from the last move, avoids adding up rounding errors.
            s->setHeightFraction(m_dragStartFraction + qreal(m_dragStartY - y) / hostHeight);
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            // -1 means that no drag is under way, so later moves fall through to the base class
            // until the next press.
            m_dragStartY = -1;
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace ks::inline project

#include "moc_tag_explorer_overlay.cpp"
