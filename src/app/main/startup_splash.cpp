/*
 * Builds the page shown during start-up: a palette-coloured background with a ring and a caption,
 * whose colours are fixed by the `isDark` given at construction.
 */
#include "main/startup_splash.h"

#include "theme/app_theme.h"
#include "ui/progress_ring.h"
#include "ui/text_label.h"

#include <QLabel>
#include <QVBoxLayout>

namespace ks::inline main {

StartupSplash::StartupSplash(bool isDark, QWidget* parent) : QWidget(parent) {
    // The start-up probe recognises this page by this name; renamed here alone, it would count as
    // the first usable screen.
    setObjectName(QStringLiteral("startupSplash"));
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, isDark ? AppTheme::darkBg() : AppTheme::lightBg());
    colours.setColor(QPalette::Highlight, AppTheme::primary(isDark));
    setPalette(colours);

    auto* column = new QVBoxLayout(this);
    // This stretch and the equal one at the end keep the ring and caption vertically centred.
    column->addStretch(1);
    m_ring = new ProgressRing(36, 3.5, this);
    m_ring->setObjectName(QStringLiteral("startupProgress"));
    column->addWidget(m_ring, 0, Qt::AlignHCenter);
    column->addSpacing(12);
    auto* text = new TextLabel(QStringLiteral("Starting…"), this);
    text->setObjectName(QStringLiteral("startupText"));
    text->setAlignment(Qt::AlignHCenter);
    text->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::muted(isDark))));
    column->addWidget(text);
    column->addStretch(1);
}

} // namespace ks::inline main

#include "moc_startup_splash.cpp"
