/*
 * Draws a skill as a rounded card whose colour follows from its name, and builds the category
 * badge that the card shares with the detail view. The constructor lays out the labels on
 * transparent grounds, and paintEvent() paints the shadow, the fill and the border beneath them.
 * The card keeps its own copy of the record; opening and deleting are left to the two callbacks,
 * either of which may be empty.
 */
#include "home/skill_card.h"

#include "shared/icon_glyphs.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "theme/fixed_colours.h"
#include "ui/glyph_label.h"
#include "ui/icon_button.h"
#include "ui/text_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace ks::inline home {

namespace {
constexpr char16_t kWarning = IconGlyph::warning;
} // namespace

// The ink is worked out for the tint at 0.12 over the given ground, so that number must stay equal
// to the one used for the background. The ground itself is not painted: the caller has to pass the
// colour that really lies behind the badge.
QLabel* skillCategoryBadge(const QString& category, const QColor& ground, QWidget* parent) {
    const QColor secondary = AppliedTheme::instance().theme().scheme.secondary;
    auto* badge = new TextLabel(category, parent);
    badge->setObjectName(QStringLiteral("skillCategoryBadge"));
    badge->setTextFormat(Qt::PlainText);
    badge->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: %2; border-radius: 4px; padding: 1px 6px;"
                       " font-size: 10px; font-weight: 600; }")
            .arg(AppTheme::css(AppTheme::chipInk(secondary, 0.12, ground)), AppTheme::css(secondary, 0.12)));
    badge->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return badge;
}

SkillCard::SkillCard(SkillRecord skill, std::function<void()> onOpen, std::function<void()> onDelete,
                     QWidget* parent)
    : QWidget(parent), m_skill(std::move(skill)), m_onOpen(std::move(onOpen)),
      m_onDelete(std::move(onDelete)) {
    const KsToolkitTheme& theme = AppliedTheme::instance().theme();
    const bool dark = theme.isDark();
    setObjectName(QStringLiteral("skillCard"));
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(m_skill.name);
    auto* column = new QVBoxLayout(this);
    // The larger bottom margin makes up for the shadow: the painted box ends 4 pixels above the
    // widget's lower edge but 1 below its upper edge, which leaves 16 - 4 = 12 and 12 - 1 = 11
    // pixels inside.
    column->setContentsMargins(14, 12, 14, 16);
    column->setSpacing(6);

    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    auto* tile = glyphLabel(glyph::sparkle, theme.scheme.primary, 14, this);
    tile->setFixedSize(24, 24);
    tile->setAlignment(Qt::AlignCenter);
    // Setting a style sheet replaces the old one, so the glyph's own style is put in front to keep
    // it.
    tile->setStyleSheet(tile->styleSheet() + QStringLiteral(" background: %1; border-radius: 6px;")
                                                 .arg(AppTheme::css(theme.scheme.primary, 0.12)));
    top->addWidget(tile);
    top->addWidget(skillCategoryBadge(m_skill.category, AppTheme::noteCardColor(m_skill.name, dark), this));
    top->addStretch(1);
    m_delete = new IconButton(glyph::close, QStringLiteral("Delete skill"), this);
    m_delete->setObjectName(QStringLiteral("skillCardDelete"));
    m_delete->setColors(theme.scheme.error, QColor(), 15);
    // The button handles its own clicks, so deleting does not also reach the card's release
    // handler and open the skill.
    connect(m_delete, &QToolButton::clicked, this, [this] {
        if (m_onDelete)
            m_onDelete();
    });
    top->addWidget(m_delete, 0, Qt::AlignTop);
    column->addLayout(top);

    auto* name = new TextLabel(m_skill.name, this);
    name->setObjectName(QStringLiteral("skillCardName"));
    name->setTextFormat(Qt::PlainText);
    name->setWordWrap(true);
    name->setStyleSheet(
        QStringLiteral("color: %1; font-size: 14px; font-weight: 700; background: transparent;")
            .arg(AppTheme::css(AppTheme::noteText(dark))));
    column->addWidget(name);
    // Without a description the label is never created and descriptionLabel() stays null;
    // inMemoryMark() does the same for a persisted skill.
    if (!m_skill.description.isEmpty()) {
        m_description = new TextLabel(m_skill.description, this);
        m_description->setObjectName(QStringLiteral("skillCardDescription"));
        m_description->setTextFormat(Qt::PlainText);
        m_description->setWordWrap(true);
        m_description->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; background: transparent;")
                                         .arg(AppTheme::css(AppTheme::noteMutedText(dark))));
        column->addWidget(m_description);
    }
    if (!m_skill.persisted) {
        const QColor orange = AppTheme::inMemoryAccent();
        m_inMemory = new QWidget(this);
        m_inMemory->setObjectName(QStringLiteral("skillCardInMemory"));
        m_inMemory->setToolTip(QStringLiteral("In-memory only — will not survive restart"));
        auto* row = new QHBoxLayout(m_inMemory);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        row->addWidget(glyphLabel(kWarning, orange, 12, m_inMemory));
        auto* text = new TextLabel(QStringLiteral("in-memory"), m_inMemory);
        text->setStyleSheet(QStringLiteral("color: %1; font-size: 10px; background: transparent;")
                                .arg(AppTheme::css(AppTheme::readableOn(
                                    orange, AppTheme::noteCardColor(m_skill.name, dark)))));
        row->addWidget(text);
        row->addStretch(1);
        column->addWidget(m_inMemory);
    }
}

// The name and the description wrap, so a narrower card needs more height; the layout's total
// already includes the margins.
int SkillCard::heightForWidth(int width) const {
    return layout()->totalHeightForWidth(width);
}

void SkillCard::paintEvent(QPaintEvent*) {
    const bool dark = AppliedTheme::instance().isDark();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The insets leave room for the antialiased border and, below, for the shadow: a card of 200
    // by 100 gets a box of 198 by 95.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -4);
    // A soft shadow below: a few widening translucent outlines, offset down.
    for (int i = 3; i >= 1; --i) {
        QPainterPath shadow;
        // The widest shape is drawn first, so the layers overlap and darken towards the card. The
        // division is in whole numbers: in the light theme the steps are 20 / 4 = 5, 20 / 3 = 6
        // and 20 / 2 = 10.
        shadow.addRoundedRect(box.translated(0, 2).adjusted(-i, -i + 1, i, i), 10 + i, 10 + i);
        p.fillPath(shadow, shade((dark ? 60 : 20) / (i + 1)));
    }
    QPainterPath path;
    path.addRoundedRect(box, 10, 10);
    p.fillPath(path, AppTheme::noteCardColor(m_skill.name, dark));
    p.setPen(QPen(AppTheme::withAlpha(AppTheme::noteBorderColor(m_skill.name, dark), 0.5), 1));
    p.drawPath(path);
}

// A release outside the card, with another button or without an open callback goes to the base
// class, which leaves it to the parent.
void SkillCard::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onOpen) {
        m_onOpen();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

} // namespace ks::inline home

#include "moc_skill_card.cpp"
