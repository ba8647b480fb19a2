/*
 * Builds the bar once and refills it as tabs change: the constructor lays out glyph, title and add
 * button, and setTab swaps their contents. What adding means is left to the owner, since a click
 * on the button is only passed on as addClicked.
 */
#include "workspace/tab_sub_header.h"

#include "theme/app_theme.h"
#include "theme/material_icons.h"
#include "ui/glyph_label.h"
#include "ui/text_label.h"
#include "workspace/workspace_glyphs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace ks::inline workspace {

TabSubHeader::TabSubHeader(bool dark, QWidget* parent) : QWidget(parent), m_dark(dark) {
    setObjectName(QStringLiteral("workspaceSubHeader"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 6, 10, 6);
    row->setSpacing(8);
    m_icon = new TextLabel(this);
    m_icon->setFont(MaterialIcons::font(18));
    QPalette pal = m_icon->palette();
    pal.setColor(QPalette::WindowText, AppTheme::primary(dark));
    m_icon->setPalette(pal);
    row->addWidget(m_icon);
    m_title = new TextLabel(this);
    m_title->setObjectName(QStringLiteral("workspaceSubTitle"));
    QFont f = m_title->font();
    f.setWeight(QFont::Bold);
    m_title->setFont(f);
    row->addWidget(m_title);
    // Takes the spare width, so the title stays beside its glyph and the add button sits at the
    // right edge.
    row->addStretch(1);
    const QColor primary = AppTheme::primary(dark);
    m_add = new QPushButton(iconFromGlyph(wsGlyph::add, primary, 16), QString(), this);
    m_add->setObjectName(QStringLiteral("workspaceAdd"));
    m_add->setCursor(Qt::PointingHandCursor);
    // %1 is the text colour, %2 the border and %3 the fill. Hover and keyboard focus share that
    // fill, so a focused button is marked too.
    m_add->setStyleSheet(
        QStringLiteral("QPushButton{background:transparent;border:1px solid %2;border-radius:8px;"
                       "padding:4px 12px;color:%1;font-weight:600;}"
                       "QPushButton:hover,QPushButton:focus{background:%3;}")
            .arg(AppTheme::css(AppTheme::primaryText(dark)), AppTheme::css(primary, 0.5),
                 AppTheme::css(primary, 0.1)));
    connect(m_add, &QPushButton::clicked, this, &TabSubHeader::addClicked);
    row->addWidget(m_add);
}

void TabSubHeader::setTab(char16_t icon, const QString& title, const QString& addLabel) {
    m_icon->setText(MaterialIcons::glyph(icon));
    m_title->setText(title);
    m_add->setText(addLabel);
    // A hidden button takes no room in the row. It still exists, so addButton() stays valid for
    // tabs without an add label.
    m_add->setVisible(!addLabel.isEmpty());
}

QString TabSubHeader::title() const {
    return m_title->text();
}

} // namespace ks::inline workspace

#include "moc_tab_sub_header.cpp"
