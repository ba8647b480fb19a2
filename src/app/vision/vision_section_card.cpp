/*
 * Builds the card as one column holding a header row and an empty body layout, which the caller
 * fills through body() while header controls arrive through addTrailing().
 */
#include "vision/vision_section_card.h"

#include "theme/app_theme.h"
#include "vision/vision_look.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace ks::inline vision {

VisionSectionCard::VisionSectionCard(const QString& title, const QString& subtitle, const VisionLook& look,
                                     QWidget* parent)
    : QFrame(parent) {
    setObjectName(QStringLiteral("visionCard"));
    // The rule names the card's id because QLabel is itself a QFrame: a bare QFrame selector would
    // draw the border around the labels inside too.
    setStyleSheet(QStringLiteral("QFrame#visionCard{background:%1;border:1px solid %2;border-radius:12px;}")
                      .arg(AppTheme::css(look.panel), AppTheme::css(look.outline)));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 10, 10, 12);
    column->setSpacing(8);
    m_header = new QHBoxLayout;
    m_header->setSpacing(6);
    m_title = look.label(title, look.onBg, 11.5, true, this);
    m_subtitle = look.label(subtitle, look.muted, 9, false, this);
    m_subtitle->setVisible(!subtitle.isEmpty());
    m_header->addWidget(m_title);
    m_header->addWidget(m_subtitle);
    // This stretch takes the spare width, so whatever addTrailing() appends after it ends up at
    // the right edge.
    m_header->addStretch(1);
    column->addLayout(m_header);
    m_body = new QVBoxLayout;
    m_body->setSpacing(6);
    column->addLayout(m_body);
}

void VisionSectionCard::addTrailing(QWidget* control) {
    control->setParent(this);
    m_header->addWidget(control);
}

} // namespace ks::inline vision

#include "moc_vision_section_card.cpp"
