/*
 * Turns single characters of the icon font into labels and icons. Labels come in two forms, one
 * dressed by a style sheet and one by font and palette. tintText() can recolour the second form
 * later; in the first, the style sheet's colour takes precedence over the palette.
 */
#include "ui/glyph_label.h"

#include "theme/app_theme.h"
#include "ui/text_label.h"

#include <QGuiApplication>
#include <QPainter>

namespace ks::inline ui {

QFont glyphFont(int px) {
    QFont face(AppTheme::iconFontFamily());
    face.setPixelSize(px);
    return face;
}

QLabel* glyphLabel(char16_t glyph, const QColor& color, int px, QWidget* parent) {
    auto* label = new TextLabel(QString(QChar(glyph)), parent);
    label->setStyleSheet(QStringLiteral("font-family: \"%1\"; font-size: %2px; color: %3;")
                             .arg(AppTheme::iconFontFamily())
                             .arg(px)
                             .arg(color.name(QColor::HexArgb)));
    return label;
}

QLabel* tintedGlyphLabel(char16_t glyph, const QColor& color, int px, QWidget* parent) {
    auto* label = new TextLabel(QString(QChar(glyph)), parent);
    label->setFont(glyphFont(px));
    tintText(label, color);
    return label;
}

void tintText(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

QIcon iconFromGlyph(char16_t glyph, const QColor& color, int px) {
    const qreal dpr = qApp ? qApp->devicePixelRatio() : 1.0;
    // Sized in device pixels but drawn in logical ones: px 20 at a ratio of 2 gives 40 by 40
    // pixels, while the text rectangle below stays 20 by 20.
    QPixmap pm(QSize(px, px) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    QFont f(AppTheme::iconFontFamily());
    f.setPixelSize(px);
    p.setFont(f);
    p.setPen(color);
    p.drawText(QRect(0, 0, px, px), Qt::AlignCenter, QString(QChar(glyph)));
    p.end();
    QIcon icon;
    icon.addPixmap(pm, QIcon::Normal);
    // Without a pixmap for the disabled state, QIcon would have the style derive a greyed one.
    icon.addPixmap(pm, QIcon::Disabled);
    return icon;
}

} // namespace ks::inline ui
