/*
 * Draws a text-only checkable tab by hand and reports its size from the same padding constants
 * that the painting uses, so the two must change together. The colours are read from the theme
 * once, at construction, while the font weight is worked out from the checked state at each paint.
 * Steps to a neighbouring tab arrive in stepBy and leave as a signal.
 */
#include "ui/strip_tab.h"

#include "theme/app_theme.h"

#include <QPainter>

namespace ks::inline ui {

namespace {
constexpr int kTabPadX = 14;
constexpr int kTabPadY = 8;
constexpr int kTabLine = 2;
} // namespace

StripTab::StripTab(const QString& label, bool dark, QWidget* parent)
    : StripEntry(parent), m_dark(dark), m_primary(AppTheme::primary(dark)),
      m_primaryText(AppTheme::primaryText(dark)), m_muted(AppTheme::muted(dark)) {
    setText(label);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    // Focus comes by keyboard only, so a click does not bring up the dotted focus outline.
    setFocusPolicy(Qt::TabFocus);
    // Makes Qt repaint on enter and leave, which the underMouse() tint in paintEntry depends on.
    setAttribute(Qt::WA_Hover);
}

QFont StripTab::labelFont() const {
    QFont f = font();
    f.setWeight(isChecked() ? QFont::DemiBold : QFont::Normal);
    return f;
}

QSize StripTab::sizeHint() const {
    // Measured in the semi-bold face, so that checking a tab never moves its neighbours.
    QFont bold = font();
    bold.setWeight(QFont::DemiBold);
    const QFontMetrics metrics(bold);
    // A label 50 pixels wide and 16 high gives 14 + 50 + 14 = 78 by 8 + 16 + 8 + 2 = 34.
    return {kTabPadX + metrics.horizontalAdvance(text()) + kTabPadX,
            kTabPadY + metrics.height() + kTabPadY + kTabLine};
}

void StripTab::stepBy(int direction) {
    Q_EMIT stepRequested(direction);
}

void StripTab::paintEntry(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (underMouse() || hasFocus())
        p.fillRect(rect().adjusted(2, 2, -2, -kTabLine), AppTheme::withAlpha(AppTheme::onBg(m_dark), 0.05));
    const QFont f = labelFont();
    p.setFont(f);
    p.setPen(isChecked() ? m_primaryText : m_muted);
    // The whole label, from the left padding: the tab is as wide as the label in its widest face.
    p.drawText(QRect(kTabPadX, 0, width() - kTabPadX, height() - kTabLine), Qt::AlignVCenter | Qt::AlignLeft,
               text());
    if (isChecked())
        p.fillRect(QRect(0, height() - kTabLine, width(), kTabLine), m_primary);
    if (hasFocus()) {
        p.setPen(QPen(AppTheme::withAlpha(m_primary, 0.6), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(rect().adjusted(1, 2, -1, -kTabLine - 1), 4, 4);
    }
}

} // namespace ks::inline ui

#include "moc_strip_tab.cpp"
