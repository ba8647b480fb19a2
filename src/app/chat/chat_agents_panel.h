#pragma once

#include "chat/chat_panel_deps.h"

#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>

namespace ks::inline ui {
class IconButton;
}
class QStackedWidget;
class QVariantAnimation;

namespace ks::inline chat {

class ChatSurfacePanel;

// The right-hand panel of the main window while the composer is docked: the chat or the
// stored-session history beside a narrow rail of two tabs.
class ChatAgentsPanel : public QWidget {
    Q_OBJECT
public:
    // `onCollapse` runs when the selected tab's rail icon is clicked again.
    ChatAgentsPanel(const ChatPanelDeps& deps, std::function<void()> onCollapse, QWidget* parent = nullptr);

    enum Tab { ChatTab = 0, HistoryTab = 1 };

    int selectedTab() const { return m_selected; }
    const QSet<int>& visitedTabs() const { return m_visited; }
    ChatSurfacePanel* chatSurface() const { return m_chatSurface; }
    // The stored sessions' list the shell registered; null until the History tab has been
    // visited.
    QWidget* historySurface() const { return m_history; }
    IconButton* railIcon(int tab) const { return m_railIcons.value(tab); }
    // The tab content next to the rail; the host hides it to collapse the panel to its rail.
    QWidget* content() const;

    void _switchTo(int tab);

Q_SIGNALS:
    void tabSelected(int tab);

private:
    void select(int tab);
    void restyleRail();
    void paintRailIcon(int i, double tintLevel);
    void onNavigated(const QString& target);
    void onOpenPlannerChat();

    QPointer<ChatCubit> m_chat;
    // Handed to the stored sessions' list only; it lives as long as the user's session, which
    // outlives the session's screens.
    ChatHistoryCubit* m_chatHistory = nullptr;
    std::function<void()> m_onCollapse;
    int m_selected = ChatTab;
    QSet<int> m_visited{ChatTab};
    bool m_dark;
    QStackedWidget* m_stack = nullptr;
    ChatSurfacePanel* m_chatSurface = nullptr;
    QWidget* m_historySlot = nullptr;
    QPointer<QWidget> m_history;
    QList<IconButton*> m_railIcons;
    QList<QVariantAnimation*> m_railTints;
};

} // namespace ks::inline chat
