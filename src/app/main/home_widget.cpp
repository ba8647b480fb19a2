#include "main/home_widget.h"

#include "chat/chat_agents_panel.h"
#include "home_state/home_cubit.h"
#include "main/desktop_home_layout.h"
#include "main/main_window.h"
#include "main/title_bar.h"
#include "onboarding/setup_button.h"
#include "shared/app_services.h"
#include "shared/cubit.h"
#include "theme/theme_cubit.h"
#include "updates/coder_tools_install_flow.h"
#include "updates/updates_area.h"

#include <QTimer>
#include <QVBoxLayout>

namespace ks::inline main {

HomeWidget::HomeWidget(HoldersSource holders, QWidget* parent)
    : QWidget(parent), m_holdersSource(std::move(holders)) {
    setObjectName(QStringLiteral("homeWidget"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Built on the next turn of the event loop: the gates are put together around this view
    // first, and the user's holders are made only once the layout needs them.
    QTimer::singleShot(0, this, [this] { _initHome(); });
}

HomeWidget::~HomeWidget() {
    delete m_setupEntry;
    // Another home may hold the bar meanwhile: only this view's content goes.
    if (m_titleBar && m_layout) {
        m_titleBar->releaseLeading(m_layout->titleContent());
        if (!m_titleBar->leading())
            m_titleBar->setProjectMode(false, false);
    }
}

ChatAgentsPanel* HomeWidget::chatPanel() const {
    return m_layout ? m_layout->chatPanel() : nullptr;
}

QWidget* HomeWidget::settingsView() const {
    return m_layout ? m_layout->settingsView() : nullptr;
}

void HomeWidget::setShowSettings(bool show) {
    if (m_layout)
        m_layout->setShowSettings(show);
}

void HomeWidget::_initHome() {
    if (m_layout)
        return;
    const std::optional<DesktopHomeLayout::Holders> given =
        m_holdersSource ? m_holdersSource() : std::nullopt;
    if (!given)
        return;
    const DesktopHomeLayout::Holders& holders = *given;
    if (holders.home)
        holders.home->initHome();
    m_theme = holders.theme;
    m_layout = new DesktopHomeLayout(holders, this);
    layout()->addWidget(m_layout);
    m_layout->show();
    connect(m_layout, &DesktopHomeLayout::titleContentChanged, this, &HomeWidget::placeTitleContent);
    placeTitleContent(m_layout->titleContent());
    if (holders.theme)
        connect(holders.theme, &CubitBase::stateChanged, this, &HomeWidget::followProjectMode);
    followProjectMode();
}

void HomeWidget::placeTitleContent(QWidget* content) {
    if (!content)
        return;
    auto* window = qobject_cast<MainWindow*>(this->window());
    if (!window) {
        // Not in the main window (yet, or a harness): the content heads the view itself.
        if (content->parentWidget() != this) {
            content->setParent(this);
            static_cast<QVBoxLayout*>(layout())->insertWidget(0, content);
            content->setFixedHeight(40);
            content->show();
        }
        return;
    }
    layout()->removeWidget(content);
    content->setMinimumHeight(0);
    content->setMaximumHeight(QWIDGETSIZE_MAX);
    m_titleBar = window->titleBar();
    m_titleBar->setLeading(content);
    if (!m_setupEntry) {
        auto* updates = AppServices::current().find<UpdatesArea>();
        m_setupEntry = new SetupButton(
            CoderToolsSetup{updates ? &updates->coderTools() : nullptr, CoderToolsInstallFlow::run});
        m_titleBar->setSetupEntry(m_setupEntry);
    }
    if (m_layout)
        connect(m_titleBar, &TitleBar::settingsRequested, m_layout, &DesktopHomeLayout::openSettingsInBody,
                Qt::UniqueConnection);
    followProjectMode();
}

void HomeWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The gates may insert this view into the window only after it was made.
    if (m_layout)
        placeTitleContent(m_layout->titleContent());
}

void HomeWidget::followProjectMode() {
    if (auto* window = qobject_cast<MainWindow*>(this->window()); window && m_theme)
        window->titleBar()->setProjectMode(m_theme->state().isProjectMode, m_theme->isDark());
}

} // namespace ks::inline main

#include "moc_home_widget.cpp"
