/*
 * Paints a rounded tint and a left bar in the theme's primary colour behind whatever is added to
 * the view's column layout.
 */
#include "widgets/quote_view.h"

#include "theme/app_theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace ks::inline widgets {

QuoteView::QuoteView(bool dark, QWidget* parent) : QWidget(parent), m_dark(dark) {
    setObjectName(QStringLiteral("mdQuote"));
    auto* column = new QVBoxLayout(this);
    // The left margin counts the 3-wide bar painted at x 0, so content stands 14 from the bar as
    // from the right edge.
    column->setContentsMargins(17, 10, 14, 10);
    column->setSpacing(6);
}

void QuoteView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor bg = AppTheme::primary(m_dark);
    bg.setAlphaF(m_dark ? 0.07 : 0.05);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 4, 4);
    p.fillPath(path, bg);
    QColor bar = AppTheme::primary(m_dark);
    bar.setAlphaF(0.55);
    p.fillRect(QRect(0, 0, 3, height()), bar);
}

} // namespace ks::inline widgets
