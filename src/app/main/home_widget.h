#pragma once

#include "main/desktop_home_layout.h"
#include "main/title_bar.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

namespace ks::inline theme {
class ThemeCubit;
}

namespace ks::inline main {

// The signed-in entry view: starts the home state and shows the main window layout, whose
// title-bar content it places in the window's own title bar.
class HomeWidget : public QWidget {
    Q_OBJECT
public:
    // Gives the holders the layout works with; asked once, when the layout is built. None: the
    // user's session has ended meanwhile, and no layout is built (the gate shows the sign-in).
    using HoldersSource = std::function<std::optional<DesktopHomeLayout::Holders>()>;

    explicit HomeWidget(HoldersSource holders, QWidget* parent = nullptr);
    ~HomeWidget() override;

    // Null until the layout has been built, a turn of the event loop after the view was made.
    DesktopHomeLayout* homeLayout() const { return m_layout; }
    ChatAgentsPanel* chatPanel() const;
    // The floating composer and its chat while the settings ask for them; null otherwise.
    FloatingChatInput* floatingInput() const { return m_layout ? m_layout->floatingInput() : nullptr; }
    ChatSurfacePanel* floatingChat() const { return m_layout ? m_layout->floatingChat() : nullptr; }

    // The settings screen shown in place of the body, or null.
    QWidget* settingsView() const;
    // The settings screen replaces the body while on; leaving it turns it off.
    void setShowSettings(bool show);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void _initHome();
    void placeTitleContent(QWidget* content);
    void followProjectMode();

    HoldersSource m_holdersSource;
    QPointer<ThemeCubit> m_theme;
    QPointer<DesktopHomeLayout> m_layout;
    QPointer<QWidget> m_setupEntry; // the title bar's set-up pill while this home shows
    QPointer<TitleBar> m_titleBar;  // where the layout's title content was placed
};

} // namespace ks::inline main
