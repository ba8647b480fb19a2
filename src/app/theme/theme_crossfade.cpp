/*
 * Covers a widget with a snapshot of itself and fades that away, so it has to be started before
 * the new theme is applied.
 */
#include "theme/theme_crossfade.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QVariantAnimation>
#include <QWidget>

namespace ks::inline theme {

namespace ThemeCrossfade {
void start(QWidget* over) {
    if (!over || !over->isVisible())
        return;
    // text-format: a picture only; the theme layer is beneath the one that makes labels.
    auto* picture = new QLabel(over);
    picture->setObjectName(QStringLiteral("themeCrossfade"));
    picture->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    // Grabbed while the label is still hidden; once shown, the label would be drawn into the
    // picture too.
    picture->setPixmap(over->grab());
    picture->setGeometry(over->rect());
    auto* opacity = new QGraphicsOpacityEffect(picture);
    picture->setGraphicsEffect(opacity);
    picture->show();
    picture->raise();

    auto* fade = new QVariantAnimation(picture);
    fade->setDuration(kDurationMs);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    QObject::connect(fade, &QVariantAnimation::valueChanged, opacity,
                     [opacity](const QVariant& v) { opacity->setOpacity(v.toDouble()); });
    // The effect and the animation are children of the picture, so this one deletion frees all
    // three.
    QObject::connect(fade, &QVariantAnimation::finished, picture, &QObject::deleteLater);
    fade->start();
}
} // namespace ThemeCrossfade

} // namespace ks::inline theme
