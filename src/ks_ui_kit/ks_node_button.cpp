/*
 * Draws a push button through the widget's style, putting in a label shortened to the present
 * width just before painting.
 */
#include "ks_ui_kit/ks_node_button.h"

#include <QStyleOptionButton>
#include <QStylePainter>
#include <algorithm>

namespace ks::inline ui_kit {

KsNodeButton::KsNodeButton(const QString& label, int paddingX, QWidget* parent)
    : QPushButton(label, parent), m_paddingX(paddingX) {}

QString KsNodeButton::shownText() const {
    // The padding counts on both sides: a width of 100 with a padding of 12 leaves 76 pixels for
    // the label.
    return fontMetrics().elidedText(text(), Qt::ElideRight, std::max(0, width() - 2 * m_paddingX));
}

void KsNodeButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // Only the style option changes, so `text()` keeps the whole label.
    option.text = shownText();
    painter.drawControl(QStyle::CE_PushButton, option);
}

} // namespace ks::inline ui_kit

#include "moc_ks_node_button.cpp"
