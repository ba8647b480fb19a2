#include "main/home_widget.h"

#include "auth/auth_cubit.h"
#include "chat/chat_agents_panel.h"
#include "chat/chat_cubit.h"
#include "chat/chat_surface_panel.h"
#include "chat/chat_widget.h"
#include "chat/floating_chat_input.h"
#include "home/home_cubit.h"
#include "settings/settings_cubit.h"
#include "settings/settings_page.h"
#include "shared/cubit.h"
#include "shared/settings_opener.h"
#include "theme/applied_theme.h"
#include "theme/theme_cubit.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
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
    m_workArea = new QWidget(m_body);
    m_workArea->setObjectName(QStringLiteral("homeWorkArea"));
    auto* workColumn = new QVBoxLayout(m_workArea);
    workColumn->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_workArea, 1);

    m_settings = lookup<SettingsCubit>(this);
    if (m_settings)
        connect(m_settings, &CubitBase::stateChanged, this, [this] { applyChatLayout(); });
    applyChatLayout();
}

void HomeWidget::applyChatLayout() {
    const bool floating = m_settings && m_settings->state().floatingInputMode;
    if (floating ? bool(m_floatingInput) : bool(m_chatPanel))
        return;
    // The text being written moves to the other composer.
    ChatCubit* chat = lookup<ChatCubit>(this);
    QString draft;
    QObject* oldComposer = nullptr;
    if (m_floatingInput) {
        draft = m_floatingInput->field()->toPlainText();
        oldComposer = m_floatingInput;
    } else if (m_chatPanel && m_chatPanel->chatSurface() && m_chatPanel->chatSurface()->chatWindow()) {
        ChatWidget* window = m_chatPanel->chatSurface()->chatWindow();
        if (window->composerField())
            draft = window->composerField()->toPlainText();
        oldComposer = window;
    }
    // The old composer lives until the next turn of the event loop; the draft is for the new.
    if (chat && oldComposer)
        QObject::disconnect(chat, &ChatCubit::composerPrefillChanged, oldComposer, nullptr);
    // One layout's views go before the other's are made: two composers would both take a
    // prefill meant for one. Later, since the switch that asked for this may be among them.
    for (QWidget* old : std::initializer_list<QWidget*>{m_chatPanel, m_floatingInput, m_floatingChat}) {
        if (old) {
            old->hide();
            old->deleteLater();
        }
    }
    m_chatPanel = nullptr;
    m_floatingInput = nullptr;
    m_floatingChat = nullptr;
    if (!floating) {
        m_chatPanel = new ChatAgentsPanel(
            [this] { setChatPanelCollapsed(!m_chatPanel->content()->isHidden()); }, m_body);
        m_chatPanel->content()->setMinimumWidth(360);
        m_chatPanel->content()->setFixedWidth(460);
        // Picking the other tab of a collapsed panel opens it again.
        connect(m_chatPanel, &ChatAgentsPanel::tabSelected, this, [this] { setChatPanelCollapsed(false); });
        m_body->layout()->addWidget(m_chatPanel);
    } else {
        // The floating layout: the conversation takes the work area at full width and the
        // composer floats over the whole body.
        m_floatingChat = new ChatSurfacePanel(AppliedTheme::instance().isDark(), true, m_workArea);
        m_workArea->layout()->addWidget(m_floatingChat);
        QString uid;
        if (AuthCubit* auth = lookup<AuthCubit>(this))
            if (const auto user = auth->currentUser())
                uid = user->uid;
        m_floatingInput = new FloatingChatInput(chat, uid, m_body);
        m_floatingInput->show();
    }
    if (chat && !draft.trimmed().isEmpty())
        chat->setComposerPrefill(draft);
}

void HomeWidget::setChatPanelCollapsed(bool collapsed) {
    if (m_chatPanel)
        m_chatPanel->content()->setVisible(!collapsed);
}
