#pragma once

#include <QColor>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

namespace ks::inline vision {

// The colours of one rendering of the vision views, worked out once per build.
struct VisionLook {
    bool dark = false;
    QColor primary;
    QColor onPrimary;
    QColor onBg;
    QColor muted;
    QColor iconMuted;
    QColor panel;
    QColor outline;
    QColor success;
    QColor error;
    QColor warning;
    QColor amber;
    QColor teal;
    QColor grey;

    static VisionLook make(bool dark);

    // A label in `colour`, at `points` when above 0, bold when asked.
    QLabel* label(const QString& text, const QColor& colour, qreal points = 0, bool bold = false,
                  QWidget* parent = nullptr) const;
    // A flat text button in `colour` with an optional glyph before its text.
    QPushButton* textButton(char16_t glyph, const QString& text, const QColor& colour,
                            QWidget* parent = nullptr) const;
    // A filled button in `fill`, its text and glyph in `onFill`.
    QPushButton* filledButton(char16_t glyph, const QString& text, const QColor& fill, const QColor& onFill,
                              QWidget* parent = nullptr) const;
    // A tinted button of `colour` (the tonal kind).
    QPushButton* tonalButton(char16_t glyph, const QString& text, const QColor& colour,
                             QWidget* parent = nullptr) const;
};

} // namespace ks::inline vision
