/*
 * Draws a frameless window and gives it the resizing edges the system would otherwise supply. A
 * vertical layout holds the title bar first and one item below it, either the content or a
 * stretch. The layout's margin leaves a strip around the children where the mouse reaches the
 * window itself; hovering there picks the cursor and pressing starts a system resize. Each window
 * state change recomputes that strip, which vanishes when maximised or full screen.
 */
#include "main/main_window.h"

#include "file_share/lan_file_share_dialog.h"
#include "file_share_state/lan_file_share_server.h"
#include "main/title_bar.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QWindow>

namespace ks::inline main {

MainWindow::MainWindow(QWidget* parent) : ManagedWindow(parent, Qt::Window | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Kestrova"));
    // Without tracking, moves arrive only while a button is held, and the cursor would not change
    // on hover.
    setMouseTracking(true);
    setAutoFillBackground(false);

    m_titleBar = new TitleBar(this);
    // The share lives with the window: it ends when its dialog closes, or with the window.
    m_fileShare = new LanFileShareServer(this);
    connect(m_titleBar, &TitleBar::shareFilesRequested, this,
            [this] { LanFileShareDialog::open(this, *m_fileShare); });
    m_layout = new QVBoxLayout(this);
    m_layout->setSpacing(0);
    m_layout->addWidget(m_titleBar);
    m_layout->addStretch(1);
    syncFrame();
}

// Keeps exactly one item below the title bar. The window becomes the content's parent, and
// replaced content is deleted later, from the event loop.
void MainWindow::setContent(QWidget* content) {
    if (m_content == content)
        return;
    if (m_content) {
        m_layout->removeWidget(m_content);
        m_content->deleteLater();
    } else if (QLayoutItem* stretch = m_layout->takeAt(1)) {
        delete stretch;
    }
    m_content = content;
    if (content) {
        content->setParent(this);
        m_layout->addWidget(content, 1);
        content->show();
    } else {
        m_layout->addStretch(1);
    }
}

void MainWindow::applyTitleBarOptions(bool ownTitleBar, bool buttonsVisible) {
    m_titleBar->setVisible(ownTitleBar);
    m_titleBar->setButtonsVisible(buttonsVisible);
}

void MainWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange)
        syncFrame();
    QWidget::changeEvent(event);
}

void MainWindow::syncFrame() {
    // A maximised window has no edges to drag.
    const int border = isMaximized() || isFullScreen() ? 0 : kResizeBorder;
    m_layout->setContentsMargins(border, border, border, border);
    m_titleBar->syncMaximized(isMaximized());
    update();
}

void MainWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    if (!isMaximized() && !isFullScreen()) {
        painter.setPen(palette().color(QPalette::Mid));
        // A one-pixel pen draws the right and bottom lines one pixel beyond the rectangle's size;
        // shrinking it by one keeps them inside the window.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    if (!m_painted) {
        // Set before the signal, so a handler that asks hasPaintedFirstFrame() gets true, and
        // later paints don't emit again.
        m_painted = true;
        Q_EMIT firstFramePainted();
    }
}

// Corners return two edges. With a border of 5 in a window 800 wide, x from 0 to 4 is the left
// edge and x from 795 to 799 the right.
Qt::Edges MainWindow::edgesAt(const QPoint& pos) const {
    Qt::Edges edges;
    if (isMaximized() || isFullScreen())
        return edges;
    const int b = kResizeBorder;
    if (pos.x() < b)
        edges |= Qt::LeftEdge;
    if (pos.x() >= width() - b)
        edges |= Qt::RightEdge;
    if (pos.y() < b)
        edges |= Qt::TopEdge;
    if (pos.y() >= height() - b)
        edges |= Qt::BottomEdge;
    return edges;
}

void MainWindow::mouseMoveEvent(QMouseEvent* event) {
    const Qt::Edges edges = edgesAt(event->position().toPoint());
    const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge);
    const bool vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
    if (horizontal && vertical) {
        // Top-left and bottom-right share the "\" cursor; the other two corners take the "/" one.
        const bool mainDiagonal =
            edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge);
        setCursor(mainDiagonal ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
    } else if (horizontal) {
        setCursor(Qt::SizeHorCursor);
    } else if (vertical) {
        setCursor(Qt::SizeVerCursor);
    } else {
        unsetCursor();
    }
    QWidget::mouseMoveEvent(event);
}

void MainWindow::mousePressEvent(QMouseEvent* event) {
    const Qt::Edges edges = edgesAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && edges) {
        // The native handle exists only once the window has been created. The window system then
        // carries out the drag itself.
        if (QWindow* handle = windowHandle())
            handle->startSystemResize(edges);
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void MainWindow::leaveEvent(QEvent* event) {
    unsetCursor();
    QWidget::leaveEvent(event);
}

} // namespace ks::inline main

#include "moc_main_window.cpp"
