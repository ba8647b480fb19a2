/*
 * Lays out images as a grid of cropped tiles and shows them one by one in a modal dialog over the
 * window. A tile reports its index through a callback to openSlideshow(), which gives the dialog
 * its own copy of the image list. In the dialog, buttons, arrow keys and swipes all go through
 * showPage(), which keeps the pager, the counter and the button states in step. heightForWidth()
 * and resizeEvent() repeat the same tile arithmetic and must change together, or the tiles will
 * not fit the height asked for.
 */
#include "widgets/image_gallery.h"

#include "ks_ui_kit/ks_ui_picture.h"
#include "shared/external_url.h"
#include "theme/app_theme.h"
#include "theme/fixed_colours.h"
#include "ui/glyph_label.h"
#include "ui/icon_button.h"
#include "ui/slide_pager.h"
#include "ui/text_label.h"

#include <QEnterEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace ks::inline widgets {

namespace {

// Pixels between tiles, both across and down.
constexpr int kGap = 6;
// Tile width divided by tile height.
constexpr double kAspect = 1.3;

// One tile: the picture cropped to fill, a frame, and on hover a primary border and a veil
// with a zoom icon.
class GalleryThumbnail : public QWidget {
public:
    // The picture and the overlay let mouse events through, so the tile itself gets hover, cursor
    // and clicks.
    GalleryThumbnail(const ImageRef& image, int index, bool dark, std::function<void(int)> onTap,
                     QWidget* parent)
        : QWidget(parent), m_index(index), m_dark(dark), m_onTap(std::move(onTap)) {
        setObjectName(QStringLiteral("galleryThumbnail"));
        setCursor(Qt::PointingHandCursor);
        m_picture = new KsUiPicture(image.url, KsUiPicture::Fit::Cover, 8, this);
        m_picture->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_picture->setPlaceholderColor(AppTheme::withAlpha(AppTheme::mutedMark(dark), 0.12));
        m_picture->setBrokenIcon(28, AppTheme::mutedMark(dark));
        m_picture->setRingColor(AppTheme::primary(dark), 18);
        m_hover = new QVariantAnimation(this);
        m_hover->setDuration(150);
        m_hover->setStartValue(0.0);
        m_hover->setEndValue(1.0);
        // Updating the tile also repaints the overlay lying on it, which reads m_amount, so one
        // call serves both.
        connect(m_hover, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_amount = v.toDouble();
            update();
        });
        m_overlay = new Overlay(this);
    }

    bool isHovered() const { return m_hovered; }

protected:
    void resizeEvent(QResizeEvent*) override {
        m_picture->setGeometry(rect());
        m_overlay->setGeometry(rect());
        // Keeps the border and the veil above the picture, which fills the same rectangle.
        m_overlay->raise();
    }
    void enterEvent(QEnterEvent*) override { setHovered(true); }
    void leaveEvent(QEvent*) override { setHovered(false); }
    void paintEvent(QPaintEvent*) override {
        // The shadow sits under the picture; it widens on hover.
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double alpha = m_dark ? 0.35 : 0.10;
        // Grows in whole steps with the hover amount: 1 at rest, 2 from 0.5, 3 at 1.0.
        const int spread = 1 + int(m_amount * 2);
        // The layers overlap and add up, so the opacity is shared among them: in the light theme
        // one layer of 12 at rest (255 × 0.10 / 2), three of 6 at full hover (255 × 0.10 / 4).
        for (int i = spread; i >= 1; --i) {
            QPainterPath shadow;
            shadow.addRoundedRect(QRectF(rect()).adjusted(-i + 1, -i + 2, i - 1, i), 8 + i, 8 + i);
            p.fillPath(shadow, shade(int(255 * alpha / (spread + 1))));
        }
    }
    // The release arrives here even after the pointer was dragged away, so the position test lets
    // a user cancel a tap by leaving the tile before letting go.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap(m_index);
    }

private:
    // A child widget of its own because a parent paints beneath its children: drawn in the tile's
    // paintEvent, the border and the icon would be hidden by the picture.
    class Overlay : public QWidget {
    public:
        explicit Overlay(GalleryThumbnail* tile) : QWidget(tile), m_tile(tile) {
            setAttribute(Qt::WA_TransparentForMouseEvents);
        }

    protected:
        void paintEvent(QPaintEvent*) override {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            const double a = m_tile->m_amount;
            QPainterPath frame;
            // The inset is half of the widest pen, 1.5, so the stroke stays inside the widget and
            // is not clipped.
            frame.addRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 8, 8);
            if (a > 0) {
                p.fillPath(frame, shade(int(255 * 0.25 * a)));
                QFont f(AppTheme::iconFontFamily());
                f.setPixelSize(26);
                p.setFont(f);
                p.setPen(glaze(int(255 * a)));
                p.drawText(rect(), Qt::AlignCenter, QString(QChar(glyph::zoomIn)));
            }
            const QColor divider = m_tile->m_dark ? AppTheme::darkDivider() : AppTheme::lightDivider();
            // The hairline divider gives way to the primary border as soon as the fade begins;
            // that border then gains opacity with the hover amount.
            if (a > 0)
                p.setPen(QPen(AppTheme::withAlpha(AppTheme::primary(m_tile->m_dark), a), 1.5));
            else
                p.setPen(QPen(divider, 0.5));
            p.drawPath(frame);
        }

    private:
        GalleryThumbnail* m_tile;
    };

    // Ignores a repeated state, so a running fade is not restarted.
    void setHovered(bool hovered) {
        if (hovered == m_hovered)
            return;
        m_hovered = hovered;
        m_hover->stop();
        // Starts from the amount now on screen, so a reversal does not jump: leaving at 0.4 fades
        // from 0.4 to 0, still over the full 150 ms.
        m_hover->setStartValue(m_amount);
        m_hover->setEndValue(hovered ? 1.0 : 0.0);
        m_hover->start();
    }

    int m_index;
    bool m_dark;
    std::function<void(int)> m_onTap;
    KsUiPicture* m_picture;
    QVariantAnimation* m_hover;
    Overlay* m_overlay;
    bool m_hovered = false;
    double m_amount = 0;
};

// The 20 px radius is half of the fixed 40 px side, which makes the button a circle.
QPushButton* roundButton(char16_t icon, const QString& tooltip, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setToolTip(tooltip);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(40, 40);
    QIcon glyphIcon = iconFromGlyph(icon, onShade(), 22);
    // Without its own disabled pixmap, the icon would be greyed by Qt from the normal one.
    glyphIcon.addPixmap(iconFromGlyph(icon, glaze(80), 22).pixmap(22), QIcon::Disabled);
    button->setIcon(glyphIcon);
    button->setIconSize(QSize(22, 22));
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none; border-radius: 20px; }"
                                         " QPushButton:hover { background: %2; }"
                                         " QPushButton:disabled { background: %3; }")
                              .arg(AppTheme::css(onShade(), 0.14), AppTheme::css(onShade(), 0.24),
                                   AppTheme::css(onShade(), 0.06)));
    return button;
}

} // namespace

// ---- ImageGallery ------------------------------------------------------------------------------

ImageGallery::ImageGallery(QList<ImageRef> images, bool dark, QWidget* parent)
    : QWidget(parent), m_images(std::move(images)), m_dark(dark) {
    setObjectName(QStringLiteral("imageGallery"));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Tells layouts that the height depends on the width, so they ask heightForWidth().
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    for (int i = 0; i < m_images.size(); ++i)
        m_tiles << new GalleryThumbnail(
            m_images[i], i, dark, [this](int index) { openSlideshow(index); }, this);
}

// Returns at once, since open() does not block. The dialog deletes itself when closed, so a caller
// must not keep the pointer beyond that.
ImageSlideshowDialog* ImageGallery::openSlideshow(int index) {
    auto* dialog = new ImageSlideshowDialog(m_images, index, window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}

// Rows are rounded up. Three images at width 480 make 2 columns and 2 rows: a tile is (480 - 6) /
// 2 = 237 wide and 182 high, so the height is 2 × 182 + 6 = 370. With no images there are 0 rows,
// and qMax keeps the gap term from going negative.
int ImageGallery::heightForWidth(int width) const {
    const int cols = columns();
    const int rows = (int(m_images.size()) + cols - 1) / cols;
    const double tileW = (width - (cols - 1) * kGap) / double(cols);
    const int tileH = int(tileW / kAspect);
    return rows * tileH + qMax(0, rows - 1) * kGap;
}

QSize ImageGallery::sizeHint() const {
    return {480, heightForWidth(480)};
}

void ImageGallery::resizeEvent(QResizeEvent*) {
    const int cols = columns();
    // Kept fractional so that rounding does not build up across columns: at width 500 with three
    // columns a tile is 162.67 wide and the third starts at 337, not 336.
    const double tileW = (width() - (cols - 1) * kGap) / double(cols);
    const int tileH = int(tileW / kAspect);
    for (int i = 0; i < m_tiles.size(); ++i) {
        const int r = i / cols;
        const int c = i % cols;
        m_tiles[i]->setGeometry(int(c * (tileW + kGap)), r * (tileH + kGap), int(tileW), tileH);
    }
}

// ---- ImageSlideshowDialog ----------------------------------------------------------------------

ImageSlideshowDialog::ImageSlideshowDialog(QList<ImageRef> images, int startIndex, QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog), m_images(std::move(images)) {
    setObjectName(QStringLiteral("imageSlideshow"));
    // Lets the window beneath show through the partly transparent fill of paintEvent().
    setAttribute(Qt::WA_TranslucentBackground);
    setModal(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto* top = new QHBoxLayout;
    m_counter = new TextLabel(this);
    m_counter->setObjectName(QStringLiteral("slideshowCounter"));
    m_counter->setStyleSheet(QStringLiteral("QLabel { color: %1; font-size: 14px; font-weight: 600; }")
                                 .arg(AppTheme::css(onShade())));
    top->addWidget(m_counter);
    top->addStretch(1);
    auto* browser = roundButton(glyph::openInNew, QStringLiteral("Open in browser"), this);
    browser->setObjectName(QStringLiteral("slideshowOpen"));
    connect(browser, &QPushButton::clicked, this, [this] {
        // Looks up the current image at click time; the range test matters for an empty list,
        // where m_current is still 0.
        if (m_current >= 0 && m_current < m_images.size())
            openExternalUrl(QUrl(m_images[m_current].url));
    });
    top->addWidget(browser);
    auto* close = roundButton(glyph::close, QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("slideshowClose"));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    top->addWidget(close);
    column->addLayout(top);

    m_pages = new SlidePager(this);
    m_pages->setObjectName(QStringLiteral("slideshowPages"));
    // Pages are added in list order, so a page index is also an index into m_images.
    for (const ImageRef& image : m_images) {
        auto* page = new KsUiPicture(image.url, KsUiPicture::Fit::Contain, 0, m_pages);
        page->setZoomable(true);
        page->setBrokenIcon(48, glaze(140));
        page->setRingColor(onShade(), 28);
        // The sign is reversed: a direction of 1 shows the previous image, -1 the next.
        connect(page, &KsUiPicture::swiped, this, [this](int direction) { showPage(m_current - direction); });
        m_pages->addPage(page);
    }
    column->addWidget(m_pages, 1);

    // With a single image both button pointers stay null, which showPage() has to check.
    if (m_images.size() > 1) {
        auto* nav = new QHBoxLayout;
        nav->addStretch(1);
        m_previous = roundButton(glyph::chevronLeft, QStringLiteral("Previous"), this);
        m_previous->setObjectName(QStringLiteral("slideshowPrevious"));
        connect(m_previous, &QPushButton::clicked, this, &ImageSlideshowDialog::previous);
        nav->addWidget(m_previous);
        nav->addSpacing(24);
        m_next = roundButton(glyph::chevronRight, QStringLiteral("Next"), this);
        m_next->setObjectName(QStringLiteral("slideshowNext"));
        connect(m_next, &QPushButton::clicked, this, &ImageSlideshowDialog::next);
        nav->addWidget(m_next);
        nav->addStretch(1);
        column->addLayout(nav);
    }
    // Shortcuts, not a key handler: the focused button or picture would take the arrows first.
    auto* back = new QShortcut(QKeySequence(Qt::Key_Left), this);
    // The arrows work whichever child of the dialog has the focus.
    back->setContext(Qt::WidgetWithChildrenShortcut);
    connect(back, &QShortcut::activated, this, &ImageSlideshowDialog::previous);
    auto* forward = new QShortcut(QKeySequence(Qt::Key_Right), this);
    forward->setContext(Qt::WidgetWithChildrenShortcut);
    connect(forward, &QShortcut::activated, this, &ImageSlideshowDialog::next);
    // Not shown yet: the pager starts on the page without sliding.
    showPage(qBound(0, startIndex, qMax(0, int(m_images.size()) - 1)));
}

// An index outside the list is ignored, so next() and previous() stop at the ends instead of
// wrapping round. With an empty list nothing happens at all and the counter stays blank.
void ImageSlideshowDialog::showPage(int index) {
    if (index < 0 || index >= m_images.size())
        return;
    // Set before the counter and the buttons are refreshed, because both are worked out from it.
    m_current = index;
    m_pages->setCurrentIndex(index, true);
    m_counter->setText(counterText());
    if (m_previous)
        m_previous->setEnabled(m_current >= 1);
    if (m_next)
        m_next->setEnabled(m_current < m_images.size() - 1);
}

QString ImageSlideshowDialog::counterText() const {
    return QStringLiteral("%1 / %2").arg(m_current + 1).arg(m_images.size());
}

// Placement waits until the dialog is shown, so it follows the size and position the window has at
// that moment.
void ImageSlideshowDialog::showEvent(QShowEvent* event) {
    // Over the whole window, the content at most 92 % wide and 88 % high.
    if (QWidget* host = parentWidget() ? parentWidget()->window() : nullptr) {
        // The dialog is a window of its own, so its geometry is in screen coordinates and the
        // host's corner must be mapped to them.
        const QRect area(host->mapToGlobal(QPoint(0, 0)), host->size());
        setGeometry(area);
        // A window of 1000 × 800 gets margins of 40 and 48, leaving 920 × 704 for the content.
        // Below 400 px of width the minimum of 16 takes over.
        const int marginX = qMax(16, int(area.width() * 0.04));
        const int marginY = qMax(16, int(area.height() * 0.06));
        layout()->setContentsMargins(marginX, marginY, marginX, marginY);
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // Without a parent the dialog fills the primary screen's available area less 16 px a side,
        // and the layout keeps the margins set in the constructor.
        setGeometry(screen->availableGeometry().adjusted(16, 16, -16, -16));
    }
    QDialog::showEvent(event);
}

void ImageSlideshowDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), shade(int(255 * 0.87)));
}

} // namespace ks::inline widgets

#include "moc_image_gallery.cpp"
