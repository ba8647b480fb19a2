#pragma once

#include <QAbstractScrollArea>
#include <QHash>
#include <QMargins>
#include <QPointer>
#include <functional>
#include <map>
#include <vector>

namespace ks::inline ui {

// A vertical list of rows of different heights of which only those near the viewport exist
// as widgets. A row that was never made counts with an estimated height; once made it is
// measured and keeps its measured height (by its key, across new row sets). So a list of
// thousands of rows opens and scrolls at the cost of the rows in view, and what is in view
// stays in place when rows above it turn out taller or shorter than estimated.
class LazyColumn : public QAbstractScrollArea {
    Q_OBJECT
public:
    // Makes the widget of a row; the column parents it and deletes it when it scrolls away.
    using RowFactory = std::function<QWidget*(int index, QWidget* parent)>;
    // A cheap guess of a row's height at a width, used until the row is made.
    using HeightEstimate = std::function<int(int index, int width)>;

    explicit LazyColumn(QWidget* parent = nullptr);
    ~LazyColumn() override;

    // Replaces the rows, keeping the scroll position. `keys` (one per row, each once) name the
    // rows: a row whose key was there before keeps its widget and height, only new keys make
    // rows, and the row at the top of the view stays in place however many rows came or went
    // above it. Without keys every row is made anew.
    void setRows(int count, RowFactory make, HeightEstimate estimate, std::vector<quint64> keys = {});
    void setContentMargins(const QMargins& margins);

    int count() const { return int(m_heights.size()); }
    // The widget of a row while it exists (near the viewport), else null.
    QWidget* rowAt(int index) const;
    int liveRowCount() const { return int(m_live.size()); }
    // Where the row lies in the content, before scrolling.
    QRect rowRect(int index) const;
    int contentHeight() const;
    void scrollToRow(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int rowWidth() const;
    int measure(QWidget* row) const;
    void recomputeTops() const;
    int indexAt(int y) const;
    void sync();
    void place();
    void updateScrollRange();

    RowFactory m_make;
    HeightEstimate m_estimate;
    std::vector<quint64> m_keys;
    QMargins m_margins;
    std::vector<int> m_heights;
    std::vector<char> m_measured;
    mutable std::vector<int> m_tops;
    mutable bool m_topsDirty = true;
    QHash<quint64, int> m_keptHeights;
    int m_keptWidth = -1;
    int m_width = -1;
    std::map<int, QPointer<QWidget>> m_live;
    bool m_syncing = false;
};

} // namespace ks::inline ui
