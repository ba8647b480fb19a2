#pragma once

#include "markdown/markdown_preparation.h"

#include <QDialog>
#include <QWidget>

namespace ks::inline ui_kit {
class KsUiPicture;
}
namespace ks::inline ui {
class SlidePager;
}
class QLabel;
class QPushButton;

namespace ks::inline widgets {

// Two or more standalone images of a reply as a grid of thumbnails (two columns up to four
// images, three from five); a tap opens the slideshow at that image.
class ImageGallery : public QWidget {
    Q_OBJECT
public:
    ImageGallery(QList<ImageRef> images, bool dark, QWidget* parent = nullptr);

    int columns() const { return m_images.size() <= 4 ? 2 : 3; }
    const QList<ImageRef>& images() const { return m_images; }
    QList<QWidget*> tiles() const { return m_tiles; }
    // Opens the slideshow at an image, as a tap on its tile does.
    class ImageSlideshowDialog* openSlideshow(int index);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QList<ImageRef> m_images;
    bool m_dark;
    QList<QWidget*> m_tiles;
};

// The images of a gallery one at a time, fitted, with zoom and pan, over a dark veil: a
// counter, "Open in browser", "Close", and previous and next buttons when there are several.
class ImageSlideshowDialog : public QDialog {
    Q_OBJECT
public:
    ImageSlideshowDialog(QList<ImageRef> images, int startIndex, QWidget* parent = nullptr);

    int currentIndex() const { return m_current; }
    // The previous and next buttons, the arrow keys and swipes slide to the page.
    void showPage(int index);
    void next() { showPage(m_current + 1); }
    SlidePager* pager() const { return m_pages; }
    void previous() { showPage(m_current - 1); }
    QString counterText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QList<ImageRef> m_images;
    int m_current = 0;
    QLabel* m_counter;
    SlidePager* m_pages;
    QPushButton* m_previous = nullptr;
    QPushButton* m_next = nullptr;
};

} // namespace ks::inline widgets
