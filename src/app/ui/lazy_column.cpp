/*
 * Keeps a height for each row, guessed or measured, and uses their running sum to tell which rows
 * fall near the viewport. Scrolling, resizing, showing, layout requests and new row sets lead to
 * sync(), which makes and measures the rows of that band, corrects the scroll value, deletes the
 * widgets outside it and lets place() position the rest. The running sum is rebuilt on demand, so
 * code that changes a height has to set m_topsDirty before tops are read again.
 */
#include "ui/lazy_column.h"

#include <QEvent>
#include <QHash>
#include <QScrollBar>
#include <algorithm>

namespace ks::inline ui {

namespace {
// Rows made beyond the viewport on each side, so a small scroll shows rows already laid out.
constexpr int kOverscan = 240;
} // namespace

LazyColumn::LazyColumn(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(24);
    viewport()->installEventFilter(this);
}

LazyColumn::~LazyColumn() = default;

void LazyColumn::setRows(int count, RowFactory make, HeightEstimate estimate, std::vector<quint64> keys) {
    count = std::max(0, count);
    // Keys count only when there is exactly one per row: 5 rows with 4 keys are taken as unkeyed,
    // and no old widget or height carries over.
    const bool keyed = keys.size() == size_t(count) && count > 0;
    const int oldCount = keyed ? int(m_keys.size()) : 0;
    QScrollBar* bar = verticalScrollBar();
    // Which old row each new one is, by key: a row whose key comes again keeps its widget and
    // its height, and the row at the top of the view stays where it is on screen. Rows mostly
    // come and go in one place, so the keys are compared from both ends and only those between
    // are looked up.
    std::vector<int> oldOf(size_t(count), -1);
    std::vector<int> newOf(size_t(oldCount), -1);
    if (oldCount > 0) {
        const int common = std::min(count, oldCount);
        int prefix = 0;
        while (prefix < common && keys[size_t(prefix)] == m_keys[size_t(prefix)])
            ++prefix;
        int suffix = 0;
        // The limit keeps the two runs from sharing a row: from keys A A to A, the prefix takes
        // the only new row and the suffix stays 0. From A B C D to A X C D the prefix is 1, the
        // suffix 2, and only B goes into the hash.
        while (suffix < common - prefix &&
               keys[size_t(count - 1 - suffix)] == m_keys[size_t(oldCount - 1 - suffix)])
            ++suffix;
        QHash<quint64, int> middle;
        for (int i = prefix; i < oldCount - suffix; ++i)
            middle.insert(m_keys[size_t(i)], i);
        for (int i = 0; i < count; ++i) {
            int was = -1;
            if (i < prefix)
                was = i;
            else if (i >= count - suffix)
                was = i - count + oldCount;
            else if (auto it = middle.constFind(keys[size_t(i)]); it != middle.constEnd())
                was = *it;
            oldOf[size_t(i)] = was;
            // A key named twice keeps its widget for the first row only.
            if (was >= 0 && newOf[size_t(was)] < 0)
                newOf[size_t(was)] = i;
        }
    }
    int anchorRow = -1;
    int anchorOffset = 0;
    // The anchor is the row at the top edge and how far it is scrolled past: value 130 on a row
    // with top 100 gives 30. At value 0 there is none, so rows added on top come into view. If the
    // anchor's key is gone, newOf gives -1 and no position is restored.
    if (oldCount > 0 && bar->value() > 0) {
        recomputeTops();
        const int anchor = indexAt(bar->value());
        anchorRow = newOf[size_t(anchor)];
        anchorOffset = bar->value() - m_tops[size_t(anchor)];
    }
    // Collected in a second map because rows change index: moved within m_live, one could
    // overwrite another not yet handled.
    std::map<int, QPointer<QWidget>> live;
    for (auto& [i, w] : m_live) {
        if (!w)
            continue;
        const int now = i < oldCount ? newOf[size_t(i)] : -1;
        if (now >= 0)
            live[now] = w;
        else
            delete w.data();
    }
    m_live = std::move(live);
    m_make = std::move(make);
    m_estimate = std::move(estimate);
    m_width = rowWidth();
    if (m_keptWidth != m_width) {
        m_keptHeights.clear();
        m_keptWidth = m_width;
    }
    std::vector<int> heights(size_t(count), 0);
    std::vector<char> measured(size_t(count), 0);
    for (int i = 0; i < count; ++i) {
        if (const int was = oldOf[size_t(i)]; was >= 0) {
            heights[size_t(i)] = m_heights[size_t(was)];
            measured[size_t(i)] = m_measured[size_t(was)];
            continue;
        }
        if (keyed) {
            if (auto it = m_keptHeights.constFind(keys[size_t(i)]); it != m_keptHeights.constEnd()) {
                heights[size_t(i)] = *it;
                measured[size_t(i)] = 1;
                continue;
            }
        }
        // A guess below 0 would let tops run backwards, and the binary search in indexAt() needs
        // them ascending.
        heights[size_t(i)] = m_estimate ? std::max(0, m_estimate(i, m_width)) : 40;
    }
    m_keys = keyed ? std::move(keys) : std::vector<quint64>();
    m_heights = std::move(heights);
    m_measured = std::move(measured);
    m_topsDirty = true;
    if (anchorRow >= 0) {
        // The bar clamps values to its range, so the range has to fit the new rows first. An
        // anchor now at top 340 with offset 30 sets 370; the signal is blocked, as the sync()
        // below does the work.
        updateScrollRange();
        recomputeTops();
        const QSignalBlocker block(bar);
        bar->setValue(m_tops[size_t(anchorRow)] + anchorOffset);
    }
    sync();
}

void LazyColumn::setContentMargins(const QMargins& margins) {
    m_margins = margins;
    sync();
}

QWidget* LazyColumn::rowAt(int index) const {
    auto it = m_live.find(index);
    return it == m_live.end() ? nullptr : it->second.data();
}

int LazyColumn::rowWidth() const {
    return std::max(1, viewport()->width() - m_margins.left() - m_margins.right());
}

// A row whose height depends on its width is asked at m_width, which has to be current. The
// minimum height wins over a smaller hint, and an invalid hint of -1 counts as 0.
int LazyColumn::measure(QWidget* row) const {
    const int hinted = row->hasHeightForWidth() ? row->heightForWidth(m_width) : row->sizeHint().height();
    return std::max({hinted, row->minimumHeight(), 0});
}

void LazyColumn::recomputeTops() const {
    if (!m_topsDirty)
        return;
    // One entry more than there are rows: the last is the bottom of the last row. Heights 50 and
    // 30 under a top margin of 10 give 10, 60, 90.
    m_tops.resize(m_heights.size() + 1);
    int y = m_margins.top();
    for (size_t i = 0; i < m_heights.size(); ++i) {
        m_tops[i] = y;
        y += m_heights[i];
    }
    m_tops[m_heights.size()] = y;
    m_topsDirty = false;
}

int LazyColumn::contentHeight() const {
    recomputeTops();
    return m_tops.empty() ? 0 : m_tops.back() + m_margins.bottom();
}

QRect LazyColumn::rowRect(int index) const {
    if (index < 0 || index >= count())
        return {};
    recomputeTops();
    return QRect(m_margins.left(), m_tops[size_t(index)], m_width, m_heights[size_t(index)]);
}

// The search leaves out the extra last top, so y beyond the end gives the last row: with tops 10,
// 60, 90, y 200 gives row 1 and y 5 gives row 0. An empty list also gives 0, so callers check the
// count first.
int LazyColumn::indexAt(int y) const {
    recomputeTops();
    if (m_heights.empty())
        return 0;
    // The last row whose top is at or above y.
    auto it = std::upper_bound(m_tops.begin(), m_tops.end() - 1, y);
    return std::max(0, int(it - m_tops.begin()) - 1);
}

void LazyColumn::scrollToRow(int index) {
    if (index < 0 || index >= count())
        return;
    recomputeTops();
    verticalScrollBar()->setValue(m_tops[size_t(index)]);
    sync();
}

void LazyColumn::updateScrollRange() {
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    bar->setRange(0, std::max(0, contentHeight() - viewport()->height()));
}

void LazyColumn::sync() {
    // Setting the bar's range or value can signal scrollContentsBy(), which calls back here; the
    // nested call has to return while the rounds below are changing the rows.
    if (m_syncing)
        return;
    m_syncing = true;
    const int width = rowWidth();
    if (width != m_width) {
        // Another width: every height is a guess again until its row is measured anew.
        m_width = width;
        m_keptHeights.clear();
        m_keptWidth = width;
        for (int i = 0; i < count(); ++i) {
            m_measured[size_t(i)] = 0;
            m_heights[size_t(i)] = m_estimate ? std::max(0, m_estimate(i, width)) : 40;
        }
        m_topsDirty = true;
    }
    QScrollBar* bar = verticalScrollBar();
    int first = 0;
    int last = -1;
    // Making rows changes heights; a few rounds settle it.
    for (int round = 0; round < 4; ++round) {
        updateScrollRange();
        const int y0 = bar->value();
        const int y1 = y0 + viewport()->height();
        const int anchor = count() ? indexAt(y0) : 0;
        first = count() ? indexAt(std::max(0, y0 - kOverscan)) : 0;
        last = count() ? indexAt(y1 + kOverscan) : -1;
        int shiftAbove = 0;
        bool changed = false;
        for (int i = first; i <= last; ++i) {
            QPointer<QWidget>& slot = m_live[i];
            if (!slot && m_make) {
                QWidget* row = m_make(i, viewport());
                if (!row)
                    row = new QWidget(viewport());
                row->setParent(viewport());
                slot = row;
            }
            if (!slot)
                continue;
            if (!m_measured[size_t(i)] || slot->property("ksRemeasure").toBool()) {
                slot->setProperty("ksRemeasure", false);
                const int h = measure(slot);
                m_measured[size_t(i)] = 1;
                if (!m_keys.empty())
                    m_keptHeights.insert(m_keys[size_t(i)], h);
                if (h != m_heights[size_t(i)]) {
                    // Only changes above the top row in view move what is seen: a row there
                    // guessed at 40 and measured at 70 adds 30 to the scroll value.
                    if (i < anchor)
                        shiftAbove += h - m_heights[size_t(i)];
                    m_heights[size_t(i)] = h;
                    changed = true;
                }
            }
        }
        if (!changed)
            break;
        m_topsDirty = true;
        updateScrollRange();
        if (shiftAbove != 0) {
            // What the user looks at stays where it is.
            const QSignalBlocker block(bar);
            bar->setValue(bar->value() + shiftAbove);
        }
    }
    // Deleted only after the rounds, so a row that leaves the band in one and returns in the next
    // keeps its widget. Entries whose widget is already gone, or was never made, go too.
    for (auto it = m_live.begin(); it != m_live.end();) {
        if (!it->second || it->first < first || it->first > last) {
            delete it->second.data();
            it = m_live.erase(it);
        } else {
            ++it;
        }
    }
    place();
    m_syncing = false;
}

void LazyColumn::place() {
    recomputeTops();
    const int y0 = verticalScrollBar()->value();
    for (auto& [i, w] : m_live) {
        if (!w)
            continue;
        // From content to viewport coordinates: top 500 at scroll 450 lands at 50. A hidden row is
        // shown only once it has its place.
        w->setGeometry(m_margins.left(), m_tops[size_t(i)] - y0, m_width, m_heights[size_t(i)]);
        if (w->isHidden())
            w->show();
    }
}

void LazyColumn::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    sync();
}

void LazyColumn::scrollContentsBy(int, int) {
    sync();
}

void LazyColumn::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    sync();
}

bool LazyColumn::eventFilter(QObject* watched, QEvent* event) {
    // A live row that asks for another size (an image arrived) posts a layout request to
    // the viewport: the rows in view are measured again.
    if (watched == viewport() && event->type() == QEvent::LayoutRequest) {
        // The event doesn't tell which row asked, so every live row is marked; those that measure
        // the same height change nothing.
        for (auto& [i, w] : m_live) {
            if (w)
                w->setProperty("ksRemeasure", true);
        }
        sync();
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

} // namespace ks::inline ui

#include "moc_lazy_column.cpp"
