#include "shared/glyph_label.h"

#include "theme/app_theme.h"

QLabel* glyphLabel(char16_t glyph, const QColor& color, int px, QWidget* parent) {
    auto* label = new QLabel(QString(QChar(glyph)), parent);
    label->setStyleSheet(QStringLiteral("font-family: \"%1\"; font-size: %2px; color: %3;")
                             .arg(AppTheme::iconFontFamily())
                             .arg(px)
                             .arg(color.name(QColor::HexArgb)));
    return label;
}
