#pragma once

#include <QPixmap>
#include <QWidget>
#include <functional>

class QAbstractButton;
class QGraphicsOpacityEffect;
class QLabel;
class QToolButton;
class QVariantAnimation;

namespace ks::inline auth {

// The login page: a soft accent glow, a thin accent line along the top, the theme toggle in
// the top right corner, and the centred card with the product, the tagline and the
// "Continue with Google" button. Colours come from the widget's palette, fonts from its font.
class KestrovaLoginScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCardWidth = 400;
    static constexpr int kEntranceMs = 900;

    explicit KestrovaLoginScreen(std::function<void()> onSignIn, QWidget* parent = nullptr);
    ~KestrovaLoginScreen() override;

    // The action that starts the browser sign-in.
    std::function<void()> onSignIn;
    // The action of the theme toggle; the toggle is shown once one is set.
    void setOnToggleTheme(std::function<void()> onToggleTheme);

    bool isHovering() const { return m_isHovering; }
    bool isLoading() const { return m_isLoading; }

    // The sign-in button was pressed: show the loading look and start the sign-in once.
    void _handleSignIn();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void _setHovering(bool hovering);
    void _placeCard();
    void _updateThemeToggle();

    bool m_isHovering = false;
    bool m_isLoading = false;
    std::function<void()> m_onToggleTheme;
    QWidget* m_card;
    QAbstractButton* m_button;
    QLabel* m_loadingHint;
    QToolButton* m_themeToggle;
    QGraphicsOpacityEffect* m_fade;
    QVariantAnimation* m_entrance;
    qreal m_slide = 0; // fraction of the card's height below its place
    QPixmap m_glow;    // painted once per size
};

} // namespace ks::inline auth
