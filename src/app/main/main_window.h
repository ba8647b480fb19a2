#pragma once

#include "services/managed_window.h"

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace ks::inline file_share {
class LanFileShareServer;
}

namespace ks::inline main {

class TitleBar;

// The frameless top-level window: our own title-bar area on top, the application's content
// below it, and a thin frame along the edges where dragging resizes the window.
class MainWindow : public ManagedWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

    TitleBar* titleBar() const { return m_titleBar; }
    // The local-network file share that "Share files with phone" drives.
    LanFileShareServer* fileShare() const { return m_fileShare; }
    // Puts the application's content below the title bar, replacing any earlier content.
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }
    bool hasPaintedFirstFrame() const { return m_painted; }

    void applyTitleBarOptions(bool ownTitleBar, bool buttonsVisible) override;

    static constexpr int kResizeBorder = 5;

Q_SIGNALS:
    // The first frame of the window was painted.
    void firstFramePainted();

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Qt::Edges edgesAt(const QPoint& pos) const;
    void syncFrame();

    QVBoxLayout* m_layout;
    TitleBar* m_titleBar;
    LanFileShareServer* m_fileShare;
    QPointer<QWidget> m_content;
    bool m_painted = false;
};

} // namespace ks::inline main
