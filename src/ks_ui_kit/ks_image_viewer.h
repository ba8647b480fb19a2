#pragma once

#include "ks_ui_kit/ks_ui_node.h"

#include <QWidget>
#include <functional>

class QLabel;
class QHBoxLayout;
class QPushButton;

namespace ks::inline ui {
class SlidePager;
}

namespace ks::inline ui_kit {

// The full-window viewer of a UI block's pictures: one picture per page (swipe or arrow
// keys), zoom up to five times and pan, a counter and dots when there are several, and
// "Ask about this", which hands a question about the picture on screen to `onAction`.
// It lies over the whole window and closes itself (close button, Escape, or after asking).
class KsImageViewer : public QWidget {
    Q_OBJECT
public:
    KsImageViewer(std::vector<ImageItem> images, int initialIndex,
                  std::function<void(const QString&)> onAction, QWidget* window);

    // Lays the viewer over the whole window and fades it in.
    void open();
    bool isFadingIn() const;
    void showPage(int index);
    int currentIndex() const { return m_current; }
    void askAboutThis();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();

    std::vector<ImageItem> m_images;
    int m_current;
    std::function<void(const QString&)> m_onAction;
    SlidePager* m_pages;
    QLabel* m_counter;
    QLabel* m_caption;
    QList<QWidget*> m_dots;
};

} // namespace ks::inline ui_kit
