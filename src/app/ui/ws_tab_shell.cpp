/*
 * Chooses which one of several views a workspace tab shows. An outer stack holds the main page, a
 * detail view and a create panel; inside the main page, under the filter chips, an inner stack
 * holds the spinner, error, custom, grid and empty bodies. setConfig(), the add trigger and
 * closeCreate() only change state and then call render(), which picks the page from that state.
 * Widgets handed in through the config or the panel builder become children of the shell, which
 * deletes them when they are replaced or closed.
 */
#include "ui/ws_tab_shell.h"

#include "shared/icon_glyphs.h"
#include "shared/observable.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "ui/centred_column.h"
#include "ui/glyph_label.h"
#include "ui/icon_button.h"
#include "ui/progress_ring.h"
#include "ui/text_label.h"

#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace ks::inline ui {

namespace {} // namespace

WsTabShell::WsTabShell(QWidget* parent) : QWidget(parent) {
    const KsToolkitTheme& theme = AppliedTheme::instance().theme();
    const bool dark = theme.isDark();
    setObjectName(QStringLiteral("wsTabShell"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#wsTabShell { background: %1; }")
                      .arg(AppTheme::css(QColor::fromRgb(AppTheme::palette(dark).bg))));

    m_pages = new QStackedLayout(this);
    m_main = new QWidget(this);
    auto* column = new QVBoxLayout(m_main);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_chips = new FilterChipRow(m_main);
    column->addWidget(m_chips);
    m_bodies = new QStackedWidget(m_main);
    column->addWidget(m_bodies, 1);
    m_pages->addWidget(m_main);

    auto* ring = new ProgressRing(24, 2);
    m_spinnerPage = centredColumn(m_bodies, {ring}, {});

    auto* errorIcon = glyphLabel(glyph::error, theme.scheme.error, 36, nullptr);
    m_errorText = new TextLabel;
    // The error comes from the backend: shown as the text it is, never as markup.
    m_errorText->setTextFormat(Qt::PlainText);
    m_errorText->setWordWrap(true);
    m_errorText->setAlignment(Qt::AlignCenter);
    m_errorText->setFont(theme.font(KsTextRole::BodySmall));
    m_errorText->setMaximumWidth(420);
    m_retry = new QPushButton(QStringLiteral("Retry"));
    m_retry->setFlat(true);
    m_retry->setCursor(Qt::PointingHandCursor);
    m_retry->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: 6px 12px; }")
            .arg(AppTheme::css(theme.ink.primary)));
    // The callback is looked up at the click, so a later setConfig() takes effect without
    // connecting again.
    connect(m_retry, &QPushButton::clicked, this, [this] {
        if (m_config.onRetry)
            m_config.onRetry();
    });
    m_errorPage = centredColumn(m_bodies, {errorIcon, m_errorText, m_retry}, {10, 12});

    // A permanent page for the caller's custom body, so that swapping the body leaves the inner
    // stack's pages unchanged.
    m_customHolder = new QWidget(m_bodies);
    auto* customLayout = new QVBoxLayout(m_customHolder);
    customLayout->setContentsMargins(0, 0, 0, 0);

    m_grid = new MasonryGrid(m_bodies);

    m_emptyIcon = glyphLabel(IconGlyph::folder, AppTheme::iconMuted(dark), 48, nullptr);
    m_emptyTitle = new TextLabel;
    m_emptyTitle->setFont(theme.font(KsTextRole::BodyMedium));
    m_emptyTitle->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::onBg(dark))));
    m_emptySubtitle = new TextLabel;
    m_emptySubtitle->setWordWrap(true);
    m_emptySubtitle->setAlignment(Qt::AlignCenter);
    m_emptySubtitle->setFont(theme.font(KsTextRole::BodySmall));
    m_emptySubtitle->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::muted(dark))));
    m_emptyPage = centredColumn(m_bodies, {m_emptyIcon, m_emptyTitle, m_emptySubtitle}, {12, 6});

    // The cast gives the braced list a single element type, without which the loop would not
    // compile.
    for (QWidget* page :
         {m_spinnerPage, m_errorPage, m_customHolder, static_cast<QWidget*>(m_grid), m_emptyPage})
        m_bodies->addWidget(page);
    // Gives the shell a valid page before the first setConfig(), from the default config.
    render();
}

MasonryGrid::Metrics WsTabShell::gridMetrics(const QMargins& padding) {
    MasonryGrid::Metrics m;
    m.columnUnit = 240;
    m.maxColumns = 6;
    m.columnPadding = 4;
    m.gapBelow = 8;
    m.padding = padding;
    return m;
}

// Replaces the widget in a slot and takes over the new one. The same widget again is left alone,
// and null just empties the slot. The old one is hidden at once but deleted later, since the
// change may come from one of its own signals.
void WsTabShell::adopt(QPointer<QWidget>& slot, QWidget* next, QWidget* parent) {
    if (slot == next)
        return;
    if (slot) {
        slot->hide();
        slot->deleteLater();
    }
    slot = next;
    if (next)
        next->setParent(parent);
}

void WsTabShell::setConfig(Config config) {
    // Both pointers are read before the move, after which config should not be relied on.
    QWidget* detail = config.detailView;
    QWidget* custom = config.customBody;
    m_config = std::move(config);
    if (m_detail != detail) {
        // Taken out of the stack while the slot still points to it; removeWidget() does not
        // delete, so adopt() remains in charge of that.
        if (m_detail)
            m_pages->removeWidget(m_detail);
        adopt(m_detail, detail, this);
        if (m_detail)
            m_pages->addWidget(m_detail);
    }
    if (m_custom != custom) {
        adopt(m_custom, custom, m_customHolder);
        if (m_custom)
            m_customHolder->layout()->addWidget(m_custom);
    }
    // The chips and the grid are updated even while a detail view or create panel covers them, so
    // they are current when the main page returns.
    m_chips->setChips(m_config.filterChips);
    m_grid->setMetrics(gridMetrics(m_config.padding));
    m_grid->setItems(m_config.itemCount, m_config.itemBuilder, m_config.itemHeight, m_config.itemKeys);
    render();
}

// At most one trigger is connected at a time: the old connection goes first, and null leaves the
// shell without any.
void WsTabShell::setAddTrigger(ObservableBase* trigger) {
    if (trigger == m_trigger)
        return;
    disconnect(m_triggerConnection);
    m_trigger = trigger;
    if (trigger)
        m_triggerConnection = connect(trigger, &ObservableBase::changed, this, &WsTabShell::onAddTriggered);
}

// Triggering again while a panel is open keeps that panel and what was typed in it, because
// render() builds one only when there is none.
void WsTabShell::onAddTriggered() {
    m_creating = true;
    render();
}

void WsTabShell::closeCreate() {
    m_creating = false;
    render();
}

QWidget* WsTabShell::shownPage() const {
    return m_pages->currentWidget();
}

// The first match wins: create panel, then detail view, then main page. Within the main page the
// order is loading, error, custom body, items, empty, so a reload with five items still in the
// config shows the spinner, not the grid.
void WsTabShell::render() {
    if (m_creating) {
        if (!m_createPanel && m_config.createPanelBuilder) {
            QPointer<WsTabShell> self(this);
            // The panel may call this after the shell is gone (a submission outliving it).
            QWidget* panel = m_config.createPanelBuilder([self] {
                if (self)
                    self->closeCreate();
            });
            if (panel) {
                m_createPanel = panel;
                m_pages->addWidget(panel);
            }
        }
        // With no builder, or one that returned null, control falls through to the ordinary pages.
        // m_creating stays set, so the next render() tries again.
        if (m_createPanel) {
            m_pages->setCurrentWidget(m_createPanel);
            return;
        }
    } else if (m_createPanel) {
        m_pages->removeWidget(m_createPanel);
        m_createPanel->hide();
        // Later: the close may come from inside the panel's own handler.
        m_createPanel->deleteLater();
        // Cleared by hand because the panel lives on until the event loop deletes it; opening
        // again before then must build a new one.
        m_createPanel = nullptr;
    }
    if (m_detail) {
        m_pages->setCurrentWidget(m_detail);
        return;
    }
    m_pages->setCurrentWidget(m_main);
    m_chips->setVisible(!m_config.filterChips.isEmpty());

    if (m_config.isLoading)
        m_body = Body::Spinner;
    else if (m_config.error)
        m_body = Body::Error;
    else if (m_custom)
        m_body = Body::Custom;
    else if (m_config.itemCount > 0)
        m_body = Body::Grid;
    else
        m_body = Body::Empty;

    switch (m_body) {
    case Body::Spinner:
        m_bodies->setCurrentWidget(m_spinnerPage);
        break;
    case Body::Error:
        // The error can be dereferenced because this body is chosen only when one is set.
        m_errorText->setText(*m_config.error);
        m_bodies->setCurrentWidget(m_errorPage);
        break;
    case Body::Custom:
        m_bodies->setCurrentWidget(m_customHolder);
        break;
    case Body::Grid:
        m_bodies->setCurrentWidget(m_grid);
        break;
    case Body::Empty:
        m_emptyIcon->setText(QString(QChar(m_config.emptyIcon)));
        m_emptyTitle->setText(m_config.emptyTitle);
        m_emptySubtitle->setText(m_config.emptySubtitle);
        m_bodies->setCurrentWidget(m_emptyPage);
        break;
    }
}

} // namespace ks::inline ui

#include "moc_ws_tab_shell.cpp"
