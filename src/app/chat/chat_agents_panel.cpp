/*
 * Builds the docked panel: a stack with the chat and the history, and a rail with one icon for
 * each. Rail clicks go through `_switchTo`, which collapses the panel when the tab is already
 * selected and otherwise calls `select`. Events from elsewhere call `select` directly, and only
 * when another tab is showing, so they never collapse the panel. `select` is the one place that
 * changes the tab; it creates the history view on demand, turns the stack, restyles the rail and
 * then emits the signal.
 */
#include "chat/chat_agents_panel.h"

#include "chat/chat_screen_slots.h"
#include "chat/chat_surface_panel.h"
#include "chat/chat_widget.h"
#include "chat_state/chat_cubit.h"
#include "chat_state/focus_nav.h"
#include "models/chat_session.h"
#include "project_state/vision_chat_callback_server.h"
#include "shared/cubit.h"
#include "shared/icon_glyphs.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "ui/icon_button.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QVariantAnimation>

namespace ks::inline chat {

namespace {

constexpr char16_t kHistory = IconGlyph::history;
constexpr int kTintMs = 160;

struct RailEntry {
    char16_t icon;
    const char* label;
};
// The position is the tab number: it matches the Tab enum and the order in which the pages join
// the stack. The loop that builds the rail counts to 2, so a new entry needs that bound, the enum
// and a page changed with it.
constexpr RailEntry kRailEntries[] = {{glyph::chat, "Chat"}, {kHistory, "History"}};

} // namespace

// The theme is read once, here: the panel, its chat surface and the history view all take their
// colours from this `m_dark`.
ChatAgentsPanel::ChatAgentsPanel(const ChatPanelDeps& deps, std::function<void()> onCollapse, QWidget* parent)
    : QWidget(parent), m_chat(deps.chat), m_chatHistory(deps.chatHistory),
      m_onCollapse(std::move(onCollapse)), m_dark(AppliedTheme::instance().isDark()) {
    setObjectName(QStringLiteral("chatAgentsPanel"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    // Both tabs stay alive side by side; only the selected one is shown.
    m_stack = new QStackedWidget(this);
    m_stack->setObjectName(QStringLiteral("chatPanelContent"));
    m_chatSurface = new ChatSurfacePanel(deps, m_dark, false, m_stack);
    m_stack->addWidget(m_chatSurface);
    // An empty holder that keeps the page index for the history, whose view is put in later by
    // `select`.
    m_historySlot = new QWidget(m_stack);
    auto* slotColumn = new QVBoxLayout(m_historySlot);
    slotColumn->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_historySlot);
    row->addWidget(m_stack, 1);

    auto* rail = new QFrame(this);
    rail->setObjectName(QStringLiteral("chatPanelRail"));
    rail->setFixedWidth(44);
    const KsPalette& palette = AppTheme::palette(m_dark);
    rail->setStyleSheet(
        QStringLiteral("QFrame#chatPanelRail { background: %1; border-left: 1px solid %2; }")
            .arg(palette.color(palette.surface).name(), palette.color(palette.divider).name()));
    auto* railColumn = new QVBoxLayout(rail);
    railColumn->setContentsMargins(4, 8, 4, 8);
    railColumn->setSpacing(6);
    for (int i = 0; i < 2; ++i) {
        auto* icon = new IconButton(kRailEntries[i].icon, QString::fromLatin1(kRailEntries[i].label), rail);
        icon->setObjectName(QStringLiteral("railIcon%1").arg(i));
        icon->setFixedSize(36, 36);
        connect(icon, &QToolButton::clicked, this, [this, i] { _switchTo(i); });
        railColumn->addWidget(icon, 0, Qt::AlignHCenter);
        m_railIcons << icon;
        // One animation per icon, so that the old tab can fade out while the new one fades in.
        auto* tint = new QVariantAnimation(this);
        tint->setDuration(kTintMs);
        connect(tint, &QVariantAnimation::valueChanged, this,
                [this, i](const QVariant& level) { paintRailIcon(i, level.toDouble()); });
        m_railTints << tint;
    }
    railColumn->addStretch(1);
    row->addWidget(rail);
    // Needs both lists filled. No animation has a value yet, so this first pass paints the final
    // look without a fade.
    restyleRail();

    connect(&FocusNav::instance(), &FocusNav::navigated, this, &ChatAgentsPanel::onNavigated);
    // A meeting that starts, or waits for its topic, is shown in the Chat tab: bring it forward.
    connect(m_chatSurface, &ChatSurfacePanel::meetingWantsChat, this, [this] {
        if (m_selected == HistoryTab)
            select(ChatTab);
    });
    connect(&VisionChatCallbackServer::instance(), &VisionChatCallbackServer::onOpenVisionAgent, this,
            &ChatAgentsPanel::onOpenPlannerChat);
}

QWidget* ChatAgentsPanel::content() const {
    return m_stack;
}

// Call it after `m_selected` has changed, since target and colour both come from it.
void ChatAgentsPanel::restyleRail() {
    for (int i = 0; i < m_railIcons.size(); ++i) {
        const bool selected = i == m_selected;
        m_railIcons[i]->setProperty("selected", selected);
        QVariantAnimation* tint = m_railTints[i];
        const double target = selected ? 1.0 : 0.0;
        // Read before the new start and end are set, as those change the current value. A tab left
        // while its tint is at 0.4 fades from 0.4 to 0 without a jump.
        const double from = tint->currentValue().isValid() ? tint->currentValue().toDouble() : target;
        tint->stop();
        tint->setStartValue(from);
        tint->setEndValue(target);
        // Painted at once because the icon's colour follows the selection, not the animation, and
        // because no animation runs when the tint is already at its target.
        paintRailIcon(i, from);
        if (from != target)
            tint->start();
    }
}

void ChatAgentsPanel::paintRailIcon(int i, double tintLevel) {
    const QColor primary = AppTheme::primary(m_dark);
    QColor tint = primary;
    // The tint is the primary colour at up to 16% opacity: level 0.5 gives 0.08 and level 0 a
    // transparent background.
    tint.setAlphaF(0.16 * tintLevel);
    const QColor fg = i == m_selected ? primary : AppTheme::iconMuted(m_dark);
    m_railIcons[i]->setStyleSheet(
        QStringLiteral("QToolButton { font-family: \"%1\"; font-size: 20px; color: %2; background: %3;"
                       " border: none; border-radius: 10px; }"
                       "QToolButton:focus { border: 1px solid %4; }")
            .arg(AppTheme::iconFontFamily(), fg.name(), tint.name(QColor::HexArgb), primary.name()));
}

void ChatAgentsPanel::_switchTo(int tab) {
    if (tab == m_selected) {
        if (m_onCollapse)
            m_onCollapse();
        return;
    }
    select(tab);
    // Runs after `select`, so the history view has had its chance to be built, and on every switch
    // to the tab, not just the first.
    if (tab == HistoryTab) {
        if (const ChatScreenSlots::HistoryOpened& opened = ChatScreenSlots::registered().historyOpened)
            opened(m_chatHistory);
    }
}

void ChatAgentsPanel::select(int tab) {
    m_visited.insert(tab);
    m_selected = tab;
    // Built on the first visit. If no factory is registered, or the view has been destroyed and
    // the QPointer is null again, the next visit tries once more.
    if (tab == HistoryTab && !m_history) {
        if (const ChatScreenSlots::HistoryView& make = ChatScreenSlots::registered().history) {
            m_history = make(
                m_chatHistory, m_dark, [this] { _switchTo(ChatTab); },
                [this](const ChatSession& session) {
                    if (m_chat)
                        m_chat->loadChatSession(session.id, session.agentName, session.title);
                },
                m_historySlot);
        }
        if (m_history)
            m_historySlot->layout()->addWidget(m_history);
    }
    m_stack->setCurrentIndex(tab);
    restyleRail();
    // Emitted last, so that a listener finds the stack and the rail already on the new tab.
    Q_EMIT tabSelected(tab);
}

void ChatAgentsPanel::onNavigated(const QString& target) {
    // "history" belongs to the floating composer and the project workspace's History tab:
    // the docked panel has a rail of its own and leaves that event alone.
    if (target == QLatin1String("chat")) {
        if (m_selected != ChatTab)
            select(ChatTab);
        // The composer takes the focus only when the picker does not cover the chat and the field
        // exists.
        if (!m_chatSurface->pickerShown() && m_chatSurface->chatWindow()->composerField())
            m_chatSurface->chatWindow()->composerField()->setFocus(Qt::OtherFocusReason);
    }
}

// The signal comes from a shared instance and arrives whether or not this panel is on screen; a
// hidden panel, or one in a hidden parent, ignores it. Otherwise the Chat tab comes forward before
// the chat is handed over.
void ChatAgentsPanel::onOpenPlannerChat() {
    if (!isVisible())
        return;
    if (m_selected != ChatTab)
        select(ChatTab);
    if (m_chat)
        m_chat->handOverToPlanner();
}

} // namespace ks::inline chat

#include "moc_chat_agents_panel.cpp"
