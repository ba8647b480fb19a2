#pragma once

#include <QColor>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

namespace ks::inline morvik {

// The colours and small pieces the learning screens are built from, from the active theme.
struct MorvikLook {
    bool dark = false;

    // Marks keep the palette's colours; texts are drawn in their readable inks.
    QColor primary() const;
    QColor primaryText() const;
    QColor hint() const;
    QColor hintMark() const;
    QColor text() const;
    QColor error() const;
    QColor errorText() const;
    QColor surface() const;
    QColor card() const;
    QColor divider() const;
    QColor primaryContainer() const;
    QColor onPrimaryContainer() const;

    // A word-wrapping label; `px` the font's pixel size, `weight` a QFont weight.
    QLabel* label(const QString& text, int px, int weight, const QColor& color, QWidget* parent) const;
    QPushButton* filledButton(const QString& text, QWidget* parent) const;
    QPushButton* textButton(const QString& text, QWidget* parent) const;
    QWidget* spinner(int px, QWidget* parent) const;
    QWidget* divider(QWidget* parent, bool vertical = false) const;
};

} // namespace ks::inline morvik
