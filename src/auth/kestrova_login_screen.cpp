/*
 * Builds and paints the sign-in page and turns a press of its button into one call of the sign-in
 * callback. The button reports hovering and clicks to the screen, which holds the hover and
 * loading flags and hands the resulting look back through setLook. The card is positioned by hand,
 * not by a layout: resizing, the entrance animation and the appearing hint each lead to
 * _placeCard, which reads the current slide. The glow is cached as a pixmap and rebuilt after a
 * change of size or palette.
 */
#include "auth/kestrova_login_screen.h"

#include "config/env.h"
#include "theme/app_theme.h"
#include "theme/material_icons.h"
#include "ui/network_image_view.h"
#include "ui/progress_ring.h"
#include "ui/text_label.h"

#include <QAbstractButton>
#include <QEasingCurve>
#include <QEnterEvent>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QSvgRenderer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>

// Q_INIT_RESOURCE declares a function of its own, so it has to be expanded outside every
// namespace; that is why this helper stands at file level.
static void initAuthAssets() {
    Q_INIT_RESOURCE(auth_assets);
}

namespace ks::inline auth {

namespace {
// Room around the visible card for its shadow. The card widget is 48 pixels wider and taller than
// what looks like the card, so layout margins, fixed width and slide distance all have to count
// it.
constexpr int kShadowMargin = 24;
constexpr int kButtonHeight = 48;
constexpr qreal kGlowOpacity = 0.07;

// Lightness runs from 0 to 255, so the split lies at the middle: a window colour of 127 is dark,
// 128 is light.
bool isDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() < 128;
}

// Linear blend per channel: t = 0 gives a, t = 1 gives b. A channel going from 1.0 to 0.0 at t =
// 0.10 comes out as 0.9. Alpha isn't blended; the result is opaque.
QColor mix(const QColor& a, const QColor& b, qreal t) {
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                            float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t));
}

// The soft radial glow over the whole page: the accent at 7 % in the centre, fading out at
// 0.6 of the shorter side.
QPixmap paintGlow(QSize size, const QColor& accent, qreal devicePixelRatio) {
    // The pixmap is allocated in device pixels, but the painter works in logical ones once the
    // ratio is set, so the geometry below uses the plain size.
    QPixmap pixmap(size * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    const QPointF centre(size.width() / 2.0, size.height() / 2.0);
    // A page of 1200 by 800 gets a radius of 480. Beyond it the gradient goes on with its last
    // colour, which is fully transparent, so the corners stay untouched.
    QRadialGradient gradient(centre, 0.6 * std::min(size.width(), size.height()));
    gradient.setColorAt(0, AppTheme::withAlpha(accent, kGlowOpacity));
    gradient.setColorAt(1, AppTheme::withAlpha(accent, 0));
    p.fillRect(QRect(QPoint(0, 0), size), gradient);
    return pixmap;
}

// The card: rounded, a thin border and a soft shadow painted around it.
class LoginCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF card =
            QRectF(rect()).adjusted(kShadowMargin, kShadowMargin, -kShadowMargin, -kShadowMargin);
        const QColor shadow = palette().color(QPalette::Shadow);
        // Layers of a faint shadow colour, each wider than the last and a little below the
        // card; where they overlap near the card the shadow is deepest.
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::withAlpha(shadow, 0.025));
        // Spread runs from 24 down to 2. The widest layer reaches 12 pixels out at the sides, 6
        // above and 18 below, all within the 24-pixel margin; a larger spread or offset would be
        // cut off at the widget's edge.
        for (int spread = kShadowMargin; spread > 0; spread -= 2)
            p.drawRoundedRect(card.adjusted(-spread / 2.0, -spread / 4.0, spread / 2.0, spread * 0.75),
                              18 + spread / 2.0, 18 + spread / 2.0);
        p.setBrush(palette().color(QPalette::Base));
        p.setPen(QPen(palette().color(QPalette::Mid), 1));
        // Half a pixel inwards keeps the one-pixel border stroke inside the card's rectangle.
        p.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
    }
};

// The 2-pixel line along the top edge, fading in and out of the accent colour.
void paintTopLine(QPainter& p, int width, const QColor& accent) {
    QLinearGradient line(0, 0, width, 0);
    line.setColorAt(0, AppTheme::withAlpha(accent, 0));
    line.setColorAt(0.5, accent);
    line.setColorAt(1, AppTheme::withAlpha(accent, 0));
    p.fillRect(QRect(0, 0, width, 2), line);
}

// "Continue with Google": a 48-pixel rounded button with the Google mark; a stronger fill and
// an accent border under the pointer; a progress ring and "Opening browser..." once pressed.
// With the keyboard's focus it wears an accent ring, and Enter presses it as Space does.
class SignInButton : public QAbstractButton {
public:
    // Called with true on enter and false on leave. The button doesn't change its own look here;
    // that happens when the owner answers with setLook.
    std::function<void(bool)> onHover;

    explicit SignInButton(QWidget* parent)
        : QAbstractButton(parent), m_ring(new ProgressRing(18, 2.5, this)) {
        setText(QStringLiteral("Continue with Google"));
        setFixedHeight(kButtonHeight);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        m_ring->hide();
        m_logo.load(QStringLiteral(":/auth/assets/images/google.svg"));
    }

    void setLook(bool hovering, bool loading) {
        m_hovering = hovering;
        m_loading = loading;
        // The text has to change before placeContent runs, because the centring measures the
        // current text.
        setText(loading ? QStringLiteral("Opening browser...") : QStringLiteral("Continue with Google"));
        setCursor(loading ? Qt::ArrowCursor : Qt::PointingHandCursor);
        m_ring->setVisible(loading);
        placeContent();
        update();
    }

    QSize sizeHint() const override { return QSize(280, kButtonHeight); }

protected:
    void enterEvent(QEnterEvent* event) override {
        QAbstractButton::enterEvent(event);
        if (onHover)
            onHover(true);
    }
    void leaveEvent(QEvent* event) override {
        QAbstractButton::leaveEvent(event);
        if (onHover)
            onHover(false);
    }
    void resizeEvent(QResizeEvent* event) override {
        QAbstractButton::resizeEvent(event);
        placeContent();
    }
    void keyPressEvent(QKeyEvent* event) override {
        // Auto-repeat is left out so that holding Enter down clicks just once.
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
            click();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor accent = palette().color(QPalette::Highlight);
        const QColor base = palette().color(QPalette::Button);
        // The accent border stays during loading even without the pointer, while the stronger fill
        // is dropped.
        const bool accentBorder = m_hovering || m_loading;
        p.setBrush(m_hovering && !m_loading ? mix(base, accent, 0.10) : base);
        p.setPen(QPen(accentBorder ? accent : palette().color(QPalette::Mid), accentBorder ? 1.5 : 1));
        // The inset is half of the widest pen, 1.5, so the stroke isn't clipped at the widget's
        // edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 12, 12);
        if (hasFocus()) {
            // The ring inside the border, so that the card's layout keeps its room.
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(accent, 2));
            // A 2-pixel pen on a 3-pixel inset covers the band from 2 to 4 pixels, just clear of
            // the border, which ends at 1.5.
            p.drawRoundedRect(QRectF(rect()).adjusted(3, 3, -3, -3), 9.5, 9.5);
        }

        const Content c = content();
        // While loading, the ring, a child widget, takes this place. If the SVG failed to load,
        // the slot stays empty and the text doesn't move.
        if (!m_loading && m_logo.isValid())
            m_logo.render(&p, QRectF(c.iconLeft, (height() - 20) / 2.0, 20, 20));
        QFont f = font();
        // Must match the weight used in content(), or the measured width wouldn't fit the drawn
        // text.
        f.setWeight(QFont::DemiBold);
        p.setFont(f);
        p.setPen(palette().color(QPalette::ButtonText));
        p.drawText(QRect(c.textLeft, 0, c.textWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    struct Content {
        int iconLeft;
        int textLeft;
        int textWidth;
    };
    // Icon (or ring), a gap and the text, centred together.
    Content content() const {
        QFont f = font();
        f.setWeight(QFont::DemiBold);
        const int textWidth = QFontMetrics(f).horizontalAdvance(text()) + 2;
        const int iconWidth = 20;
        const int gap = 12;
        // In a button 328 wide with a textWidth of 150, the group takes 20 + 12 + 150 = 182, so
        // the icon starts at 73 and the text at 105.
        const int left = (width() - (iconWidth + gap + textWidth)) / 2;
        return {left, left + iconWidth + gap, textWidth};
    }
    void placeContent() {
        const Content c = content();
        // The extra pixel centres a ring of size 18 in the 20-pixel icon slot.
        m_ring->move(c.iconLeft + 1, (height() - m_ring->height()) / 2);
    }

    ProgressRing* m_ring;
    QSvgRenderer m_logo;
    bool m_hovering = false;
    bool m_loading = false;
};

QLabel* makeLabel(const QString& text, QWidget* parent, qreal scale, QFont::Weight weight,
                  QPalette::ColorRole role = QPalette::WindowText) {
    auto* label = new TextLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont f = parent->font();
    // A font set in pixels reports a point size of -1, so scaling falls back to its pixel size,
    // cut to a whole number: 13 pixels at 1.8 become 23.
    if (f.pointSizeF() > 0)
        f.setPointSizeF(f.pointSizeF() * scale);
    else
        f.setPixelSize(int(f.pixelSize() * scale));
    f.setWeight(weight);
    label->setFont(f);
    label->setForegroundRole(role);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QFrame* makeRule(QWidget* parent) {
    auto* rule = new QFrame(parent);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Plain);
    rule->setForegroundRole(QPalette::Mid);
    rule->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return rule;
}
} // namespace

KestrovaLoginScreen::KestrovaLoginScreen(std::function<void()> onSignIn, QWidget* parent)
    : QWidget(parent), onSignIn(std::move(onSignIn)), m_card(new LoginCard(this)),
      m_themeToggle(new QToolButton(this)), m_fade(new QGraphicsOpacityEffect(this)),
      m_entrance(new QVariantAnimation(this)) {
    // Comes before the button is created, since its constructor loads the Google mark from the
    // resource system.
    initAuthAssets();
    setObjectName(QStringLiteral("loginScreen"));
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);

    // Everything in the card that wears the accent reads it as the highlight role.
    QPalette accent;
    // Just this one role is set; the card goes on inheriting the others from the screen, so a
    // change of theme still reaches it.
    accent.setColor(QPalette::Highlight, AppTheme::signInAccent());
    m_card->setPalette(accent);

    auto* column = new QVBoxLayout(m_card);
    column->setContentsMargins(kShadowMargin + 36, kShadowMargin + 36, kShadowMargin + 36,
                               kShadowMargin + 28);
    column->setSpacing(0);

    auto* logo = new NetworkImageView(QSize(68, 68), 16, m_card);
    logo->setObjectName(QStringLiteral("productLogo"));
    logo->setTileColor(QPalette::Highlight, 0.12);
    logo->setFallbackGlyph(MaterialIcons::kBolt, QPalette::Highlight);
    logo->setUrl(QUrl(Env::logoUrl()));
    column->addWidget(logo, 0, Qt::AlignHCenter);
    column->addSpacing(18);
    column->addWidget(makeLabel(QStringLiteral("Kestrova"), m_card, 1.8, QFont::Bold));
    column->addSpacing(6);
    column->addWidget(makeLabel(QStringLiteral("Your AI-powered workspace"), m_card, 1.0, QFont::Normal,
                                QPalette::PlaceholderText));
    column->addSpacing(28);

    auto* divider = new QHBoxLayout;
    divider->setSpacing(12);
    divider->addWidget(makeRule(m_card), 1);
    divider->addWidget(makeLabel(QStringLiteral("Sign in to continue"), m_card, 0.9, QFont::Normal,
                                 QPalette::PlaceholderText));
    divider->addWidget(makeRule(m_card), 1);
    column->addLayout(divider);
    column->addSpacing(20);

    auto* button = new SignInButton(m_card);
    button->setObjectName(QStringLiteral("signInButton"));
    button->onHover = [this](bool hovering) { _setHovering(hovering); };
    connect(button, &QAbstractButton::clicked, this, [this] { _handleSignIn(); });
    m_button = button;
    column->addWidget(button);

    m_loadingHint = makeLabel(QStringLiteral("🌐 The browser has been opened..."), m_card, 0.9, QFont::Normal,
                              QPalette::PlaceholderText);
    QFont italic = m_loadingHint->font();
    italic.setItalic(true);
    m_loadingHint->setFont(italic);
    // A hidden widget takes no room in the layout, so the card grows when the hint is shown and
    // has to be placed again.
    m_loadingHint->hide();
    column->addSpacing(12);
    column->addWidget(m_loadingHint);
    column->addSpacing(16);

    auto* footer =
        makeLabel(QStringLiteral("You sign in securely in your browser; Kestrova never sees your password."),
                  m_card, 0.8, QFont::Normal, QPalette::PlaceholderText);
    footer->setWordWrap(true);
    column->addWidget(footer);

    // kCardWidth is the visible width; with the shadow room the widget is 448 wide.
    m_card->setFixedWidth(kCardWidth + 2 * kShadowMargin);
    m_card->setGraphicsEffect(m_fade);

    m_themeToggle->setObjectName(QStringLiteral("themeToggle"));
    m_themeToggle->setAutoRaise(true);
    m_themeToggle->setFont(MaterialIcons::font(20));
    m_themeToggle->setCursor(Qt::PointingHandCursor);
    m_themeToggle->hide();
    connect(m_themeToggle, &QToolButton::clicked, this, [this] {
        if (m_onToggleTheme)
            m_onToggleTheme();
    });
    _updateThemeToggle();

    // Entrance: the card fades in (ease-out) while rising from 12 % of its height below.
    m_entrance->setStartValue(0.0);
    m_entrance->setEndValue(1.0);
    m_entrance->setDuration(kEntranceMs);
    // The animated value is plain linear progress, and the two curves are applied here. At t = 0.5
    // the opacity is 0.75 and the slide 0.12 * (1 - 0.875) = 0.015.
    connect(m_entrance, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const qreal t = value.toReal();
        m_fade->setOpacity(QEasingCurve(QEasingCurve::OutQuad).valueForProgress(t));
        m_slide = 0.12 * (1.0 - QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t));
        _placeCard();
    });
    // At full opacity the effect has nothing left to do; disabling it lets the card paint directly
    // instead of through an off-screen image.
    connect(m_entrance, &QVariantAnimation::finished, this, [this] { m_fade->setEnabled(false); });
    // Sets the state of t = 0 by hand, so the card starts out transparent and lowered.
    m_fade->setOpacity(0);
    m_slide = 0.12;
    m_entrance->start();
}

KestrovaLoginScreen::~KestrovaLoginScreen() = default;

void KestrovaLoginScreen::setOnToggleTheme(std::function<void()> onToggleTheme) {
    m_onToggleTheme = std::move(onToggleTheme);
    // Passing an empty function hides the toggle again.
    m_themeToggle->setVisible(bool(m_onToggleTheme));
}

void KestrovaLoginScreen::_handleSignIn() {
    if (m_isLoading)
        return;
    // Set before the callback runs, so a second press, or a call back into this method from the
    // callback, returns early.
    m_isLoading = true;
    // The cast holds because the constructor stores a SignInButton here; the header knows just the
    // base class, as the type is local to this file.
    static_cast<SignInButton*>(m_button)->setLook(m_isHovering, true);
    m_loadingHint->show();
    _placeCard();
    if (onSignIn)
        onSignIn();
}

void KestrovaLoginScreen::_setHovering(bool hovering) {
    // Once loading has begun the hover flag keeps its value from the press; repeated reports of
    // the same state cause no repaint.
    if (m_isLoading || hovering == m_isHovering)
        return;
    m_isHovering = hovering;
    static_cast<SignInButton*>(m_button)->setLook(m_isHovering, m_isLoading);
}

void KestrovaLoginScreen::_placeCard() {
    const QSize cardSize = m_card->sizeHint().expandedTo(m_card->minimumSizeHint());
    const int h = cardSize.height();
    const int w = m_card->width();
    const int x = (width() - w) / 2;
    // The slide is a fraction of the visible card, without the shadow. With a page height of 800
    // and h = 548, the card rests at 126 and starts 0.12 * 500 = 60 pixels lower, at 186.
    const int y = (height() - h) / 2 + int(m_slide * (h - 2 * kShadowMargin));
    m_card->setGeometry(x, y, w, h);
}

void KestrovaLoginScreen::_updateThemeToggle() {
    const bool dark = isDark(palette());
    // The glyph shows the mode a click leads to, not the current one.
    m_themeToggle->setText(MaterialIcons::glyph(dark ? MaterialIcons::kLightMode : MaterialIcons::kDarkMode));
    m_themeToggle->setToolTip(dark ? QStringLiteral("Switch to light mode")
                                   : QStringLiteral("Switch to dark mode"));
}

void KestrovaLoginScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QColor accent = AppTheme::signInAccent();
    // Compared in logical pixels after rounding, since a fractional ratio doesn't divide evenly:
    // 801 at 1.25 is stored as 1001, which gives 800.8 and rounds back to 801.
    if (m_glow.isNull() || m_glow.deviceIndependentSize().toSize() != size())
        m_glow = paintGlow(size(), accent, devicePixelRatioF());
    p.drawPixmap(0, 0, m_glow);
    paintTopLine(p, width(), accent);
}

void KestrovaLoginScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _placeCard();
    // Sized first, because the position from the right edge depends on its width.
    m_themeToggle->adjustSize();
    m_themeToggle->move(width() - 16 - m_themeToggle->width(), 16);
}

void KestrovaLoginScreen::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        // The size check in paintEvent wouldn't notice new colours, so the cached glow is dropped
        // here and rebuilt at the next paint.
        m_glow = QPixmap();
        _updateThemeToggle();
        update();
    }
}

} // namespace ks::inline auth

#include "moc_kestrova_login_screen.cpp"
