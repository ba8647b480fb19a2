#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QTextLayout>
#include <memory>

class QFont;
class QPainter;

namespace ks::inline timeline {

// A line of text shaped once and drawn from that shape every time its row is painted again
// (all rows in view are when an entry arrives above them), where QPainter::drawText(box, align,
// text) would put it and cut to the box as drawText cuts.
struct TimelineLine {
    std::unique_ptr<QTextLayout> layout;
    qreal width = 0;
    qreal height = 0;

    static TimelineLine laid(const QString& text, const QFont& font);
    void draw(QPainter& painter, const QRectF& box, Qt::Alignment align) const;
};

// A filled round shape (the type's disc, a chip, a link card) drawn once per size, radius,
// colours and pixel ratio and copied after: antialiased fills were the largest part of painting
// a row. A radius of half the shorter side or more makes a disc over the whole box; an invalid
// border draws none.
QImage timelineShape(const QSize& size, qreal radius, const QColor& fill, const QColor& border, qreal ratio);

} // namespace ks::inline timeline
