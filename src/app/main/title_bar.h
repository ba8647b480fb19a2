#pragma once

#include <QWidget>

class QLabel;
class QToolButton;

// The window's own title-bar area: the window title, a drag area that moves the window
// (double click maximises or restores), and the minimise, maximise/restore and close buttons.
class TitleBar : public QWidget {
    Q_OBJECT
public:
    explicit TitleBar(QWidget* window);

    void setButtonsVisible(bool visible);
    // Swaps the maximise glyph for the restore glyph while the window is maximised.
    void syncMaximized(bool maximized);

    QToolButton* settingsButton() const { return m_settings; }
    QToolButton* minimizeButton() const { return m_minimize; }
    QToolButton* maximizeButton() const { return m_maximize; }
    QToolButton* closeButton() const { return m_close; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void toggleMaximized();

    QWidget* m_window;
    QLabel* m_title;
    QToolButton* m_settings;
    QToolButton* m_minimize;
    QToolButton* m_maximize;
    QToolButton* m_close;
};
