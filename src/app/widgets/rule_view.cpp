#include "widgets/rule_view.h"

#include "theme/app_theme.h"

#include <QPainter>

namespace ks::inline widgets {

RuleView::RuleView(bool dark, QWidget* parent) : QWidget(parent), m_dark(dark) {
    setObjectName(QStringLiteral("mdRule"));
    setFixedHeight(9);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void RuleView::paintEvent(QPaintEvent*) {
    // The text view does not draw a rule block itself.
    QPainter p(this);
    p.fillRect(QRect(0, height() / 2, width(), 1),
               m_dark ? AppTheme::darkDivider() : AppTheme::lightDivider());
}

} // namespace ks::inline widgets

#include "moc_rule_view.cpp"
