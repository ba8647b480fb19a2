/*
 * Builds the labels, cards, buttons and dividers that the autopilot views are put together from,
 * and maps topic ids to what is shown for them. Colours are worked out from the theme and the dark
 * flag at the moment of the call, so a theme change needs the widgets built again. Each widget
 * belongs to the parent passed in; the caller still has to put it into a layout. The topic lookups
 * share one index, which ties their lists together by position.
 */
#include "autopilot/autopilot_look.h"

#include "theme/app_theme.h"
#include "ui/glyph_label.h"
#include "ui/text_label.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QStringList>

namespace ks::inline autopilot {

// QColor::darker(150) divides the brightness by 1.5, so 240 becomes 160; lighter(135) multiplies
// it by 1.35, so 100 becomes 135.
QColor deepHue(Hue hue, bool dark) {
    const QColor base = hueColor(hue);
    // It stands on the hue's own light tints over the theme's surfaces: where the lighter or
    // darker shade does not read there, a shade further out does.
    return AppTheme::readableOn(
        dark ? base.lighter(135) : base.darker(150),
        AppTheme::over(AppTheme::withAlpha(base, 0.14), AppTheme::hardestSurface(dark)));
}

QFrame* tintedCard(const QColor& tint, const QColor& border, QWidget* parent, int radius) {
    auto* card = new QFrame(parent);
    // The style sheet selects by this name, which keeps the fill and border off frames nested in
    // the card. A card given another name no longer matches it.
    card->setObjectName(QStringLiteral("apCard"));
    QString css = QStringLiteral("QFrame#apCard{background:%1;border-radius:%2px;")
                      .arg(AppTheme::css(tint))
                      .arg(radius);
    // The rule opened above is still without its closing brace; both branches supply it.
    css += border.isValid() ? QStringLiteral("border:1px solid %1;}").arg(AppTheme::css(border))
                            : QStringLiteral("border:none;}");
    card->setStyleSheet(css);
    return card;
}

QLabel* textLabel(const QString& text, QWidget* parent, qreal scale, QFont::Weight weight,
                  const QColor& color) {
    auto* label = new TextLabel(text, parent);
    // Feed lines, milestone names and the like may contain angle brackets, which automatic
    // detection could take for markup.
    label->setTextFormat(Qt::PlainText);
    QFont f = label->font();
    if (scale != 1.0)
        f.setPointSizeF(f.pointSizeF() * scale);
    f.setWeight(weight);
    label->setFont(f);
    if (color.isValid()) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, color);
        label->setPalette(p);
    }
    return label;
}

QFrame* thinDivider(bool dark, QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background:%1;border:none;")
                            .arg(AppTheme::css(dark ? AppTheme::darkDivider() : AppTheme::lightDivider())));
    return line;
}

QPushButton* glyphButton(const QString& text, char16_t glyph, const QColor& fg, const QColor& fill, bool dark,
                         QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(36);
    if (glyph)
        button->setIcon(iconFromGlyph(glyph, fg, 18));
    if (fill.isValid()) {
        // The fill gives way here, not the label: fg stays as passed and the background moves
        // until fg reads on it. The hover shade starts from that adjusted fill, so it stays darker
        // than the resting one.
        const QColor readable = AppTheme::readableOn(fill, fg);
        button->setStyleSheet(
            QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:9px;"
                           "padding:0 16px;font-weight:600;}"
                           "QPushButton:hover,QPushButton:focus{background:%3;}"
                           "QPushButton:disabled{background:%4;}")
                .arg(AppTheme::css(readable), AppTheme::css(fg), AppTheme::css(readable.darker(112)),
                     AppTheme::css(fill, 0.55)));
    } else {
        button->setStyleSheet(
            QStringLiteral("QPushButton{background:transparent;color:%1;border:1px solid %2;"
                           "border-radius:9px;padding:0 16px;font-weight:600;}"
                           "QPushButton:hover,QPushButton:focus{background:%3;}"
                           "QPushButton:disabled{color:%4;border-color:%4;}")
                .arg(AppTheme::css(AppTheme::chipInk(fg, 0.08, AppTheme::hardestSurface(dark))),
                     AppTheme::css(fg, 0.7), AppTheme::css(fg, 0.08), AppTheme::css(fg, 0.4)));
    }
    return button;
}

void addCentred(QBoxLayout* column, QWidget* box) {
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    QSizePolicy policy = box->sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Expanding);
    box->setSizePolicy(policy);
    // The box takes the width first, up to its maximum; the two sides share what is left.
    row->addStretch(1);
    // With stretches of 1, 1000 and 1, a box limited to 600 in a column of 1000 gets its 600 and
    // leaves 200 on each side.
    row->addWidget(box, 1000);
    row->addStretch(1);
    column->addLayout(row);
}

void clearLayout(QLayout* layout) {
    if (!layout)
        return;
    // takeAt() hands over ownership of the item, so it is deleted below. For a nested layout the
    // item is the layout itself, which must be emptied first or its widgets would stay on the
    // parent.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // A button may be clearing the view from its own click: let it finish first.
            w->hide();
            // Leaving the parent at once keeps the old widget out of child lookups while its
            // deletion is pending.
            w->setParent(nullptr);
            w->deleteLater();
        } else if (QLayout* inner = item->layout())
            clearLayout(inner);
        delete item;
    }
}

// The position in this list is the key into the emoji and label lists below: "scope" is 1 in all
// three. A topic added or moved here has to be added or moved there too.
const QStringList& canonicalTopics() {
    static const QStringList topics = {QStringLiteral("architecture"), QStringLiteral("scope"),
                                       QStringLiteral("dependencies"), QStringLiteral("sequencing"),
                                       QStringLiteral("definition-of-done")};
    return topics;
}

QString topicEmoji(const QString& topicId) {
    static const QStringList emoji = {QStringLiteral("🏗️"), QStringLiteral("🎯"), QStringLiteral("🔗"),
                                      QStringLiteral("📅"), QStringLiteral("✅")};
    const qsizetype i = canonicalTopics().indexOf(topicId);
    // An unknown id gives an empty string here, whereas topicLabel() falls back to the id.
    return i < 0 ? QString() : emoji.at(i);
}

QString topicLabel(const QString& topicId) {
    static const QStringList labels = {QStringLiteral("Architecture"), QStringLiteral("Scope"),
                                       QStringLiteral("Dependencies"), QStringLiteral("Sequencing"),
                                       QStringLiteral("Definition of Done")};
    const qsizetype i = canonicalTopics().indexOf(topicId);
    return i < 0 ? topicId : labels.at(i);
}

} // namespace ks::inline autopilot
