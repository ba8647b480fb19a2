#include "ui/masonry_grid.h"

#include <QResizeEvent>
#include <QScrollBar>
#include <algorithm>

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

int MasonryGrid::columnWidth() const {
    const int available = viewport()->width() - m_metrics.padding.left() - m_metrics.padding.right();
    return std::max(1, available / std::max(1, m_columns));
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
    int h = 0;
    if (m_factory) {
        // A card built only to be measured: never shown, so it costs no paint.
        std::unique_ptr<QWidget> probe(m_factory(index));
        if (probe) {
            probe->setAttribute(Qt::WA_DontShowOnScreen);
            h = probe->hasHeightForWidth() ? probe->heightForWidth(width) : probe->sizeHint().height();
            h = std::max(h, probe->minimumHeight());
            if (probe->maximumHeight() < QWIDGETSIZE_MAX)
                h = std::min(h, probe->maximumHeight());
        }
    }
    if (keyed)
        m_heightCache.insert(m_keys.at(index), h);
    else
        m_indexCache.insert(index, h);
    return h;
}

void MasonryGrid::relayout() {
    const int available = viewport()->width() - m_metrics.padding.left() - m_metrics.padding.right();
    m_columns = columnCountFor(std::max(0, available), m_metrics);
    const int cardWidth = std::max(1, columnWidth() - 2 * m_metrics.columnPadding);
    m_top.assign(m_count, 0);
    m_heights.assign(m_count, 0);
    m_byColumn.assign(m_columns, {});
    std::vector<int> bottom(m_columns, 0);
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
    m_layoutWidth = viewport()->width();
    if (m_fitsContent && height() != m_contentHeight) {
        setFixedHeight(m_contentHeight);
        updateGeometry();
    }
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    bar->setRange(0, std::max(0, m_contentHeight - viewport()->height()));
    syncCards();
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

void MasonryGrid::syncCards() {
    const int scroll = verticalScrollBar()->value();
    // The visible band in column coordinates (the grid's top padding removed).
    const int y0 = scroll - m_metrics.padding.top();
    const int y1 = y0 + viewport()->height();
    std::vector<int> wanted;
    for (const std::vector<int>& column : m_byColumn) {
        // Tops grow down a column: skip to the first card whose bottom reaches the band.
        auto first = std::partition_point(column.begin(), column.end(),
                                          [&](int i) { return m_top[i] + m_heights[i] < y0; });
        for (auto it = first; it != column.end() && m_top[*it] <= y1; ++it)
            wanted.push_back(*it);
    }
    std::sort(wanted.begin(), wanted.end());
    for (auto it = m_live.begin(); it != m_live.end();) {
        if (!std::binary_search(wanted.begin(), wanted.end(), it->first)) {
            if (it->second) {
                it->second->hide();
                it->second->deleteLater();
            }
            it = m_live.erase(it);
        } else {
            ++it;
        }
    }
    for (int index : wanted) {
        QRect r = itemRect(index);
        r.translate(0, -scroll);
        QPointer<QWidget>& card = m_live[index];
        if (!card) {
            if (!m_factory)
                continue;
            card = m_factory(index);
            if (!card)
                continue;
            card->setParent(viewport());
        }
        card->setGeometry(r);
        card->show();
    }
}

void MasonryGrid::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    if (viewport()->width() != m_layoutWidth) {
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
    if (viewport()->width() != m_layoutWidth)
        relayout();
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
