/*
 * Breaks a text into lines once and keeps them with their overall size, so that painting only
 * replays the result; draw() shows nothing until make() has run.
 */
#include "ui/laid_text.h"

#include <QPainter>
#include <QTextOption>
#include <algorithm>
#include <cmath>

namespace ks::inline ui {

void LaidText::make(const QString& text, const QFont& font, int wrapAt) {
    layout = std::make_unique<QTextLayout>(text, font);
    QTextOption option;
    option.setWrapMode(wrapAt > 0 ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    layout->beginLayout();
    double y = 0;
    double widest = 0;
    lines = 0;
    while (true) {
        QTextLine line = layout->createLine();
        if (!line.isValid())
            break;
        // A line that isn't to wrap still needs a width, so it gets one far wider than a view.
        line.setLineWidth(wrapAt > 0 ? wrapAt : 1e6);
        line.setPosition(QPointF(0, y));
        y += line.height();
        widest = std::max(widest, line.naturalTextWidth());
        ++lines;
    }
    layout->endLayout();
    // Rounded up, so a height of 30.2 becomes 31 and the last line isn't cut.
    height = int(std::ceil(y));
    width = int(std::ceil(widest));
}

void LaidText::draw(QPainter& painter, const QPointF& at) const {
    if (layout)
        layout->draw(&painter, at);
}

} // namespace ks::inline ui
