/*
 * Stacks the title row, the subtitle and the divider in one column. The dark or light choice is
 * read once, in the constructor, and picks the colours of the icon and both texts.
 */
#include "ui/section_header.h"

#include "theme/app_theme.h"
#include "ui/settings_ui.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace ks::inline settings {

SectionHeader::SectionHeader(char32_t icon, const QString& title, const QString& subtitle, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("sectionHeader"));
    const bool dark = settingsUi::dark();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 4);
    column->setSpacing(2);
    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    row->addWidget(settingsUi::glyph(icon, AppTheme::primary(dark), 18, this));
    auto* titleLabel = settingsUi::text(title, AppTheme::onBg(dark), 15, 700, this);
    titleLabel->setObjectName(QStringLiteral("sectionTitle"));
    // The stretch gives the title the rest of the row and keeps the icon at its start.
    row->addWidget(titleLabel, 1);
    column->addLayout(row);
    auto* sub = settingsUi::text(subtitle, AppTheme::muted(dark), 12, 400, this);
    sub->setObjectName(QStringLiteral("sectionSubtitle"));
    // A long subtitle takes more lines instead of widening the header.
    sub->setWordWrap(true);
    sub->setContentsMargins(28, 0, 0, 0);
    column->addWidget(sub);
    auto* line = new QFrame(this);
    line->setProperty("ksRole", QStringLiteral("divider"));
    // Comes on top of the column's own spacing, to set the divider off.
    column->addSpacing(6);
    column->addWidget(line);
}

} // namespace ks::inline settings

#include "moc_section_header.cpp"
