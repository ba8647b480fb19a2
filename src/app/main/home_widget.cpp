#include "main/home_widget.h"

#include "auth/auth_cubit.h"
#include "chat/chat_agents_panel.h"
#include "home/home_cubit.h"
#include "settings/settings_cubit.h"
#include "settings/settings_page.h"
#include "shared/cubit.h"
#include "shared/settings_opener.h"
#include "theme/theme_cubit.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

HomeWidget::HomeWidget(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("homeWidget"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("homeLayoutPlaceholder"));
    layout->addWidget(m_body, 1);
    // The holders are found through the parents, which exist once this view is inserted.
    QTimer::singleShot(0, this, [this] { _initHome(); });
    connect(&SettingsOpener::instance(), &SettingsOpener::bodyRequested, this,
            [this] { setShowSettings(true); });
}

void HomeWidget::setShowSettings(bool show) {
    if (show == bool(m_settingsView))
        return;
    if (!show) {
        m_settingsView->hide();
        m_settingsView->deleteLater();
        m_body->show();
        return;
    }
    SettingsPageDeps deps{lookup<SettingsCubit>(this), lookup<ThemeCubit>(this), lookup<AuthCubit>(this)};
    auto* page = new SettingsPage(deps, QString(), this);
    connect(page, &SettingsPage::backRequested, this, [this] { setShowSettings(false); });
    m_body->hide();
    layout()->addWidget(page);
    page->show();
    m_settingsView = page;
}

void HomeWidget::_initHome() {
    if (HomeCubit* home = lookup<HomeCubit>(this))
        home->initHome();
    // Until the main window layout arrives, the body is the free work area with the docked
    // chat panel at its right edge; collapsing leaves only the panel's rail.
    auto* row = new QHBoxLayout(m_body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* workArea = new QWidget(m_body);
    workArea->setObjectName(QStringLiteral("homeWorkArea"));
    row->addWidget(workArea, 1);
    m_chatPanel =
        new ChatAgentsPanel([this] { setChatPanelCollapsed(!m_chatPanel->content()->isHidden()); }, m_body);
    m_chatPanel->content()->setMinimumWidth(360);
    m_chatPanel->content()->setFixedWidth(460);
    // Picking the other tab of a collapsed panel opens it again.
    connect(m_chatPanel, &ChatAgentsPanel::tabSelected, this, [this] { setChatPanelCollapsed(false); });
    row->addWidget(m_chatPanel);
}

void HomeWidget::setChatPanelCollapsed(bool collapsed) {
    if (m_chatPanel)
        m_chatPanel->content()->setVisible(!collapsed);
}
