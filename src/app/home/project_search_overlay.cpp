/*
 * Builds the project search dialog: a query field, a row of kind chips and a stack of pages for
 * the hint, the spinner, the error and the hits. Editing the query restarts a one-shot timer, and
 * when it fires the pending text goes to the search holder, whose state changes lead back to
 * render(). A chip changes only the filter and renders again from the results already held,
 * without a new search. A tapped tile emits the chosen signal, which the overlay function answers
 * by closing the sheet and then calling the caller back.
 */
#include "home/project_search_overlay.h"

#include "shared/clock.h"
#include "shared/icon_glyphs.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "ui/elided_label.h"
#include "ui/filter_chip_row.h"
#include "ui/glyph_label.h"
#include "ui/icon_button.h"
#include "ui/keyboard_list.h"
#include "ui/overlay_sheet.h"
#include "ui/progress_ring.h"
#include "ui/text_label.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace ks::inline home {

namespace {
constexpr char16_t kSearch = IconGlyph::search;
constexpr char16_t kSearchOff = IconGlyph::searchOff;

// The order here is the order of the chips after "All". Entries must be upper case, because
// shownHits() compares them with the upper-cased type of a hit. iconFor() also knows SESSION,
// which has no chip, so with the chips alone such hits are reached under "All".
const QStringList& kinds() {
    static const QStringList k{QStringLiteral("LOG"), QStringLiteral("PLAN"), QStringLiteral("TASK"),
                               QStringLiteral("DECISION"), QStringLiteral("NOTE")};
    return k;
}

// One hit: kind icon, title, preview, kind badge and date. A tap, or Enter while it has the
// keyboard's focus, chooses it.
class SearchResultTile : public QFrame {
public:
    SearchResultTile(const ProjectSearchResult& hit, std::function<void()> onTap, QWidget* parent)
        : QFrame(parent), m_onTap(std::move(onTap)) {
        const KsToolkitTheme& theme = AppliedTheme::instance().theme();
        const bool dark = theme.isDark();
        setCursor(Qt::PointingHandCursor);
        setObjectName(QStringLiteral("searchTile"));
        // The focus ring's room is kept while it is not drawn.
        setStyleSheet(
            QStringLiteral("#searchTile { border: 1px solid transparent; border-radius: 8px; outline: none; }"
                           "#searchTile:hover, #searchTile:focus { background: %1; }"
                           "#searchTile:focus { border-color: %2; }")
                .arg(AppTheme::css(QColor::fromRgb(AppTheme::palette(dark).surface)),
                     AppTheme::css(theme.scheme.primary)));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 6, 16, 6);
        row->setSpacing(14);
        row->addWidget(glyphLabel(ProjectSearchPanel::iconFor(hit.type), theme.scheme.primary, 20, this), 0,
                       Qt::AlignTop);
        auto* column = new QVBoxLayout;
        column->setSpacing(2);
        auto* title = new ElidedLabel(hit.title, this);
        title->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::onBg(dark))));
        column->addWidget(title);
        // A hit without a preview gets no label at all, so the badge row moves up under the title.
        if (hit.preview) {
            auto* preview = new TextLabel(this);
            preview->setTextFormat(Qt::PlainText);
            preview->setWordWrap(true);
            // The size is set on a font object and not in the style sheet below, because the
            // height limit is measured from the same font. With a line spacing of 15, for example,
            // the limit is 15 * 2 + 2 = 32 pixels.
            QFont f = font();
            f.setPixelSize(12);
            preview->setFont(f);
            const QFontMetrics fm(f);
            preview->setMaximumHeight(fm.lineSpacing() * 2 + 2);
            // Two lines at most; the rest goes behind an ellipsis.
            QString text = hit.preview->simplified();
            // A text of exactly 200 characters stays whole; one of 250 becomes its first 200 plus
            // the ellipsis, 201 in all.
            if (text.size() > 200)
                text = text.left(200) + QStringLiteral("…");
            preview->setText(text);
            preview->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::muted(dark))));
            column->addWidget(preview);
        }
        auto* meta = new QHBoxLayout;
        meta->setSpacing(8);
        auto* badge = new TextLabel(hit.type, this);
        badge->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 4px; padding: 1px 6px;"
                                            " font-size: 10px;")
                                 .arg(AppTheme::css(theme.scheme.primaryContainer),
                                      AppTheme::css(theme.scheme.onPrimaryContainer)));
        meta->addWidget(badge);
        if (hit.createdAt) {
            auto* date = new TextLabel(ProjectSearchPanel::shortDate(*hit.createdAt), this);
            date->setStyleSheet(
                QStringLiteral("color: %1; font-size: 11px;").arg(AppTheme::css(AppTheme::muted(dark))));
            meta->addWidget(date);
        }
        meta->addStretch(1);
        column->addLayout(meta);
        row->addLayout(column, 1);
    }

    // Shared by the mouse and the keyboard list. The callback is copied to a local first: if the
    // tile is destroyed during the call, the running closure, and the hit it captured and passes
    // on by reference, live on until it returns.
    void tap() {
        // The tap may close the list and this tile with it.
        if (const std::function<void()> onTap = m_onTap)
            onTap();
    }

protected:
    // The tile chooses on release, and only if the pointer is still over it, so a press can be
    // taken back by dragging off before letting go.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            tap();
    }

private:
    std::function<void()> m_onTap;
};

// Stacks the parts in the middle of a new page, between two equal stretches. Parts may be created
// without a parent: adding them to the page's layout makes the page their owner.
QWidget* centred(QWidget* parent, const QList<QWidget*>& parts) {
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    column->addStretch(1);
    for (QWidget* w : parts) {
        // A wrapped text takes the whole width and centres its own lines: held at its hint's
        // width, it wraps in a narrow column whose height the layout does not ask for.
        auto* label = qobject_cast<QLabel*>(w);
        if (label && label->wordWrap())
            column->addWidget(w);
        else
            column->addWidget(w, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
    return page;
}
} // namespace

// The comparison ignores case, so "log" and "LOG" give the same icon. A type not listed here falls
// through to the article icon, which lets new kinds appear without a change.
char16_t ProjectSearchPanel::iconFor(const QString& type) {
    const QString t = type.toUpper();
    if (t == QLatin1String("LOG"))
        return IconGlyph::receiptLong;
    if (t == QLatin1String("PLAN"))
        return IconGlyph::map;
    if (t == QLatin1String("TASK"))
        return IconGlyph::checkCircleOutline;
    if (t == QLatin1String("DECISION"))
        return IconGlyph::lightbulbOutline;
    if (t == QLatin1String("NOTE"))
        return IconGlyph::stickyNote2;
    if (t == QLatin1String("SESSION"))
        return IconGlyph::chatBubbleOutline;
    return IconGlyph::article;
}

// The change to local time must come before the date is taken, since it can move the day: 23:30
// UTC on 6 March is already 7 March at UTC+1, so it reads "3/7" there and not "3/6".
QString ProjectSearchPanel::shortDate(const QDateTime& when) {
    const QDate d = when.toLocalTime().date();
    return QStringLiteral("%1/%2").arg(d.month()).arg(d.day());
}

ProjectSearchPanel::ProjectSearchPanel(QString projectId, ProjectSearchSources sources, QWidget* parent)
    : QWidget(parent), m_projectId(std::move(projectId)),
      m_holder(new ProjectSearchCubit(std::move(sources), this)),
      m_debounce(Clock::instance().createPause(this)) {
    const KsToolkitTheme& theme = AppliedTheme::instance().theme();
    const bool dark = theme.isDark();
    setObjectName(QStringLiteral("searchPanel"));
    setAttribute(Qt::WA_StyledBackground);
    // One surface: the chip row and the hit list, scroll areas both, would otherwise paint the
    // page colour and leave the panel colour between them as a thick bar under the chips.
    setStyleSheet(QStringLiteral("#searchPanel { background: %1; border-radius: 14px; }"
                                 "#searchPanel QAbstractScrollArea,"
                                 " #searchPanel QAbstractScrollArea > #qt_scrollarea_viewport,"
                                 " #searchPanel QAbstractScrollArea > #qt_scrollarea_viewport > QWidget"
                                 " { background: transparent; }")
                      .arg(AppTheme::css(AppTheme::panelBg(dark))));
    m_debounce->setSingleShot(true);
    // The timer reads the pending query when it fires, not when it is started, so the holder gets
    // the text of the last restart.
    connect(m_debounce, &KsTimer::timeout, this, [this] { m_holder->search(m_projectId, m_pendingQuery); });
    connect(m_holder, &CubitBase::stateChanged, this, &ProjectSearchPanel::render);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 12, 0, 0);
    column->setSpacing(8);

    auto* fieldRow = new QHBoxLayout;
    fieldRow->setContentsMargins(16, 0, 16, 0);
    m_query = new QLineEdit(this);
    m_query->setPlaceholderText(QStringLiteral("Search logs, plans, tasks, decisions…"));
    m_query->addAction(iconFromGlyph(kSearch, AppTheme::iconMuted(dark), 18), QLineEdit::LeadingPosition);
    // The wide right padding of 34 pixels keeps the typed text from running under the close
    // button, which is laid out inside the field itself.
    m_query->setStyleSheet(
        QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 8px; padding: 8px 34px 8px 6px;"
                       " background: transparent; color: %2; }"
                       "QLineEdit:focus { border-color: %3; }")
            .arg(AppTheme::css(theme.scheme.outline), AppTheme::css(AppTheme::onBg(dark)),
                 AppTheme::css(theme.scheme.primary)));
    // A layout on the line edit: the stretch pushes the close button to the right end, 6 pixels
    // from the edge, at whatever width the field has.
    auto* inField = new QHBoxLayout(m_query);
    inField->setContentsMargins(0, 0, 6, 0);
    inField->addStretch(1);
    auto* close = new IconButton(glyph::close, QStringLiteral("Close"), m_query);
    close->setColors(AppTheme::iconMuted(dark), QColor(), 18);
    connect(close, &QToolButton::clicked, this, &ProjectSearchPanel::closeRequested);
    inField->addWidget(close);
    connect(m_query, &QLineEdit::textChanged, this, &ProjectSearchPanel::restartDebounce);
    fieldRow->addWidget(m_query);
    column->addLayout(fieldRow);

    m_chips = new FilterChipRow(this);
    column->addWidget(m_chips);
    auto* divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1;")
                               .arg(AppTheme::css(QColor::fromRgb(AppTheme::palette(dark).divider))));
    column->addWidget(divider);

    m_pages = new QStackedWidget(this);
    // The icon and the message are kept as members because render() changes them: the page serves
    // both the opening hint, without the icon, and the empty result, with it.
    m_messageIcon = glyphLabel(kSearchOff, AppTheme::iconMuted(dark), 56, nullptr);
    m_message = new TextLabel;
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::muted(dark))));
    m_messagePage = centred(m_pages, {m_messageIcon, m_message});
    m_spinnerPage = centred(m_pages, {new ProgressRing(28, 2.5)});
    auto* errorText = new TextLabel(QStringLiteral("Search failed — check your connection"));
    errorText->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::onBg(dark))));
    auto* retry = new QPushButton(QStringLiteral("Retry"));
    retry->setFlat(true);
    retry->setCursor(Qt::PointingHandCursor);
    retry->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: 6px 12px; }")
            .arg(AppTheme::css(theme.ink.primary)));
    // Retry takes the same path as typing: it reads the field again and waits out the timer, so it
    // searches for what the field holds now, even if that differs from the query that failed.
    connect(retry, &QPushButton::clicked, this, &ProjectSearchPanel::restartDebounce);
    m_errorPage =
        centred(m_pages, {glyphLabel(glyph::error, theme.scheme.error, 36, nullptr), errorText, retry});
    auto* scroll = new QScrollArea(m_pages);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_listHost = new QWidget;
    m_list = new QVBoxLayout(m_listHost);
    m_list->setContentsMargins(0, 0, 0, 8);
    m_list->setSpacing(0);
    scroll->setWidget(m_listHost);
    // The order fixes the page indexes: message 0, spinner 1, error 2, hits 3. The scroll area is
    // a local, so render() reaches it by its index, and a page added before it would shift that
    // number.
    for (QWidget* page : {m_messagePage, m_spinnerPage, m_errorPage, static_cast<QWidget*>(scroll)})
        m_pages->addWidget(page);
    column->addWidget(m_pages, 1);
    // The cast relies on render() passing only SearchResultTile objects as rows; the divider lines
    // between them must never be added to that list.
    m_keys = new KeyboardList(
        m_query, [](QWidget* tile) { static_cast<SearchResultTile*>(tile)->tap(); }, this);
    // The first render comes last because it uses the chips, the pages and the keyboard list, all
    // of which must exist by now.
    render();
    m_query->setFocus(Qt::OtherFocusReason);
}

// Runs on every edit and on Retry. Stopping and starting the timer again means that only a pause
// in typing leads to a search: "l", "lo" and "log" typed without a pause give one search, for
// "log".
void ProjectSearchPanel::restartDebounce() {
    m_pendingQuery = m_query->text();
    m_debounce->stop();
    m_debounce->start(300);
}

// A kind must be given in upper case to match anything. The holder is not asked again; the hits it
// already has are filtered anew.
void ProjectSearchPanel::setKindFilter(std::optional<QString> kind) {
    m_filter = std::move(kind);
    render();
}

// Returns copies in the order of the results, so the caller may keep them while the holder moves
// to another state. In a state other than results the list is empty, which a caller cannot tell
// from a filter that lets nothing through.
std::vector<ProjectSearchResult> ProjectSearchPanel::shownHits() const {
    std::vector<ProjectSearchResult> out;
    const auto* results = std::get_if<ProjectSearchResults>(&m_holder->state());
    if (!results)
        return out;
    for (const ProjectSearchResult& hit : results->results)
        if (!m_filter || hit.type.toUpper() == *m_filter)
            out.push_back(hit);
    return out;
}

// The index counts the filtered hits, not all results: for LOG, NOTE, LOG under the LOG filter,
// index 1 is the third result. An index out of range is ignored.
void ProjectSearchPanel::chooseShown(int index) {
    const std::vector<ProjectSearchResult> hits = shownHits();
    if (index >= 0 && index < int(hits.size()))
        Q_EMIT chosen(hits.at(index));
}

// Brings the chips and the visible page in line with the filter and the holder's state. It runs
// after each state change and each filter change. A chip's callback leads back here, so the chips
// are set again while that callback is still running.
void ProjectSearchPanel::render() {
    QList<WsFilterChipConfig> chips;
    QPointer<ProjectSearchPanel> self(this);
    chips << WsFilterChipConfig{QStringLiteral("All"), !m_filter, [self] {
                                    if (self)
                                        self->setKindFilter(std::nullopt);
                                }};
    // An unset filter equals no kind, so "All" is then the one chip marked as selected.
    for (const QString& kind : kinds())
        chips << WsFilterChipConfig{kind, m_filter == kind, [self, kind] {
                                        if (self)
                                            self->setKindFilter(kind);
                                    }};
    m_chips->setChips(chips);

    // Only hits on screen are rows to go to.
    m_keys->setRows({});
    const ProjectSearchState& state = m_holder->state();
    if (std::holds_alternative<ProjectSearchIdle>(state)) {
        m_messageIcon->hide();
        m_message->setText(QStringLiteral("Type to search across your project"));
        m_pages->setCurrentWidget(m_messagePage);
    } else if (std::holds_alternative<ProjectSearchLoading>(state)) {
        m_pages->setCurrentWidget(m_spinnerPage);
    } else if (std::holds_alternative<ProjectSearchError>(state)) {
        m_pages->setCurrentWidget(m_errorPage);
    } else {
        const auto& results = std::get<ProjectSearchResults>(state);
        const std::vector<ProjectSearchResult> hits = shownHits();
        // This covers both a search that found nothing and a filter that hides every hit: three
        // LOG hits under NOTE end here too. The query in the message comes from the state, since
        // the field may already hold newer text.
        if (hits.empty()) {
            m_messageIcon->show();
            m_message->setText(QStringLiteral("No results for '") + results.query + QStringLiteral("'"));
            m_pages->setCurrentWidget(m_messagePage);
            // The tiles of an earlier render stay in the hidden list page; they are cleared the
            // next time there are hits to show.
            return;
        }
        // Taking an item out of the layout does not delete its widget, so both are disposed of
        // here; the trailing stretch has no widget. Deletion is deferred since a tile may still be
        // handling an event, and hiding at once keeps the old tiles from showing over the new ones
        // until then.
        while (QLayoutItem* item = m_list->takeAt(0)) {
            if (QWidget* w = item->widget()) {
                w->hide();
                w->deleteLater();
            }
            delete item;
        }
        const bool dark = AppliedTheme::instance().isDark();
        QList<QWidget*> tiles;
        for (int i = 0; i < int(hits.size()); ++i) {
            // Lines go between tiles only: three hits give three tiles and two lines.
            if (i > 0) {
                auto* line = new QFrame(m_listHost);
                line->setFixedHeight(1);
                line->setStyleSheet(
                    QStringLiteral("background: %1;")
                        .arg(AppTheme::css(QColor::fromRgb(AppTheme::palette(dark).divider))));
                m_list->addWidget(line);
            }
            // Each tile's callback holds its own copy of the hit, so it does not depend on the
            // holder's state, which a later search replaces.
            const ProjectSearchResult hit = hits.at(i);
            auto* tile = new SearchResultTile(
                hit,
                [self, hit] {
                    if (self)
                        Q_EMIT self->chosen(hit);
                },
                m_listHost);
            m_list->addWidget(tile);
            tiles.append(tile);
        }
        // Takes up the spare height, so that a few hits stay at the top instead of spreading over
        // the page.
        m_list->addStretch(1);
        m_keys->setRows(tiles);
        m_pages->setCurrentIndex(3);
    }
}

OverlaySheet* showProjectSearchOverlay(QWidget* context, const QString& projectId,
                                       std::function<void(const ProjectSearchResult&)> onSelect,
                                       ProjectSearchSources sources) {
    if (!context)
        return nullptr;
    // The panel starts without a parent and is handed to the sheet, which is placed over the whole
    // window of the context widget and not over that widget alone.
    auto* panel = new ProjectSearchPanel(projectId, std::move(sources));
    auto* sheet = new OverlaySheet(context->window(), panel, QSize(700, 600));
    QPointer<OverlaySheet> guard(sheet);
    QObject::connect(panel, &ProjectSearchPanel::closeRequested, sheet, &OverlaySheet::dismiss);
    QObject::connect(panel, &ProjectSearchPanel::chosen, sheet,
                     [guard, onSelect](const ProjectSearchResult& hit) {
                         // Closed first, so that the caller navigates from a window without the overlay.
                         if (guard)
                             guard->dismiss();
                         if (onSelect)
                             onSelect(hit);
                     });
    // Asked for again here because the constructor set the focus before the panel had been given
    // to the sheet.
    panel->queryField()->setFocus(Qt::OtherFocusReason);
    return sheet;
}

} // namespace ks::inline home

#include "moc_project_search_overlay.cpp"
