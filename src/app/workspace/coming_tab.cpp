/*
 * Stacks a muted glyph, a heading and a wrapping line in one column, all settled at construction;
 * the equal stretches above and below hold the group in the vertical middle at whatever height the
 * tab has.
 */
#include "workspace/coming_tab.h"

#include "theme/app_theme.h"
#include "ui/glyph_label.h"
#include "ui/text_label.h"

#include <QLabel>
#include <QVBoxLayout>

namespace ks::inline workspace {

ComingTab::ComingTab(char16_t icon, const QString& title, const QString& line, bool dark, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("comingTab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(8);
    column->addStretch(1);
    column->addWidget(glyphLabel(icon, AppTheme::iconMuted(dark), 48, this), 0, Qt::AlignHCenter);
    auto* heading = new TextLabel(title, this);
    heading->setObjectName(QStringLiteral("comingTitle"));
    heading->setAlignment(Qt::AlignCenter);
    QFont f = heading->font();
    // Scales the label's own size: 10 pt becomes 11.5 pt. The font must be sized in points, since
    // pointSizeF() returns -1 for a pixel size.
    f.setPointSizeF(f.pointSizeF() * 1.15);
    f.setWeight(QFont::DemiBold);
    heading->setFont(f);
    column->addWidget(heading);
    auto* text = new TextLabel(line, this);
    text->setObjectName(QStringLiteral("comingLine"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    QPalette pal = text->palette();
    pal.setColor(QPalette::WindowText, AppTheme::muted(dark));
    text->setPalette(pal);
    column->addWidget(text);
    column->addStretch(1);
}

} // namespace ks::inline workspace

#include "moc_coming_tab.cpp"
