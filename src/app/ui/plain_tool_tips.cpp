#include "ui/plain_tool_tips.h"

#include "ui/text_label.h"

#include <QApplication>
#include <QHelpEvent>
#include <QToolTip>
#include <QWidget>

namespace ks::inline ui {

void PlainToolTips::install() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || app->findChild<PlainToolTips*>(QString(), Qt::FindDirectChildrenOnly))
        return;
    app->installEventFilter(new PlainToolTips(app));
}

bool PlainToolTips::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ToolTip || !watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    const QString text = widget->toolTip();
    // Without a tooltip of its own a widget may show one of its parts (a tab, an item, an action):
    // that stays its own business.
    if (text.isEmpty())
        return false;
    const auto* help = static_cast<QHelpEvent*>(event);
    QToolTip::showText(help->globalPos(), plainToolTip(text), widget, QRect(), widget->toolTipDuration());
    return true;
}

} // namespace ks::inline ui

#include "moc_plain_tool_tips.cpp"
