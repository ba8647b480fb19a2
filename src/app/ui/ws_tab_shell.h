#pragma once

#include "shared/icon_glyphs.h"
#include "ui/filter_chip_row.h"
#include "ui/masonry_grid.h"

#include <QMargins>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QStackedLayout;
class QStackedWidget;
class QPushButton;

namespace ks::inline shared {
class ObservableBase;
} // namespace ks::inline shared

namespace ks::inline ui {

enum class WsGridMode { Masonry };

// The frame of one workspace tab that lists items of one kind: filter chips, then a spinner,
// an error with "Retry", a custom body, the masonry grid of item cards or an empty state. The
// tab's add trigger swaps the whole tab for the caller's create panel; a detail view, when the
// caller sets one, takes the whole tab too.
class WsTabShell : public QWidget {
    Q_OBJECT
public:
    struct Config {
        int itemCount = 0;
        MasonryGrid::CardFactory itemBuilder;
        // Optional: the card height for a width (else the grid measures each card once).
        MasonryGrid::HeightFunction itemHeight;
        // Optional: names of the items, so that measured heights survive a rebuild.
        QStringList itemKeys;
        bool isLoading = false;
        std::optional<QString> error;
        std::function<void()> onRetry;
        char16_t emptyIcon = IconGlyph::folder;
        QString emptyTitle;
        QString emptySubtitle;
        QList<WsFilterChipConfig> filterChips;
        // Builds the create panel; the argument closes it.
        std::function<QWidget*(std::function<void()> close)> createPanelBuilder;
        // Owned by the shell from here on; shown instead of the whole tab while set.
        QWidget* detailView = nullptr;
        WsGridMode gridMode = WsGridMode::Masonry;
        QMargins padding;
        // Owned by the shell from here on; replaces the grid and the empty state while set.
        QWidget* customBody = nullptr;
    };

    enum class Body { Spinner, Error, Custom, Grid, Empty };

    explicit WsTabShell(QWidget* parent = nullptr);

    void setConfig(Config config);
    // Each notification opens the create panel; a new trigger replaces the old one.
    void setAddTrigger(ObservableBase* trigger);
    // Opens the create panel as the add trigger does (a board's own "create" button).
    void openCreatePanel() { onAddTriggered(); }

    // The grid's layout rule for a tab: 240 per column, one to six columns.
    static MasonryGrid::Metrics gridMetrics(const QMargins& padding);

    bool isCreating() const { return m_creating; }
    Body body() const { return m_body; }
    MasonryGrid* grid() const { return m_grid; }
    FilterChipRow* chipRow() const { return m_chips; }
    QWidget* createPanel() const { return m_createPanel; }
    QWidget* shownPage() const;
    QPushButton* retryButton() const { return m_retry; }

private:
    void onAddTriggered();
    void closeCreate();
    void render();
    void adopt(QPointer<QWidget>& slot, QWidget* next, QWidget* parent);

    Config m_config;
    bool m_creating = false;
    Body m_body = Body::Empty;
    QPointer<ObservableBase> m_trigger;
    QMetaObject::Connection m_triggerConnection;

    QStackedLayout* m_pages;
    QWidget* m_main;
    FilterChipRow* m_chips;
    QStackedWidget* m_bodies;
    QWidget* m_spinnerPage;
    QWidget* m_errorPage;
    QLabel* m_errorText;
    QPushButton* m_retry;
    QWidget* m_customHolder;
    MasonryGrid* m_grid;
    QWidget* m_emptyPage;
    QLabel* m_emptyIcon;
    QLabel* m_emptyTitle;
    QLabel* m_emptySubtitle;
    QPointer<QWidget> m_createPanel;
    QPointer<QWidget> m_detail;
    QPointer<QWidget> m_custom;
};

} // namespace ks::inline ui
