/*
 * Turns the active theme into what the learning screens draw with: colour getters that ask the
 * theme on each call for the light or dark variant named by `dark`, and small factories for
 * labels, buttons, spinners and dividers that build on those getters. Nothing is cached here, so
 * the struct is cheap to copy. A widget's style is fixed when it is made, so changing `dark` later
 * affects only widgets made afterwards.
 */
#include "morvik/morvik_look.h"

#include "theme/app_theme.h"
#include "theme/ks_palette.h"
#include "ui/progress_ring.h"
#include "ui/text_label.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

namespace ks::inline morvik {

QColor MorvikLook::primary() const {
    return AppTheme::primary(dark);
}
QColor MorvikLook::primaryText() const {
    return AppTheme::primaryText(dark);
}
QColor MorvikLook::hint() const {
    return AppTheme::muted(dark);
}
QColor MorvikLook::hintMark() const {
    return AppTheme::mutedMark(dark);
}
QColor MorvikLook::text() const {
    return AppTheme::onBg(dark);
}
QColor MorvikLook::error() const {
    return AppTheme::errorColor(dark);
}
QColor MorvikLook::errorText() const {
    return AppTheme::errorText(dark);
}
QColor MorvikLook::surface() const {
    return KsPalette::color(AppTheme::palette(dark).surface);
}
QColor MorvikLook::card() const {
    return AppTheme::cardBg(dark);
}
QColor MorvikLook::divider() const {
    return KsPalette::color(AppTheme::palette(dark).divider);
}
QColor MorvikLook::primaryContainer() const {
    return KsPalette::color(AppTheme::palette(dark).primaryContainer);
}
QColor MorvikLook::onPrimaryContainer() const {
    return KsPalette::color(AppTheme::palette(dark).onPrimaryContainer);
}

QLabel* MorvikLook::label(const QString& text, int px, int weight, const QColor& color,
                          QWidget* parent) const {
    // Plain text matters here: titles and messages may hold angle brackets, which Qt's automatic
    // format could take for markup.
    auto* label = new TextLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(px);
    font.setWeight(QFont::Weight(weight));
    label->setFont(font);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(AppTheme::css(color)));
    return label;
}

QPushButton* MorvikLook::filledButton(const QString& text, QWidget* parent) const {
    auto* button = new QPushButton(text, parent);
    button->setCursor(Qt::PointingHandCursor);
    // The text is drawn in the surface colour, so the fill is the primary colour passed through
    // readableOn against that same surface. Change the two together.
    button->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:16px;"
                                         "padding:6px 16px;font-weight:600;}"
                                         "QPushButton:focus{border:2px solid %3;}")
                              .arg(AppTheme::css(AppTheme::readableOn(primary(), surface())),
                                   AppTheme::css(surface()), AppTheme::css(primaryContainer())));
    return button;
}

QPushButton* MorvikLook::textButton(const QString& text, QWidget* parent) const {
    auto* button = new QPushButton(text, parent);
    button->setCursor(Qt::PointingHandCursor);
    // Hover and focus share one tint, so keyboard users see the same cue as mouse users.
    button->setStyleSheet(QStringLiteral("QPushButton{background:transparent;color:%1;border:none;"
                                         "border-radius:14px;padding:4px 10px;font-weight:600;}"
                                         "QPushButton:hover,QPushButton:focus{background:%2;}")
                              .arg(AppTheme::css(primaryText()), AppTheme::css(primary(), 0.12)));
    return button;
}

QWidget* MorvikLook::spinner(int px, QWidget* parent) const {
    // Small rings get the thinner 2.0 setting: 14 px gives 2.0, while 18 px and 36 px give 3.0.
    auto* ring = new ProgressRing(px, px <= 16 ? 2.0 : 3.0, parent);
    ring->setFixedSize(px, px);
    return ring;
}

QWidget* MorvikLook::divider(QWidget* parent, bool vertical) const {
    auto* line = new QFrame(parent);
    if (vertical)
        line->setFixedWidth(1);
    else
        line->setFixedHeight(1);
    // The call without arguments picks the colour getter, not this overload, because `parent` has
    // no default.
    line->setStyleSheet(QStringLiteral("background:%1;").arg(AppTheme::css(divider())));
    return line;
}

} // namespace ks::inline morvik
