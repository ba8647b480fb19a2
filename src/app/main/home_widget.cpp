#include "main/home_widget.h"

#include "auth/auth_cubit.h"
#include "chat/chat_agents_panel.h"
#include "home/home_cubit.h"
#include "shared/cubit.h"

#include <QPointer>
#include <QTimer>
#include <QHBoxLayout>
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
    m_chatPanel = new ChatAgentsPanel([this] { setChatPanelCollapsed(!m_chatPanel->content()->isHidden()); }, m_body);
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
