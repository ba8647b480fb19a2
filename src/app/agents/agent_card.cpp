/*
 * Builds one gallery card as a framed column: icon tile and delete button on top, then name and
 * description, then a footer of badges and buttons. The constructor does nearly all the work: it
 * reads the applied theme once, writes the colours into style sheets, and decides from the agent,
 * isTemplate and the callbacks that are set which buttons exist. A button left out stays a null
 * pointer. Button clicks run the stored callbacks, and a left click released on the rest of the
 * card runs onTap. The card changes no agent itself; that is up to its owner.
 */
#include "agents/agent_card.h"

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
#include <QPushButton>
#include <QVBoxLayout>

namespace ks::inline agents {

namespace {
constexpr char16_t kHub = IconGlyph::hub;
constexpr char16_t kRobot = IconGlyph::smartToy;
constexpr char16_t kEdit = IconGlyph::edit;
constexpr char16_t kAdd = IconGlyph::add;

// A badge tinted with its colour on the card's `ground`; its text in that colour as it reads there.
QLabel* badge(const QString& text, const QColor& color, const QColor& ground, QWidget* parent) {
    auto* b = new TextLabel(text, parent);
    QColor bg = color;
    // The same 0.15 goes to chipInk below, which picks the text colour for this tint lying over
    // `ground`. Change both together, or the ink is chosen for a background that is not drawn.
    bg.setAlphaF(0.15);
    b->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: %2; border-radius: 4px; padding: 1px 6px;"
                       " font-size: 10px; }")
            .arg(AppTheme::css(AppTheme::chipInk(color, 0.15, ground)), AppTheme::css(bg)));
    return b;
}

// A label of at most `lines` lines; the rest is cut off below the last one.
QLabel* clampedLabel(const QString& text, const QFont& font, int lines, QWidget* parent) {
    auto* l = new TextLabel(text, parent);
    // Names and descriptions are free text; with Qt's automatic format detection, text that looks
    // like HTML would be rendered instead of shown as typed.
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setFont(font);
    // A maximum, not a fixed height: with a line spacing of 16 px and 3 lines the limit is 49 px,
    // and a one-line text still takes a single line.
    l->setMaximumHeight(QFontMetrics(font).lineSpacing() * lines + 1);
    l->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    return l;
}
} // namespace

char16_t agentIcon(const AgentInfo& agent) {
    return agent.agentType == QLatin1String("PLATFORM_SERVICE") ? kHub : kRobot;
}

AgentCard::AgentCard(const AgentInfo& agent, bool isTemplate, Actions actions, QWidget* parent)
    : QFrame(parent), m_agent(agent), m_actions(std::move(actions)) {
    const KsToolkitTheme& theme = AppliedTheme::instance().theme();
    const bool dark = theme.isDark();
    setObjectName(QStringLiteral("agentCard"));
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(agent.label());
    // The #agentCard selector keeps the border and background on the card itself; without it the
    // labels and buttons inside would inherit both.
    setStyleSheet(QStringLiteral("#agentCard { background: %1; border: 1px solid %2; border-radius: 12px; }")
                      .arg(AppTheme::css(AppTheme::noteCardColor(agent.agentName, dark)),
                           AppTheme::css(AppTheme::noteBorderColor(agent.agentName, dark))));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 10);
    column->setSpacing(6);

    auto* top = new QHBoxLayout;
    auto* tile = glyphLabel(agentIcon(agent), onAccent(), 18, this);
    tile->setFixedSize(32, 32);
    tile->setAlignment(Qt::AlignCenter);
    // Appended, not replaced, because setStyleSheet would otherwise drop the glyph's own colour
    // and font declarations.
    tile->setStyleSheet(tile->styleSheet() + QStringLiteral(" background: %1; border-radius: 8px;")
                                                 .arg(AppTheme::css(AppTheme::agentColor(agent.agentName))));
    top->addWidget(tile);
    top->addStretch(1);
    // The callback is tested here, so the click handler can call it without a test of its own.
    if (agent.editable && m_actions.onDelete) {
        m_delete = new IconButton(glyph::close, QStringLiteral("Delete agent"), this);
        m_delete->setColors(theme.scheme.error, QColor(), 14);
        connect(m_delete, &QToolButton::clicked, this, [this] { m_actions.onDelete(); });
        top->addWidget(m_delete, 0, Qt::AlignTop);
    }
    column->addLayout(top);

    QFont nameFont = theme.font(KsTextRole::TitleSmall);
    nameFont.setBold(true);
    auto* name = clampedLabel(agent.label(), nameFont, 2, this);
    name->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(AppTheme::css(AppTheme::noteText(dark))));
    column->addWidget(name);
    // A missing and an empty description are treated alike: no label is added, so the column has
    // no blank gap with its spacing.
    if (agent.description && !agent.description->isEmpty()) {
        QFont small = theme.font(KsTextRole::BodySmall);
        auto* description = clampedLabel(*agent.description, small, 3, this);
        description->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                                       .arg(AppTheme::css(AppTheme::noteMutedText(dark))));
        column->addWidget(description);
    }

    auto* footer = new QHBoxLayout;
    footer->setSpacing(6);
    if (agent.editable) {
        footer->addWidget(badge(QStringLiteral("editable"), theme.scheme.primary,
                                AppTheme::noteCardColor(agent.agentName, dark), this));
        m_badges << QStringLiteral("editable");
    }
    if (isTemplate) {
        footer->addWidget(badge(QStringLiteral("template"), theme.scheme.secondary,
                                AppTheme::noteCardColor(agent.agentName, dark), this));
        m_badges << QStringLiteral("template");
    }
    footer->addStretch(1);
    // "Use" and "Edit" exclude each other. A template with onClone gets "Use" even if onEdit is
    // set; a template without onClone falls through and gets "Edit" when onEdit is set.
    if (isTemplate && m_actions.onClone) {
        m_use = new QPushButton(iconFromGlyph(kAdd, theme.scheme.primary, 14), QStringLiteral("Use"), this);
        m_use->setToolTip(QStringLiteral("Use in project"));
        m_use->setCursor(Qt::PointingHandCursor);
        m_use->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; background: transparent; border: 1px solid %2;"
                           " border-radius: 10px; padding: 2px 8px; font-size: 11px; }")
                .arg(AppTheme::css(AppTheme::readableOn(theme.scheme.primary,
                                                        AppTheme::noteCardColor(agent.agentName, dark))),
                     AppTheme::css(theme.scheme.primary)));
        connect(m_use, &QPushButton::clicked, this, [this] { m_actions.onClone(); });
        footer->addWidget(m_use);
    } else if (m_actions.onEdit) {
        m_edit = new IconButton(kEdit, QStringLiteral("Edit agent"), this);
        m_edit->setColors(AppTheme::noteMutedText(dark), QColor(), 15);
        connect(m_edit, &QToolButton::clicked, this, [this] { m_actions.onEdit(); });
        footer->addWidget(m_edit);
    }
    // Unlike the other buttons, this one appears without a look at its callback, so the handler
    // has to test onChat before calling it.
    if (!isTemplate) {
        m_chat = new IconButton(glyph::chat, QStringLiteral("Chat with agent"), this);
        m_chat->setColors(theme.scheme.primary, QColor(), 15);
        connect(m_chat, &QToolButton::clicked, this, [this] {
            if (m_actions.onChat)
                m_actions.onChat();
        });
        footer->addWidget(m_chat);
    }
    column->addLayout(footer);
}

void AgentCard::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing outside the card cancels the tap, as on a normal button.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
        m_actions.onTap) {
        // The callback may delete this card, for example by rebuilding the gallery, and m_actions
        // with it. The local copy keeps the running function alive, and nothing of the card is
        // touched after the call.
        const std::function<void()> tap = m_actions.onTap;
        tap();
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

} // namespace ks::inline agents

#include "moc_agent_card.cpp"
