#pragma once

#include <QAbstractScrollArea>
#include <QHash>
#include <QMargins>
#include <QPointer>
#include <functional>
#include <map>
#include <vector>

namespace ks::inline ui {

// The masonry grid of the workspace boards: item i goes to column i mod n and each column
// stacks its items top to bottom. Boards hold hundreds or thousands of cards, so only the
// cards that intersect the viewport exist as widgets; the others are a cached height and a
// position. Heights are asked once per item (and width), then kept while the items' keys stay.
class MasonryGrid : public QAbstractScrollArea {
    Q_OBJECT
public:
    struct Metrics {
        int columnUnit = 240;  // one column per this many pixels of width
        int maxColumns = 6;    // 0: no upper bound
        int columnPadding = 4; // on each side of a column
        int gapBelow = 8;      // under each card
        QMargins padding;      // around the whole grid, inside the scrolling area
    };
    // Builds the card of one item; the grid parents it and deletes it when it scrolls away.
    using CardFactory = std::function<QWidget*(int index)>;
    // Height of one item's card at a column width; none: the grid measures the card itself.
    using HeightFunction = std::function<int(int index, int width)>;

    explicit MasonryGrid(QWidget* parent = nullptr);
    ~MasonryGrid() override;

    void setMetrics(const Metrics& metrics);
    const Metrics& metrics() const { return m_metrics; }

    // Replaces the items. `keys` name the items so that a measured height survives a rebuild
    // (same key, same width: same height); without keys nothing measured is kept.
    void setItems(int count, CardFactory factory, HeightFunction height = {}, QStringList keys = {});
    // Replaces keyed items in place: a live card whose key is still there stays (the same
    // widget, moved to its new place and handed to `reuse` with its new index); only cards
    // of new keys are built, and those of keys gone are removed.
    using CardReuse = std::function<void(QWidget* card, int index)>;
    void updateItems(int count, CardFactory factory, QStringList keys, CardReuse reuse);
    int count() const { return m_count; }
    // Cards are not measured before they are built: items never built take `estimate` (or
    // the mean of those measured so far), and a built card's own height replaces it. A grid
    // that fits its content then builds only the cards the scrolling area around it shows, and
    // in idle time (short slices) those a page away, so that a page scroll finds them built.
    void setLazyHeights(int estimate);
    // Cards still to be built ahead of the view in idle time.
    bool isBuildingAhead() const { return m_aheadQueued; }

    // Column count for an available width (the width the cards are laid out in, less the padding).
    static int columnCountFor(int width, const Metrics& metrics);
    int columnCount() const { return m_columns; }
    int columnOf(int index) const { return m_columns > 0 ? index % m_columns : 0; }
    // Where the item lies in the grid's content (before scrolling).
    QRect itemRect(int index) const;
    // The live card of an item, or null while it is out of view.
    QWidget* cardAt(int index) const;
    int liveCardCount() const { return int(m_live.size()); }
    int contentHeight() const { return m_contentHeight; }
    void ensureItemVisible(int index);
    // Grows to its whole content instead of scrolling, for a grid that is one section of a
    // longer scrolling page (every card then exists: meant for tens of cards, not thousands).
    void setFitsContent(bool fits);
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void relayout();
    void placeItems();
    void syncCards();
    // Builds and places the cards in view; true when a card's own height differed from the
    // height it was placed with.
    bool placeCards();
    // The band of the content (column coordinates) that is on screen, and (ahead) the band a
    // page beyond it on each side, whose cards are built in idle time and kept.
    std::pair<int, int> visibleBand(bool ahead = false);
    // The items whose cards lie in a band (column coordinates).
    std::vector<int> itemsIn(int y0, int y1) const;
    // Builds (or keeps) an item's card and places it; true when its own height differed from
    // the height it was placed with.
    bool buildCard(int index);
    void queueBuildAhead();
    void buildAhead();
    int heightOf(int index, int width);
    static int measure(QWidget* card, int width);
    int columnWidth() const;
    // The width the cards are laid out in: the viewport's, less the room of a scroll bar that
    // comes and goes (the grid's own, or that of the page the grid is part of) while it is not
    // there. A bar that came because the cards were laid out wide would otherwise narrow them
    // into fewer, shorter columns that need no bar, and so on without end.
    int layoutWidth() const;
    // The nearest scrolling area the grid lies in, if any.
    QAbstractScrollArea* enclosingArea() const;

    Metrics m_metrics;
    int m_count = 0;
    CardFactory m_factory;
    HeightFunction m_heightFn;
    QStringList m_keys;
    int m_columns = 1;
    int m_layoutWidth = -1;
    int m_contentHeight = 0;
    std::vector<int> m_top;     // per item: top inside the content
    std::vector<int> m_heights; // per item: card height
    // Per column, the item indices in order (so a visible range is a binary search away).
    std::vector<std::vector<int>> m_byColumn;
    // Heights measured at m_cacheWidth: by key when the items have keys, else by index.
    QHash<QString, int> m_heightCache;
    QHash<int, int> m_indexCache;
    int m_cacheWidth = -1;
    std::map<int, QPointer<QWidget>> m_live;
    bool m_fitsContent = false;
    int m_lazyEstimate = 0;
    int m_lazyMean = 0;
    bool m_syncing = false;
    bool m_aheadQueued = false;
    // The scrolling area a grid that fits its content lies in: its view decides what is built.
    QPointer<QAbstractScrollArea> m_outer;
};

} // namespace ks::inline ui
