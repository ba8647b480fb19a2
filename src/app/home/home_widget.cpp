#include "home/home_widget.h"

#include "auth/auth_cubit.h"
#include "chat/chat_widget.h"
#include "home/home_cubit.h"
#include "shared/cubit.h"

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
}

void HomeWidget::_initHome() {
    if (HomeCubit* home = lookup<HomeCubit>(this))
        home->initHome();
    // Until the chat side panel comes with the home layout, the chat fills the body.
    QString uid;
    if (AuthCubit* auth = lookup<AuthCubit>(this)) {
        if (const auto user = auth->currentUser())
            uid = user->uid;
    }
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(24, 12, 24, 12);
    column->addWidget(new ChatWidget(uid.isEmpty() ? QStringLiteral("user") : uid, false, m_body));
}
