/*
 * Draws and sizes one entry of the tab strip. The setters change the state and ask for a new
 * layout only where the size hint depends on it, then for a repaint. Selection runs through
 * m_look, a value from 0 to 1 that the fade animates and paintEntry turns into colours and the
 * underline. The optional close button is a child widget, placed again on each resize, and its
 * click comes out as closeRequested.
 */
#include "workspace/workspace_tab_entry.h"

#include "theme/app_theme.h"
#include "theme/material_icons.h"
#include "ui/icon_button.h"

#include <QPainter>
#include <QVariantAnimation>

namespace ks::inline workspace {

namespace {
constexpr int kPadX = 10;
constexpr int kIconPx = 16;
constexpr int kGap = 6;
constexpr int kHeight = 36;
constexpr int kClosableLabelMax = 160;
constexpr int kCloseSize = 20;
constexpr int kDot = 6;

QColor mix(const QColor& a, const QColor& b, qreal t) {
    // Linear in each channel, alpha included: 0.2 towards 0.6 at t 0.5 gives 0.4. Keep t within 0
    // to 1, since fromRgbF expects channels in that range.
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t,
                            a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}
} // namespace

WorkspaceTabEntry::WorkspaceTabEntry(int id, char16_t icon, const QString& label, bool dark, QWidget* parent)
    : StripEntry(parent), m_id(id), m_icon(icon), m_label(label), m_dark(dark),
      m_primary(AppTheme::primary(dark)), m_muted(AppTheme::muted(dark)),
      m_badgeColor(AppTheme::criticalAccent()), m_fade(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("workspaceTab_%1").arg(id));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // Makes Qt repaint on enter and leave, which the underMouse() test in paintEntry relies on.
    setAttribute(Qt::WA_Hover);
    setAccessibleName(label);
    m_fade->setDuration(130);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_look = v.toReal();
        update();
    });
}

void WorkspaceTabEntry::setLabel(const QString& label) {
    if (label == m_label)
        return;
    m_label = label;
    setAccessibleName(label);
    updateGeometry();
    update();
}

// Asks for no new layout, because sizeHint does not depend on the selection.
void WorkspaceTabEntry::setSelected(bool selected) {
    if (selected == m_selected)
        return;
    m_selected = selected;
    m_fade->stop();
    // A hidden entry takes its final look at once, so it does not appear halfway through a fade.
    if (!isVisible()) {
        m_look = selected ? 1 : 0;
        update();
        return;
    }
    // Starts from the current look, not from an end: deselecting at 0.4 fades from 0.4 to 0
    // without a jump.
    m_fade->setStartValue(m_look);
    m_fade->setEndValue(selected ? 1.0 : 0.0);
    m_fade->start();
}

void WorkspaceTabEntry::setBadge(bool badge) {
    if (badge == m_badge)
        return;
    m_badge = badge;
    updateGeometry();
    update();
}

// Keeps the close button hidden while the entry is cut; setClosable applies the same rule when it
// makes the button.
void WorkspaceTabEntry::cutChanged() {
    if (m_close)
        m_close->setVisible(!isCut());
}

void WorkspaceTabEntry::setClosable(const QString& closeTooltip) {
    // A later call only renews the tooltip and placement, so closeRequested is not connected
    // twice.
    if (!m_close) {
        m_close = new IconButton(glyph::close, closeTooltip, this);
        m_close->setObjectName(QStringLiteral("workspaceTabClose"));
        m_close->setColors(AppTheme::mutedMark(m_dark), QColor(), 14);
        m_close->setFixedSize(kCloseSize, kCloseSize);
        connect(m_close, &IconButton::clicked, this, &WorkspaceTabEntry::closeRequested);
        m_close->setVisible(!isCut());
    }
    m_close->setToolTip(closeTooltip);
    updateGeometry();
    placeClose();
}

IconButton* WorkspaceTabEntry::closeButton() const {
    return m_close;
}

QFont WorkspaceTabEntry::labelFont() const {
    QFont f = font();
    // The weight switches at once with m_selected, while the colours follow the fade.
    f.setWeight(m_selected ? QFont::DemiBold : QFont::Normal);
    return f;
}

QString WorkspaceTabEntry::shownLabel() const {
    if (!m_close)
        return m_label;
    // Elided in the semi-bold face whatever the selection, so the text is cut at the same letter
    // in both states.
    QFont bold = font();
    bold.setWeight(QFont::DemiBold);
    return QFontMetrics(bold).elidedText(m_label, Qt::ElideRight, kClosableLabelMax);
}

QSize WorkspaceTabEntry::sizeHint() const {
    // Measured in the semi-bold face, so selecting an entry never moves its neighbours.
    QFont bold = font();
    bold.setWeight(QFont::DemiBold);
    // A label 50 pixels wide gives 10 + 16 + 6 + 50 + 10 = 92; a badge adds 12 and a close button
    // 20, so 124 with both.
    int w = kPadX + kIconPx + kGap + QFontMetrics(bold).horizontalAdvance(shownLabel()) + kPadX;
    if (m_badge)
        w += kGap + kDot;
    if (m_close)
        w += kCloseSize;
    return {w, kHeight};
}

void WorkspaceTabEntry::resizeEvent(QResizeEvent* event) {
    StripEntry::resizeEvent(event);
    placeClose();
}

void WorkspaceTabEntry::placeClose() {
    // Ends 5 pixels before the right edge: in an entry 124 by 36 the button stands at x 99, y 8.
    if (m_close)
        m_close->move(width() - kPadX / 2 - kCloseSize, (height() - kCloseSize) / 2);
}

void WorkspaceTabEntry::paintEntry(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The glyph in the marks' colours, the label in the text's.
    const QColor mark = mix(AppTheme::mutedMark(m_dark), m_primary, m_look);
    const QColor fg = mix(m_muted, AppTheme::primaryText(m_dark), m_look);
    if (underMouse() || hasFocus())
        p.fillRect(rect().adjusted(2, 4, -2, -4), AppTheme::withAlpha(AppTheme::onBg(m_dark), 0.05));
    int x = kPadX;
    p.setPen(mark);
    p.setFont(MaterialIcons::font(kIconPx));
    p.drawText(QRect(x, 0, kIconPx, height()), Qt::AlignCenter, MaterialIcons::glyph(m_icon));
    x += kIconPx + kGap;
    const QFont f = labelFont();
    p.setFont(f);
    p.setPen(fg);
    const QString text = shownLabel();
    const int textW = QFontMetrics(f).horizontalAdvance(text);
    p.drawText(QRect(x, 0, textW + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, text);
    x += textW;
    if (m_badge) {
        p.setPen(Qt::NoPen);
        p.setBrush(m_badgeColor);
        // Raised 4 pixels above the middle: at height 36 the dot spans y 11 to 17.
        p.drawEllipse(QRectF(x + kGap, height() / 2.0 - kDot / 2.0 - 4, kDot, kDot));
    }
    if (m_look > 0) {
        QColor line = m_primary;
        line.setAlphaF(m_look);
        p.fillRect(QRect(4, height() - 2, width() - 8, 2), line);
    }
    if (hasFocus()) {
        p.setPen(QPen(AppTheme::withAlpha(m_primary, 0.6), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(rect().adjusted(1, 3, -1, -3), 4, 4);
    }
}

} // namespace ks::inline workspace

#include "moc_workspace_tab_entry.cpp"
