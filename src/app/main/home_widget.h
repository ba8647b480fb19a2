#pragma once

#include "chat/chat_agents_panel.h"
#include "chat/chat_surface_panel.h"
#include "chat/floating_chat_input.h"

#include <QPointer>
#include <QWidget>

// The signed-in entry view: starts the home state and shows the main window layout. The
// layout itself (title bar, rails, body) comes with the home window; until then the body
// is an empty work area with the docked chat panel at its right edge.
class SettingsCubit;

class HomeWidget : public QWidget {
    Q_OBJECT
public:
    explicit HomeWidget(QWidget* parent = nullptr);

    // Null until the holders have been found after the view was inserted.
    ChatAgentsPanel* chatPanel() const { return m_chatPanel; }

    // The floating composer over the body and the wide chat it writes to, while the settings
    // ask for the floating layout; null otherwise.
    FloatingChatInput* floatingInput() const { return m_floatingInput; }
    ChatSurfacePanel* floatingChat() const { return m_floatingChat; }

    // The settings screen shown in place of the body, or null.
    QWidget* settingsView() const { return m_settingsView; }
    // The settings screen replaces the body while on; leaving it turns it off.
    void setShowSettings(bool show);

private:
    void _initHome();
    void setChatPanelCollapsed(bool collapsed);
    void applyChatLayout();

    QWidget* m_body = nullptr;
    QPointer<ChatAgentsPanel> m_chatPanel;
    QPointer<QWidget> m_settingsView;
    QWidget* m_workArea = nullptr;
    QPointer<SettingsCubit> m_settings;
    QPointer<FloatingChatInput> m_floatingInput;
    QPointer<ChatSurfacePanel> m_floatingChat;
};
