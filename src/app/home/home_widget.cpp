#include "home/home_widget.h"

#include "home/home_cubit.h"
#include "shared/cubit.h"

#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

HomeWidget::HomeWidget(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("homeWidget"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("homeLayoutPlaceholder"));
    layout->addWidget(body, 1);
    // The holders are found through the parents, which exist once this view is inserted.
    QTimer::singleShot(0, this, [this] { _initHome(); });
}

void HomeWidget::_initHome() {
    if (HomeCubit* home = lookup<HomeCubit>(this))
        home->initHome();
}
