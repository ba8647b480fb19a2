/*
 * Draws the timeline's text lines and rounded shapes from results prepared beforehand, so a
 * repaint does not have to shape text or fill curves again. laid measures a line once, and draw
 * places it by that stored size. timelineShape keeps its images in one table shared by its
 * callers, keyed by what decides the picture. The table has no lock, so calls have to come from
 * one thread.
 */
#include "timeline/timeline_paint.h"

#include <QHash>
#include <QPainter>
#include <QTextLine>
#include <algorithm>

namespace ks::inline timeline {

namespace {

struct Shape {
    QSize size;
    qreal radius = 0;
    QRgb fill = 0;
    QRgb border = 0; // 0: none
    qreal ratio = 1;
    bool operator==(const Shape&) const = default;
};

// Covers the same fields as operator==. Whatever alters the picture has to be a field of Shape, or
// two different pictures would share one entry.
size_t qHash(const Shape& shape, size_t seed = 0) {
    return qHashMulti(seed, shape.size.width(), shape.size.height(), shape.radius, shape.fill, shape.border,
                      shape.ratio);
}

} // namespace

TimelineLine TimelineLine::laid(const QString& text, const QFont& font) {
    TimelineLine line;
    line.layout = std::make_unique<QTextLayout>(text, font);
    line.layout->setCacheEnabled(true);
    line.layout->beginLayout();
    QTextLine first = line.layout->createLine();
    if (first.isValid()) {
        // Wide enough that ordinary text does not wrap: this is the only line created, so text
        // wrapped past it would not be drawn.
        first.setLineWidth(1e6);
        first.setPosition(QPointF(0, 0));
        line.width = first.horizontalAdvance();
        line.height = first.height();
    }
    line.layout->endLayout();
    return line;
}

void TimelineLine::draw(QPainter& painter, const QRectF& box, Qt::Alignment align) const {
    if (!layout)
        return;
    qreal x = box.x();
    if (align & Qt::AlignRight)
        x += box.width() - width;
    else if (align & Qt::AlignHCenter)
        x += (box.width() - width) / 2;
    qreal y = box.y();
    if (align & Qt::AlignVCenter)
        y += (box.height() - height) / 2;
    // Text 140 wide, aligned right in a box 100 wide, starts 40 left of the box and is cut there;
    // text that fits needs no clip.
    const bool cut = !box.contains(QRectF(x, y, width, height));
    if (cut) {
        painter.save();
        // Intersecting keeps a clip the caller has already set; replacing it could let text out of
        // the caller's area.
        painter.setClipRect(box, Qt::IntersectClip);
    }
    layout->draw(&painter, QPointF(x, y));
    if (cut)
        painter.restore();
}

QImage timelineShape(const QSize& size, qreal radius, const QColor& fill, const QColor& border, qreal ratio) {
    // Images rather than pixmaps: the table outlives the application, and an image needs none.
    static QHash<Shape, QImage> drawn;
    const Shape shape{size, radius, fill.rgba(), border.isValid() ? border.rgba() : 0, ratio};
    if (auto it = drawn.constFind(shape); it != drawn.constEnd())
        return *it;
    // Tags and cards of any width make shapes of their own: the table stays small.
    if (drawn.size() > 256)
        drawn.clear();
    // At ratio 1.5 a 24 by 24 shape gets 36 by 36 pixels, while the drawing below still counts in
    // 24 by 24 units.
    QImage picture(size * ratio, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(fill);
    if (shape.border != 0) {
        p.setPen(QPen(border, 1));
        // The pen is centred on its path, so the half-unit inset keeps the whole border inside: at
        // width 40 the path runs from 0.5 to 39.5 and the stroke covers 0 to 40.
        p.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), radius, radius);
    } else if (radius * 2 >= std::min(size.width(), size.height())) {
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(QPointF(0, 0), QSizeF(size)));
    } else {
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), radius, radius);
    }
    // Painting ends before the picture is shared, because copying a QImage that is still being
    // painted on copies all its pixels.
    p.end();
    // The table and the caller share the pixels by reference count, so clearing the table later
    // leaves images already handed out intact.
    drawn.insert(shape, picture);
    return picture;
}

} // namespace ks::inline timeline
