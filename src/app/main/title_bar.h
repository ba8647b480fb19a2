#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class QLabel;
class QToolButton;

namespace ks::inline main {

// The window's own title-bar area: the window title, a drag area that moves the window
// (double click maximises or restores), "Share files with phone", "Settings", and the
// minimise, maximise/restore and close buttons.
class TitleBar : public QWidget {
    Q_OBJECT
public:
    explicit TitleBar(QWidget* window);

    void setButtonsVisible(bool visible);
    // Content of the signed-in home (back, menu, project switcher) in place of the title.
    // The newest content shows; releasing it brings back the one before, or the title.
    void setLeading(QWidget* content);
    void releaseLeading(QWidget* content);
    QWidget* leading() const;
    // The signed-in home's set-up entry, just before "Share files with phone"; a later one
    // takes its place.
    void setSetupEntry(QWidget* entry);
    QWidget* setupEntry() const { return m_setupEntry; }
    // While a real project is open the bar carries a warm accent gradient.
    void setProjectMode(bool on, bool dark);
    bool projectMode() const { return m_projectMode; }
    // Swaps the maximise glyph for the restore glyph while the window is maximised.
    void syncMaximized(bool maximized);

    QToolButton* shareFilesButton() const { return m_shareFiles; }
    QToolButton* settingsButton() const { return m_settings; }
    QToolButton* minimizeButton() const { return m_minimize; }
    QToolButton* maximizeButton() const { return m_maximize; }
    QToolButton* closeButton() const { return m_close; }

Q_SIGNALS:
    // The settings button: the signed-in home shows the settings in place of its body.
    void settingsRequested();
    // "Share files with phone" was pressed.
    void shareFilesRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void toggleMaximized();
    void syncLeading();

    QWidget* m_window;
    QLabel* m_title;
    QToolButton* m_shareFiles;
    QToolButton* m_settings;
    QToolButton* m_minimize;
    QToolButton* m_maximize;
    QToolButton* m_close;
    QList<QPointer<QWidget>> m_leading; // oldest first
    QPointer<QWidget> m_setupEntry;
    bool m_projectMode = false;
    bool m_dark = false;
};

} // namespace ks::inline main
