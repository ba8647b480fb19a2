#pragma once

#include <QImage>
#include <QSet>
#include <QString>
#include <QWidget>
#include <QtTest>

namespace ks::inline testing {

// A picture for a person to look at, which must at least show something: saved, and not
// one flat colour.
inline void shoot(QWidget* widget, const QString& path) {
    const QImage image = widget->grab().toImage();
    QVERIFY(!image.isNull());
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7)
            colours.insert(image.pixel(x, y));
    QVERIFY2(colours.size() > 2, qPrintable(path));
    QVERIFY2(image.save(path), qPrintable(path));
}

} // namespace ks::inline testing
