#include "ui/masonry_grid.h"

#include <QElapsedTimer>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <algorithm>
#include <utility>

namespace ks::inline ui {

MasonryGrid::MasonryGrid(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(40);
}

MasonryGrid::~MasonryGrid() = default;

void MasonryGrid::setMetrics(const Metrics& metrics) {
    m_metrics = metrics;
    m_layoutWidth = -1;
    relayout();
}

int MasonryGrid::columnCountFor(int width, const Metrics& metrics) {
    int n = metrics.columnUnit > 0 ? width / metrics.columnUnit : 1;
    if (metrics.maxColumns > 0)
        n = std::min(n, metrics.maxColumns);
    return std::max(1, n);
}

void MasonryGrid::setItems(int count, CardFactory factory, HeightFunction height, QStringList keys) {
    for (auto& [index, card] : m_live) {
        if (card) {
            card->hide();
            card->deleteLater();
        }
    }
    m_live.clear();
    m_count = std::max(0, count);
    m_factory = std::move(factory);
    m_heightFn = std::move(height);
    m_keys = std::move(keys);
    if (m_keys.size() != m_count)
        m_keys.clear();
    m_indexCache.clear();
    m_layoutWidth = -1;
    relayout();
}

void MasonryGrid::updateItems(int count, CardFactory factory, QStringList keys, CardReuse reuse) {
    count = std::max(0, count);
    if (keys.size() != count || m_keys.isEmpty()) {
        setItems(count, std::move(factory), {}, std::move(keys));
        return;
    }
    QHash<QString, int> indexOf;
    indexOf.reserve(count);
    for (int i = 0; i < count; ++i)
        indexOf.insert(keys.at(i), i);
    std::map<int, QPointer<QWidget>> kept;
    for (auto& [index, card] : m_live) {
        if (!card)
            continue;
        auto it = index < m_keys.size() ? indexOf.constFind(m_keys.at(index)) : indexOf.constEnd();
        if (it != indexOf.constEnd() && !kept.count(*it)) {
            kept[*it] = card;
            if (reuse)
                reuse(card, *it);
        } else {
            card->hide();
            card->deleteLater();
        }
    }
    m_live = std::move(kept);
    m_count = count;
    m_factory = std::move(factory);
    m_heightFn = {};
    m_keys = std::move(keys);
    m_indexCache.clear();
    m_layoutWidth = -1;
    relayout();
}

void MasonryGrid::setLazyHeights(int estimate) {
    m_lazyEstimate = std::max(0, estimate);
    // Heights settle as cards are built off screen: a grid that grows or shrinks below the view
    // repaints only what it uncovers.
    setAttribute(Qt::WA_StaticContents, m_lazyEstimate > 0);
    viewport()->setAttribute(Qt::WA_StaticContents, m_lazyEstimate > 0);
    relayout();
}

int MasonryGrid::columnWidth() const {
    const int available = layoutWidth() - m_metrics.padding.left() - m_metrics.padding.right();
    return std::max(1, available / std::max(1, m_columns));
}

namespace {

// The room a vertical bar shown only when needed takes beside its area's view; none when it is
// always there or never, or when the style lays bars over the view.
int roomOfBar(const QAbstractScrollArea* area) {
    if (area->verticalScrollBarPolicy() != Qt::ScrollBarAsNeeded)
        return 0;
    const QScrollBar* bar = area->verticalScrollBar();
    if (area->style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, bar))
        return 0;
    return bar->sizeHint().width();
}

} // namespace

QAbstractScrollArea* MasonryGrid::enclosingArea() const {
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w))
            return area;
    return nullptr;
}

int MasonryGrid::layoutWidth() const {
    if (!m_fitsContent) {
        // The view as wide as it is without the bar, less the bar's room: the same whether the
        // bar is there or not.
        return std::max(0, maximumViewportSize().width() - roomOfBar(this));
    }
    // The page resizes its content (and the grid with it) to its view: the content as wide as
    // the view without the bar means the bar is not there, and its room is kept free.
    int reserve = 0;
    if (auto* page = qobject_cast<QScrollArea*>(enclosingArea());
        page && page->widgetResizable() && page->widget()) {
        const int room = roomOfBar(page);
        const int taken = page->maximumViewportSize().width() - page->widget()->width();
        reserve = std::clamp(room - taken, 0, room);
    }
    return std::max(0, viewport()->width() - reserve);
}

int MasonryGrid::heightOf(int index, int width) {
    if (m_heightFn)
        return std::max(0, m_heightFn(index, width));
    if (width != m_cacheWidth) {
        m_heightCache.clear();
        m_indexCache.clear();
        m_cacheWidth = width;
    }
    const bool keyed = !m_keys.isEmpty();
    if (keyed) {
        auto it = m_heightCache.constFind(m_keys.at(index));
        if (it != m_heightCache.constEnd())
            return *it;
    } else if (auto it = m_indexCache.constFind(index); it != m_indexCache.constEnd()) {
        return *it;
    }
    if (m_lazyEstimate > 0 && keyed)
        return m_lazyMean > 0 ? m_lazyMean : m_lazyEstimate; // measured once it is built
    int h = 0;
    if (m_factory) {
        // A card built only to be measured: never shown, so it costs no paint.
        std::unique_ptr<QWidget> probe(m_factory(index));
        if (probe) {
            probe->setAttribute(Qt::WA_DontShowOnScreen);
            h = measure(probe.get(), width);
        }
    }
    if (keyed)
        m_heightCache.insert(m_keys.at(index), h);
    else
        m_indexCache.insert(index, h);
    return h;
}

int MasonryGrid::measure(QWidget* card, int width) {
    int h = card->hasHeightForWidth() ? card->heightForWidth(width) : card->sizeHint().height();
    h = std::max(h, card->minimumHeight());
    if (card->maximumHeight() < QWIDGETSIZE_MAX)
        h = std::min(h, card->maximumHeight());
    return h;
}

void MasonryGrid::relayout() {
    placeItems();
    syncCards();
}

void MasonryGrid::placeItems() {
    const int width = layoutWidth();
    const int available = width - m_metrics.padding.left() - m_metrics.padding.right();
    m_columns = columnCountFor(std::max(0, available), m_metrics);
    const int cardWidth = std::max(1, columnWidth() - 2 * m_metrics.columnPadding);
    m_top.assign(m_count, 0);
    m_heights.assign(m_count, 0);
    m_byColumn.assign(m_columns, {});
    std::vector<int> bottom(m_columns, 0);
    if (m_lazyEstimate > 0) {
        // Cards not built yet are taken to be as tall as the built ones are on average.
        if (cardWidth != m_cacheWidth) {
            m_heightCache.clear();
            m_cacheWidth = cardWidth;
        }
        qint64 sum = 0;
        for (int v : std::as_const(m_heightCache))
            sum += v;
        m_lazyMean = m_heightCache.isEmpty() ? 0 : int(sum / m_heightCache.size());
    }
    for (int i = 0; i < m_count; ++i) {
        const int c = i % m_columns;
        const int h = heightOf(i, cardWidth);
        m_top[i] = bottom[c];
        m_heights[i] = h;
        bottom[c] += h + m_metrics.gapBelow;
        m_byColumn[c].push_back(i);
    }
    const int tallest = m_count > 0 ? *std::max_element(bottom.begin(), bottom.end()) : 0;
    m_contentHeight = tallest + m_metrics.padding.top() + m_metrics.padding.bottom();
    m_layoutWidth = width;
    if (m_fitsContent && height() != m_contentHeight) {
        const bool was = std::exchange(m_syncing, true);
        setFixedHeight(m_contentHeight);
        updateGeometry();
        m_syncing = was;
    }
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    bar->setRange(0, std::max(0, m_contentHeight - viewport()->height()));
}

QRect MasonryGrid::itemRect(int index) const {
    if (index < 0 || index >= m_count || index >= int(m_top.size()))
        return {};
    const int colW = columnWidth();
    const int x = m_metrics.padding.left() + (index % m_columns) * colW + m_metrics.columnPadding;
    return QRect(x, m_metrics.padding.top() + m_top[index], colW - 2 * m_metrics.columnPadding,
                 m_heights[index]);
}

QWidget* MasonryGrid::cardAt(int index) const {
    auto it = m_live.find(index);
    return it == m_live.end() ? nullptr : it->second.data();
}

void MasonryGrid::ensureItemVisible(int index) {
    const QRect r = itemRect(index);
    if (r.isNull())
        return;
    QScrollBar* bar = verticalScrollBar();
    if (r.top() < bar->value())
        bar->setValue(r.top());
    else if (r.bottom() > bar->value() + viewport()->height())
        bar->setValue(r.bottom() - viewport()->height());
}

std::pair<int, int> MasonryGrid::visibleBand(bool ahead) {
    if (!m_fitsContent) {
        const int y0 = verticalScrollBar()->value() - m_metrics.padding.top();
        return {y0, y0 + viewport()->height()};
    }
    // A grid as tall as its content builds every card, unless its heights are lazy: then it
    // shows what the scrolling area around it shows, and a little more on each side so that a
    // scroll step finds its cards built.
    if (m_lazyEstimate <= 0)
        return {-m_metrics.padding.top(), m_contentHeight};
    if (!m_outer) {
        if (QAbstractScrollArea* area = enclosingArea()) {
            m_outer = area;
            connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { syncCards(); });
            area->viewport()->installEventFilter(this);
        }
    }
    // Not yet placed in its page, or not on screen: nothing to build yet.
    if (!m_outer || !m_outer->viewport()->isAncestorOf(viewport()) || !isVisible())
        return {0, -1};
    const int seen = m_outer->viewport()->height();
    const int top = viewport()->mapFrom(m_outer->viewport(), QPoint(0, 0)).y() - m_metrics.padding.top();
    const int margin = seen / 4 + (ahead ? seen : 0);
    return {top - margin, top + seen + margin};
}

std::vector<int> MasonryGrid::itemsIn(int y0, int y1) const {
    std::vector<int> items;
    for (const std::vector<int>& column : m_byColumn) {
        // Tops grow down a column: skip to the first card whose bottom reaches the band.
        auto first = std::partition_point(column.begin(), column.end(),
                                          [&](int i) { return m_top[i] + m_heights[i] < y0; });
        for (auto it = first; it != column.end() && m_top[*it] <= y1; ++it)
            items.push_back(*it);
    }
    std::sort(items.begin(), items.end());
    return items;
}

void MasonryGrid::syncCards() {
    if (m_syncing)
        return;
    m_syncing = true;
    // A card measured as it is built may move the cards after it: place again until the
    // heights hold (each pass measures only cards not measured before).
    bool again = placeCards();
    for (int pass = 0; again && pass < 8; ++pass) {
        placeItems();
        again = placeCards();
    }
    m_syncing = false;
}

bool MasonryGrid::buildCard(int index) {
    QPointer<QWidget>& card = m_live[index];
    if (!card) {
        if (!m_factory)
            return false;
        card = m_factory(index);
        if (!card)
            return false;
        card->setParent(viewport());
    }
    bool moved = false;
    const bool lazy = m_lazyEstimate > 0 && !m_heightFn && !m_keys.isEmpty();
    if (lazy && !m_heightCache.contains(m_keys.at(index))) {
        const int cardWidth = std::max(1, columnWidth() - 2 * m_metrics.columnPadding);
        if (cardWidth != m_cacheWidth) {
            m_heightCache.clear();
            m_cacheWidth = cardWidth;
        }
        const int h = measure(card, cardWidth);
        m_heightCache.insert(m_keys.at(index), h);
        moved = h != m_heights[index];
    }
    QRect r = itemRect(index);
    r.translate(0, m_fitsContent ? 0 : -verticalScrollBar()->value());
    card->setGeometry(r);
    card->show();
    return moved;
}

bool MasonryGrid::placeCards() {
    const auto [y0, y1] = visibleBand();
    const std::vector<int> wanted = itemsIn(y0, y1);
    // Cards a page away are kept (and built ahead in idle time) where the grid builds ahead.
    const bool ahead = m_fitsContent && m_lazyEstimate > 0 && y1 >= y0;
    std::vector<int> kept;
    if (ahead) {
        const auto [k0, k1] = visibleBand(true);
        kept = itemsIn(k0, k1);
    }
    const std::vector<int>& keep = ahead ? kept : wanted;
    for (auto it = m_live.begin(); it != m_live.end();) {
        if (!std::binary_search(keep.begin(), keep.end(), it->first)) {
            if (it->second) {
                it->second->hide();
                it->second->deleteLater();
            }
            it = m_live.erase(it);
        } else {
            ++it;
        }
    }
    bool moved = false;
    for (int index : wanted)
        moved = buildCard(index) || moved;
    // Cards kept beyond the view follow the places the items have now.
    const int scroll = m_fitsContent ? 0 : verticalScrollBar()->value();
    for (auto& [index, card] : m_live) {
        if (card && !std::binary_search(wanted.begin(), wanted.end(), index))
            card->setGeometry(itemRect(index).translated(0, -scroll));
    }
    if (ahead && m_factory && std::any_of(kept.begin(), kept.end(), [&](int i) { return !cardAt(i); }))
        queueBuildAhead();
    return moved;
}

void MasonryGrid::queueBuildAhead() {
    if (std::exchange(m_aheadQueued, true))
        return;
    // Posted from a posted call, the slice runs on the loop's next turn: after the frame the
    // scroll asked for, not before it.
    QPointer<MasonryGrid> self(this);
    QTimer::singleShot(0, this, [self] {
        QTimer::singleShot(0, self, [self] {
            self->m_aheadQueued = false;
            self->buildAhead();
        });
    });
}

void MasonryGrid::buildAhead() {
    if (m_syncing || !m_fitsContent || m_lazyEstimate <= 0)
        return;
    const auto [y0, y1] = visibleBand(true);
    if (y1 < y0)
        return;
    const auto [v0, v1] = visibleBand();
    // Nearest the view first: the next page down, then the one up.
    std::vector<int> missing;
    for (int i : itemsIn(y0, y1))
        if (!cardAt(i))
            missing.push_back(i);
    auto distance = [&, v0 = v0, v1 = v1](int i) {
        return m_top[i] >= v1 ? m_top[i] - v1 : 2 * std::max(0, v0 - (m_top[i] + m_heights[i]));
    };
    std::stable_sort(missing.begin(), missing.end(), [&](int a, int b) { return distance(a) < distance(b); });
    // One slice builds cards for a few milliseconds, so input and painting go on between slices.
    constexpr qint64 kSliceNs = 3'000'000;
    QElapsedTimer slice;
    slice.start();
    bool moved = false;
    m_syncing = true;
    for (int index : missing) {
        moved = buildCard(index) || moved;
        if (slice.nsecsElapsed() >= kSliceNs)
            break;
    }
    m_syncing = false;
    if (moved)
        placeItems();
    // Placing again drops what fell out of the band and queues the next slice if cards remain.
    syncCards();
}

void MasonryGrid::moveEvent(QMoveEvent* event) {
    QAbstractScrollArea::moveEvent(event);
    if (m_fitsContent && m_lazyEstimate > 0)
        syncCards();
}

bool MasonryGrid::eventFilter(QObject* watched, QEvent* event) {
    if (m_outer && watched == m_outer->viewport() && event->type() == QEvent::Resize)
        syncCards();
    return QAbstractScrollArea::eventFilter(watched, event);
}

void MasonryGrid::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    if (layoutWidth() != m_layoutWidth) {
        relayout();
    } else {
        QScrollBar* bar = verticalScrollBar();
        bar->setPageStep(viewport()->height());
        bar->setRange(0, std::max(0, m_contentHeight - viewport()->height()));
        syncCards();
    }
}

void MasonryGrid::scrollContentsBy(int, int) {
    syncCards();
}

void MasonryGrid::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    if (layoutWidth() != m_layoutWidth)
        relayout();
    else if (m_lazyEstimate > 0)
        syncCards();
}

void MasonryGrid::setFitsContent(bool fits) {
    m_fitsContent = fits;
    setVerticalScrollBarPolicy(fits ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    relayout();
}

QSize MasonryGrid::sizeHint() const {
    if (m_fitsContent)
        return QSize(QAbstractScrollArea::sizeHint().width(), m_contentHeight);
    return QAbstractScrollArea::sizeHint();
}

} // namespace ks::inline ui

#include "moc_masonry_grid.cpp"
