#include "ui/settings_ui.h"

#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "theme/material_icons.h"
#include "ui/progress_ring.h"
#include "ui/text_label.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ks::inline settings {

namespace settingsUi {

bool dark() {
    return AppliedTheme::instance().isDark();
}

QLabel* glyph(char32_t codePoint, const QColor& color, int px, QWidget* parent) {
    auto* label = new TextLabel(MaterialIcons::glyph(codePoint), parent);
    label->setFont(MaterialIcons::font(px));
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(rgba(color)));
    label->setFixedSize(px + 2, px + 2);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QFont font(double px, int weight) {
    QFont f(AppTheme::fontFamily());
    f.setPixelSize(qRound(px * AppliedTheme::instance().theme().textScale));
    f.setWeight(QFont::Weight(weight));
    return f;
}

QLabel* text(const QString& value, const QColor& color, double px, int weight, QWidget* parent) {
    auto* label = new TextLabel(value, parent);
    label->setFont(font(px, weight));
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(rgba(color)));
    return label;
}

QString rgba(const QColor& color, double alpha) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(color.alphaF() * alpha, 'f', 3));
}

void makeOutlined(QPushButton* button, const QColor& color, const QColor& label) {
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2;"
                       " border-radius: 10px; padding: 8px 16px; }"
                       "QPushButton:hover { background: %3; }"
                       "QPushButton:disabled { color: %2; }")
            .arg(rgba(label), rgba(color, 0.5), rgba(color, 0.08)));
}

void makeCodeBox(QLabel* label, double px) {
    const bool isDark = dark();
    QFont mono(AppTheme::monospaceFamily());
    mono.setPixelSize(qRound(px * AppliedTheme::instance().theme().textScale));
    label->setFont(mono);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // In dark themes the code colour is the page's own, so the border is what sets the box apart.
    label->setStyleSheet(
        QStringLiteral(
            "QLabel { background: %1; border: 1px solid %2; border-radius: 8px; padding: 10px; color: %3; }")
            .arg(rgba(AppTheme::codeBg(isDark)),
                 rgba(isDark ? AppTheme::darkDivider() : AppTheme::lightDivider()),
                 rgba(AppTheme::onBg(isDark))));
}

void makeText(QPushButton* button) {
    button->setProperty("ksVariant", QStringLiteral("text"));
}

void setGlyphText(QPushButton* button, char32_t codePoint, const QString& label, const QColor& color) {
    // The glyph is drawn into the button's icon so that the label keeps the text font.
    const int px = 18;
    QPixmap pm(px * 2, px * 2);
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setFont(MaterialIcons::font(px));
    p.setPen(color);
    p.drawText(QRect(0, 0, px, px), Qt::AlignCenter, MaterialIcons::glyph(codePoint));
    p.end();
    button->setIcon(QIcon(pm));
    button->setIconSize(QSize(px, px));
    button->setText(label);
}

void setBusyText(QPushButton* button, const QString& label) {
    // The spinner lies in room the button keeps free before its text: the style's own left
    // padding, the spinner, and the gap a glyph would leave.
    constexpr int kEdge = 20;
    constexpr int kRing = 14;
    constexpr int kGap = 8;
    button->setIcon(QIcon());
    button->setText(label);
    button->setEnabled(false);
    button->setStyleSheet(QStringLiteral("QPushButton { padding-left: %1px; }").arg(kEdge + kRing + kGap));
    auto* row = new QHBoxLayout(button);
    row->setContentsMargins(kEdge, 0, 0, 0);
    auto* ring = new ProgressRing(kRing, 2, button);
    ring->setObjectName(QStringLiteral("busyRing"));
    ring->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(ring, 0, Qt::AlignVCenter);
    row->addStretch(1);
}

namespace {

class LayoutRequestRelay final : public QObject {
public:
    explicit LayoutRequestRelay(QScrollArea* scroll) : QObject(scroll), m_scroll(scroll) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::LayoutRequest)
            QCoreApplication::postEvent(m_scroll, new QEvent(QEvent::LayoutRequest));
        return QObject::eventFilter(watched, event);
    }

private:
    QScrollArea* m_scroll;
};

} // namespace

QVBoxLayout* scrollingColumn(QWidget* section, const QString& contentName, int spacing, int maxWidth) {
    auto* outer = new QVBoxLayout(section);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(section);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    outer->addWidget(scroll);
    auto* page = new QWidget(scroll);
    page->setObjectName(contentName);
    page->setStyleSheet(QStringLiteral("#%1 { background: transparent; }").arg(contentName));
    auto* centre = new QHBoxLayout(page);
    centre->setContentsMargins(24, 16, 24, 32);
    auto* holder = new QWidget(page);
    holder->setMaximumWidth(maxWidth);
    centre->addStretch(1);
    centre->addWidget(holder, 100);
    centre->addStretch(1);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    scroll->setWidget(page);
    // Wrapped lines make the page's height depend on its width, which its minimum size does not
    // carry: when the content changes (a card added), the scroll area is asked to size the page
    // again, else the new content is squeezed into the old height instead of scrolling.
    auto* relayout = new LayoutRequestRelay(scroll);
    page->installEventFilter(relayout);
    return column;
}

} // namespace settingsUi

} // namespace ks::inline settings
