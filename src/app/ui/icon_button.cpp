#include "ui/icon_button.h"

#include "theme/app_theme.h"

#include <QFont>

namespace ks::inline ui {

IconButton::IconButton(char16_t glyph, const QString& tooltip, QWidget* parent) : QToolButton(parent) {
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAutoRaise(true);
    // The glyph lives in the icon font; left to font fallback it is drawn by whichever installed
    // font claims that private code point first, which is a box with a letter on some systems.
    QFont iconFont = font();
    iconFont.setFamily(AppTheme::iconFontFamily());
    setFont(iconFont);
    setGlyph(glyph);
}

void IconButton::setGlyph(char16_t g) {
    setText(QString(QChar(g)));
}

void IconButton::setColors(const QColor& fg, const QColor& fill, int px) {
    const QString sheet =
        QStringLiteral("QToolButton { font-family: \"%1\"; font-size: %2px; color: %3; background: %4;"
                       " border: none; border-radius: 8px; padding: 4px; }"
                       "QToolButton:focus { border: 1px solid %3; }"
                       "QToolButton:disabled { color: %5; }")
            .arg(AppTheme::iconFontFamily())
            .arg(px)
            .arg(fg.name(QColor::HexArgb),
                 fill.isValid() ? fill.name(QColor::HexArgb) : QStringLiteral("transparent"),
                 QColor(fg.red(), fg.green(), fg.blue(), 90).name(QColor::HexArgb));
    // A style sheet set again is parsed and applied again, though nothing changes: a row shown
    // again with another message sets its buttons' colours each time.
    if (sheet != styleSheet())
        setStyleSheet(sheet);
}

} // namespace ks::inline ui

#include "moc_icon_button.cpp"
