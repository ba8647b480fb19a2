#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <optional>

namespace ks::inline ui_kit {

// The colours and text styles of UI blocks, read from the current application theme.
struct KsUiTheme {
    QColor onSurface;
    QColor onSurfaceVariant;
    QColor outline;
    QColor surface;
    QColor surfaceHighest;
    QColor primary;
    // Text in the primary colour, and the primary under a label in onPrimary.
    QColor primaryText;
    QColor primaryFill;
    QColor onPrimary;
    QColor chipSelected;
    QColor chipLabel;
    bool dark = false;

    static KsUiTheme current();

    QFont textFont(const QString& style, bool bold) const;
    QColor textColor(const QString& style) const;
    QColor buttonColor(const std::optional<QString>& variant) const;
    QColor buttonForeground(const std::optional<QString>& variant) const;
    QColor badgeColor(const std::optional<QString>& color) const;
    QColor badgeForeground(const std::optional<QString>& color) const;
};

} // namespace ks::inline ui_kit
