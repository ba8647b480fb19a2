/*
 * Shows a list of pictures over a window, with a close button, counter, caption, page dots and a
 * button that passes a question about the current picture to a callback. Keys and swipes lead to
 * `showPage`, which checks the index, stores it in `m_current` and calls `refresh` to bring the
 * pager, counter, caption and dots in line. After construction, `open` fits the viewer to its
 * parent and fades it in. Closing deletes the object, so nobody may use it after `close`.
 */
#include "ks_ui_kit/ks_image_viewer.h"

#include "ks_ui_kit/ks_ui_picture.h"
#include "shared/icon_glyphs.h"
#include "theme/app_theme.h"
#include "theme/fixed_colours.h"
#include "theme/material_icons.h"
#include "ui/slide_pager.h"
#include "ui/text_label.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

namespace ks::inline ui_kit {

namespace {

constexpr char32_t kCloseGlyph = IconGlyph::close;
constexpr char32_t kChatGlyph = IconGlyph::chat;
constexpr int kFadeMs = 200;

QFont viewerFont(int px, int weight = 400) {
    QFont f(AppTheme::fontFamily());
    f.setPixelSize(px);
    f.setWeight(static_cast<QFont::Weight>(weight));
    return f;
}

// A dark rounded button over the picture: a white icon and an optional label.
QPushButton* viewerButton(char32_t icon, const QString& text, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(button);
    row->setContentsMargins(text.isEmpty() ? 8 : 12, 8, text.isEmpty() ? 8 : 12, 8);
    row->setSpacing(6);
    auto* glyph = new TextLabel(MaterialIcons::glyph(icon), button);
    QFont iconFont(AppTheme::iconFontFamily());
    iconFont.setPixelSize(18);
    glyph->setFont(iconFont);
    glyph->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(AppTheme::css(onShade())));
    // Lets the mouse through to the button, so that hovering and clicking work over the icon too.
    glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(glyph);
    if (!text.isEmpty()) {
        auto* label = new TextLabel(text, button);
        label->setFont(viewerFont(13));
        label->setStyleSheet(
            QStringLiteral("color: %1; background: transparent;").arg(AppTheme::css(onShade())));
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(label);
    }
    // The visible text sits in a child label, so the button has no text of its own for a screen
    // reader. Without a label it is named "Close", which suits the one icon-only button made here;
    // another would need its own name.
    button->setAccessibleName(text.isEmpty() ? QStringLiteral("Close") : text);
    // A radius of 17 is half the minimum height of 34 set below, which makes the ends fully round
    // at that height.
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none; border-radius: 17px; }"
                                         "QPushButton:hover { background: %2; }")
                              .arg(AppTheme::css(shade(138)), AppTheme::css(hoverShade(170))));
    // A push button measures only its own text (and is at least as wide as a text button):
    // it takes the size of the icon and label laid in it.
    button->setFixedSize(row->sizeHint().expandedTo(QSize(0, 34)));
    return button;
}

// One dot of the page row: 16 wide and white for the picture on screen, 6 wide and dimmer
// for the others; the change runs over 200 ms.
class PageDot : public QWidget {
public:
    explicit PageDot(QWidget* parent) : QWidget(parent), m_change(new QVariantAnimation(this)) {
        setFixedSize(6, 6);
        m_change->setDuration(200);
        connect(m_change, &QVariantAnimation::valueChanged, this,
                [this](const QVariant& level) { apply(level.toDouble()); });
    }

    void setCurrent(bool current) {
        const double target = current ? 1.0 : 0.0;
        // Compares with the target, not the level, so a repeated call during the animation doesn't
        // restart it.
        if (target == m_target)
            return;
        m_target = target;
        m_change->stop();
        // A hidden dot jumps to its final state. The constructor's `refresh` runs before the
        // viewer is shown, so the first dot starts out wide instead of growing.
        if (!isVisible()) {
            apply(target);
            return;
        }
        // Starts from the level now drawn, so a change reversed halfway doesn't jump.
        m_change->setStartValue(m_level);
        m_change->setEndValue(target);
        m_change->start();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // Runs from 97 at level 0 to 255 at level 1; level 0.5 gives 97 + 79 = 176.
        painter.setBrush(glaze(int(std::lround(97 + (255 - 97) * m_level))));
        painter.drawRoundedRect(QRectF(rect()), 3, 3);
    }

private:
    // Level 0 gives a width of 6, 0.5 gives 11 and 1 gives 16. As the width is fixed anew at each
    // step, the row's layout shifts the neighbouring dots along.
    void apply(double level) {
        m_level = level;
        setFixedWidth(int(std::lround(6 + 10 * level)));
        update();
    }

    QVariantAnimation* m_change;
    // The level is what is drawn now, the target where it is heading; they differ only while a
    // change runs.
    double m_level = 0;
    double m_target = 0;
};

} // namespace

// `window` is the parent, the area to cover and the source of resize events. The index is clamped:
// with 3 pictures, 7 becomes 2 and -1 becomes 0. An empty list also gives 0, so `m_images` must be
// checked before it is indexed. `m_current` is computed from `m_images`, which the class must
// therefore declare first.
KsImageViewer::KsImageViewer(std::vector<ImageItem> images, int initialIndex,
                             std::function<void(const QString&)> onAction, QWidget* window)
    : QWidget(window), m_images(std::move(images)),
      m_current(qBound(0, initialIndex, qMax(0, static_cast<int>(m_images.size()) - 1))),
      m_onAction(std::move(onAction)), m_pages(new SlidePager(this)) {
    setObjectName(QStringLiteral("ksImageViewer"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_DeleteOnClose);
    // The keys work wherever the focus is inside the viewer (a button, a zoomed picture): a
    // child that takes arrow keys for itself would otherwise swallow them.
    const auto key = [this](Qt::Key k, auto run) {
        auto* shortcut = new QShortcut(QKeySequence(k), this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, run);
    };
    key(Qt::Key_Left, [this] { showPage(m_current - 1); });
    key(Qt::Key_Right, [this] { showPage(m_current + 1); });
    key(Qt::Key_Escape, [this] { close(); });
    // Pages are added in the order of `m_images`, so `m_current` serves as index for both.
    for (const ImageItem& item : m_images) {
        auto* picture = new KsUiPicture(item.url, KsUiPicture::Fit::Contain, 0, m_pages);
        picture->setZoomable(true);
        picture->setRingColor(glaze(138), 48);
        picture->setBrokenIcon(64, glaze(97));
        // The direction is subtracted: at index 2, a swipe of 1 shows picture 1 and a swipe of -1
        // shows picture 3.
        connect(picture, &KsUiPicture::swiped, this,
                [this](int direction) { showPage(m_current - direction); });
        m_pages->addPage(picture);
    }

    auto* top = new QHBoxLayout;
    top->setContentsMargins(12, 8, 12, 8);
    auto* close = viewerButton(kCloseGlyph, QString(), this);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    top->addWidget(close);
    top->addStretch();
    m_counter = new TextLabel(this);
    m_counter->setFont(viewerFont(13));
    m_counter->setStyleSheet(
        QStringLiteral("color: %1; background: %2; border-radius: 12px; padding: 4px 10px;")
            .arg(AppTheme::css(onShade()), AppTheme::css(shade(138))));
    m_counter->setVisible(m_images.size() > 1);
    top->addWidget(m_counter);

    auto* bottom = new QWidget(this);
    // The name limits the gradient to this panel; a rule for plain QWidget would reach the widgets
    // inside it too.
    bottom->setObjectName(QStringLiteral("ksViewerBottom"));
    bottom->setStyleSheet(
        QStringLiteral("QWidget#ksViewerBottom { background: qlineargradient(x1:0, y1:1, x2:0, y2:0,"
                       " stop:0 %1, stop:1 %2); }")
            .arg(AppTheme::css(shade(222)), AppTheme::css(shade(0))));
    auto* panel = new QVBoxLayout(bottom);
    panel->setContentsMargins(16, 32, 16, 24);
    panel->setSpacing(10);
    m_caption = new TextLabel(bottom);
    // Keeps a caption that contains markup characters from being rendered as rich text.
    m_caption->setTextFormat(Qt::PlainText);
    m_caption->setWordWrap(true);
    m_caption->setFont(viewerFont(14, 500));
    m_caption->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(AppTheme::css(onShade())));
    panel->addWidget(m_caption);
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    // `m_dots` is either empty or holds one dot per picture in the same order, so `refresh` can
    // compare positions with `m_current`.
    if (m_images.size() > 1) {
        for (size_t i = 0; i < m_images.size(); ++i) {
            auto* dot = new PageDot(bottom);
            m_dots << dot;
            row->addWidget(dot, 0, Qt::AlignVCenter);
            row->addSpacing(4);
        }
    }
    row->addStretch();
    auto* ask = viewerButton(kChatGlyph, QStringLiteral("Ask about this"), bottom);
    connect(ask, &QPushButton::clicked, this, &KsImageViewer::askAboutThis);
    row->addWidget(ask);
    panel->addLayout(row);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(top);
    // The stretch gives the pictures all the height that the top row and bottom panel leave.
    layout->addWidget(m_pages, 1);
    layout->addWidget(bottom);
    // The viewer isn't put in a layout here, so it follows the parent's size itself, through
    // `eventFilter`.
    if (window)
        window->installEventFilter(this);
    // Must come last, as it uses the pager, counter, caption and dots created above.
    refresh();
}

void KsImageViewer::open() {
    if (parentWidget())
        setGeometry(parentWidget()->rect());
    // The viewer fades in over what it covers; the effect goes once it is fully shown, so
    // paging and zooming draw directly.
    auto* fade = new QGraphicsOpacityEffect(this);
    // Set before `show`, so that the viewer doesn't flash at full strength in its first frame.
    fade->setOpacity(0);
    setGraphicsEffect(fade);
    auto* fadeIn = new QPropertyAnimation(fade, "opacity", this);
    fadeIn->setDuration(kFadeMs);
    fadeIn->setStartValue(0.0);
    fadeIn->setEndValue(1.0);
    connect(fadeIn, &QPropertyAnimation::finished, this, [this] { setGraphicsEffect(nullptr); });
    fadeIn->start(QAbstractAnimation::DeleteWhenStopped);
    show();
    // Puts the viewer above the parent's other children; the focus set next lets the shortcuts,
    // which need it inside the viewer, work at once.
    raise();
    setFocus();
}

// The effect itself is the state: `open` sets it and the end of the fade removes it. Any other
// graphics effect put on the viewer would count as fading too.
bool KsImageViewer::isFadingIn() const {
    return graphicsEffect() != nullptr;
}

// An index out of range is ignored, not wrapped, so callers can pass `m_current` plus or minus 1
// unchecked: Right on the last picture does nothing.
void KsImageViewer::showPage(int index) {
    if (index < 0 || index >= static_cast<int>(m_images.size()))
        return;
    m_current = index;
    refresh();
}

void KsImageViewer::askAboutThis() {
    if (m_images.empty())
        return;
    // In range here, as the list isn't empty and `m_current` is kept within it. The caption "Red
    // vase" gives "Tell me more about: Red vase"; a missing or empty one gives "Tell me more
    // about: this image".
    const auto& caption = m_images[static_cast<size_t>(m_current)].caption;
    const QString text = QStringLiteral("Tell me more about: ") +
                         (caption && !caption->isEmpty() ? *caption : QStringLiteral("this image"));
    // `close` sets off the viewer's deletion, so the callback is copied and the text built
    // beforehand, and no member is touched afterwards.
    const auto onAction = m_onAction;
    close();
    if (onAction)
        onAction(text);
}

void KsImageViewer::refresh() {
    m_pages->setCurrentIndex(m_current, true);
    // The index counts from 0 and the display from 1: index 1 of 4 pictures reads "2 / 4".
    m_counter->setText(QString::number(m_current + 1) + QStringLiteral(" / ") +
                       QString::number(m_images.size()));
    // With no pictures there is no element 0 to read, so an empty optional stands for the caption.
    const auto& caption =
        m_images.empty() ? std::optional<QString>() : m_images[static_cast<size_t>(m_current)].caption;
    m_caption->setText(caption.value_or(QString()));
    // Hidden instead of left blank, so that a missing caption takes no room or spacing in the
    // panel.
    m_caption->setVisible(caption.has_value() && !caption->isEmpty());
    // The constructor fills `m_dots` with PageDot objects, which makes the cast valid.
    for (int i = 0; i < m_dots.size(); ++i)
        static_cast<PageDot*>(m_dots[i])->setCurrent(i == m_current);
}

void KsImageViewer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), shade(230));
}

// Handles the shortcuts' keys again for events that reach the widget without triggering a
// shortcut. Other keys go to the base class, which ignores them so that they can pass on to the
// parent.
void KsImageViewer::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
        close();
        return;
    case Qt::Key_Left:
        showPage(m_current - 1);
        return;
    case Qt::Key_Right:
        showPage(m_current + 1);
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

bool KsImageViewer::eventFilter(QObject* watched, QEvent* event) {
    // The resize event arrives after the parent has taken its new size, so `rect()` is already up
    // to date.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    // False lets the parent go on to handle the event itself.
    return false;
}

} // namespace ks::inline ui_kit

#include "moc_ks_image_viewer.cpp"
