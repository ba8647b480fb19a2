/*
 * Lays out the window's bar, paints it and turns mouse input on it into window moves and
 * maximising. The left end belongs to a stack of weakly held widgets: adding, releasing or
 * destroying one leads to `syncLeading`, which alone decides between that content and the title,
 * and whether the settings button shows. The share and settings buttons only emit signals, while
 * the other three act on the window directly. Project mode is plain stored state that `paintEvent`
 * reads on the next repaint.
 */
#include "main/title_bar.h"

#include "shared/icon_glyphs.h"
#include "theme/app_theme.h"
#include "theme/fixed_colours.h"
#include "ui/text_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

namespace ks::inline main {

namespace {
// Glyphs of the icon font.
constexpr char32_t kMinimizeGlyph = IconGlyph::minimize;
constexpr char32_t kMaximizeGlyph = IconGlyph::cropSquare;
constexpr char32_t kRestoreGlyph = IconGlyph::filterNone;
constexpr char32_t kCloseGlyph = IconGlyph::close;
constexpr char32_t kSettingsGlyph = IconGlyph::settings;
constexpr char32_t kPhoneGlyph = IconGlyph::smartphone;

// Goes through UCS-4 so that a code point above U+FFFF becomes a surrogate pair instead of being
// cut to 16 bits.
QString glyph(char32_t codePoint) {
    return QString::fromUcs4(&codePoint, 1);
}

QToolButton* windowButton(QWidget* parent, char32_t icon, const char* role, const QString& tip,
                          const QString& name) {
    auto* b = new QToolButton(parent);
    b->setText(glyph(icon));
    b->setProperty("ksRole", QString::fromLatin1(role));
    b->setToolTip(tip);
    b->setObjectName(name);
    // A click on the bar must not take the keyboard focus from the field the user is typing in.
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoRaise(true);
    return b;
}
} // namespace

TitleBar::TitleBar(QWidget* window) : QWidget(window), m_window(window) {
    setObjectName(QStringLiteral("titleBar"));
    setProperty("ksRole", QStringLiteral("titleBar"));
    setAttribute(Qt::WA_StyledBackground, true);
    setFixedHeight(40);

    m_title = new TextLabel(window->windowTitle(), this);
    // A title may contain characters that look like markup; they are shown as they are.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setProperty("ksRole", QStringLiteral("titleBarTitle"));
    // Presses on the title fall through to the bar, so the window can be dragged by its title too.
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    connect(window, &QWidget::windowTitleChanged, m_title, &QLabel::setText);

    m_shareFiles = windowButton(this, kPhoneGlyph, "windowButton", QStringLiteral("Share files with phone"),
                                QStringLiteral("shareFilesButton"));
    // Shows the settings screen in place of the signed-in home's body.
    m_settings = windowButton(this, kSettingsGlyph, "windowButton", QStringLiteral("Settings"),
                              QStringLiteral("settingsButton"));
    m_minimize = windowButton(this, kMinimizeGlyph, "windowButton", QStringLiteral("Minimize"),
                              QStringLiteral("minimizeButton"));
    m_maximize = windowButton(this, kMaximizeGlyph, "windowButton", QStringLiteral("Maximize"),
                              QStringLiteral("maximizeButton"));
    m_close = windowButton(this, kCloseGlyph, "windowClose", QStringLiteral("Close"),
                           QStringLiteral("closeButton"));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_title);
    row->addStretch(1);
    row->addWidget(m_shareFiles);
    row->addWidget(m_settings);
    row->addWidget(m_minimize);
    row->addWidget(m_maximize);
    row->addWidget(m_close);

    connect(m_shareFiles, &QToolButton::clicked, this, &TitleBar::shareFilesRequested);
    connect(m_settings, &QToolButton::clicked, this, &TitleBar::settingsRequested);
    connect(m_minimize, &QToolButton::clicked, this, [this] { m_window->showMinimized(); });
    connect(m_maximize, &QToolButton::clicked, this, [this] { toggleMaximized(); });
    // A close request goes through the window's own close handling (hide to tray or quit).
    connect(m_close, &QToolButton::clicked, this, [this] { m_window->close(); });
    // Has to come last: it touches the layout, the title and the settings button. With no leading
    // content yet, the title shows and the settings button is hidden.
    syncLeading();
}

// Puts `entry` in the row and takes ownership by reparenting it; null just removes the present
// one. The early return matters: handing in the current entry again would otherwise delete the
// very widget about to be inserted. An entry destroyed elsewhere has already turned null in the
// `QPointer`, so the delete does nothing then.
void TitleBar::setSetupEntry(QWidget* entry) {
    if (m_setupEntry == entry)
        return;
    delete m_setupEntry;
    m_setupEntry = entry;
    if (!entry)
        return;
    auto* row = static_cast<QHBoxLayout*>(layout());
    entry->setParent(this);
    row->insertWidget(row->indexOf(m_shareFiles), entry, 0, Qt::AlignVCenter);
    row->insertSpacing(row->indexOf(m_shareFiles), 6);
}

void TitleBar::setLeading(QWidget* content) {
    if (!content)
        return;
    // Taking it out before appending keeps the list free of duplicates and makes this content the
    // newest. With A, B in the list, a call with A leaves B, A, and A shows.
    m_leading.removeAll(QPointer<QWidget>(content));
    m_leading.append(content);
    // Content that goes without a release leaves the one before it, or the title.
    connect(content, &QObject::destroyed, this,
            [this] { QTimer::singleShot(0, this, [this] { syncLeading(); }); });
    auto* row = static_cast<QHBoxLayout*>(layout());
    // Content already in the row keeps its place. Released content is still a child of the bar but
    // no longer in the layout, which is why both conditions are checked.
    if (content->parentWidget() != this || row->indexOf(content) < 0) {
        content->setParent(this);
        row->insertWidget(0, content, 1);
    }
    syncLeading();
}

// The bar does not delete the content: it stays a hidden child until its owner deletes or reuses
// it. If it has moved to another parent meanwhile, it is only forgotten here and its visibility is
// left alone.
void TitleBar::releaseLeading(QWidget* content) {
    m_leading.removeAll(QPointer<QWidget>(content));
    if (content && content->parentWidget() == this) {
        layout()->removeWidget(content);
        // Leaving the layout does not hide a widget; it would stay painted at its last position.
        content->hide();
    }
    syncLeading();
}

// Searches from newest to oldest and skips entries whose widget was destroyed. With A, B, C in the
// list and C gone, B is returned.
QWidget* TitleBar::leading() const {
    for (auto it = m_leading.crbegin(); it != m_leading.crend(); ++it) {
        if (*it)
            return *it;
    }
    return nullptr;
}

void TitleBar::syncLeading() {
    QWidget* shown = leading();
    for (const QPointer<QWidget>& content : m_leading) {
        if (content)
            content->setVisible(content == shown);
    }
    // The title needs a left inset of 12; leading content starts at the very edge of the bar.
    layout()->setContentsMargins(shown ? 0 : 12, 0, 0, 0);
    m_title->setVisible(!shown);
    // The gear opens the settings in the signed-in home's body: with no home heading the bar
    // (the sign-in screens) there is nothing it could open.
    m_settings->setVisible(shown != nullptr);
}

void TitleBar::setProjectMode(bool on, bool dark) {
    m_projectMode = on;
    m_dark = dark;
    QWidget::update();
}

// Paints in layers: the style's own background, then the project gradient over it, then the bottom
// line, which must come last or the gradient would cover it.
void TitleBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &p, this);
    if (m_projectMode) {
        const QColor accent = swatch(m_dark ? Swatch::deepOrange500 : Swatch::deepOrange800);
        const QColor surface = m_dark ? AppTheme::darkSurface() : AppTheme::lightSurface();
        // Mixes the accent into the surface by hand, so the gradient's colours are opaque and hide
        // the styled background. At alpha 0.28, a channel of 0.1 in the surface and 0.9 in the
        // accent gives 0.1 × 0.72 + 0.9 × 0.28 = 0.324.
        auto over = [&](double alpha) {
            return QColor::fromRgbF(surface.redF() * (1 - alpha) + accent.redF() * alpha,
                                    surface.greenF() * (1 - alpha) + accent.greenF() * alpha,
                                    surface.blueF() * (1 - alpha) + accent.blueF() * alpha);
        };
        // The stops scale with the width: on a bar 1000 wide the tint is strongest at 0, weaker at
        // 350 and gone from 700 on.
        QLinearGradient g(0, 0, width(), 0);
        g.setColorAt(0, over(m_dark ? 0.28 : 0.16));
        g.setColorAt(0.35, over(m_dark ? 0.10 : 0.06));
        g.setColorAt(0.7, surface);
        g.setColorAt(1, surface);
        p.fillRect(rect(), g);
    }
    QColor line = palette().color(QPalette::Mid);
    p.setPen(QPen(line, 0.5));
    // The pen is centred a quarter unit above the edge so that its whole width stays inside: at
    // height 40 it covers 39.5 to 40.
    p.drawLine(QPointF(0, height() - 0.25), QPointF(width(), height() - 0.25));
}

void TitleBar::setButtonsVisible(bool visible) {
    m_minimize->setVisible(visible);
    m_maximize->setVisible(visible);
    m_close->setVisible(visible);
}

// Changes only the look of the button. `toggleMaximized` asks the window for its state, so a click
// does not depend on the glyph shown.
void TitleBar::syncMaximized(bool maximized) {
    m_maximize->setText(glyph(maximized ? kRestoreGlyph : kMaximizeGlyph));
    m_maximize->setToolTip(maximized ? QStringLiteral("Restore") : QStringLiteral("Maximize"));
}

void TitleBar::toggleMaximized() {
    if (m_window->isMaximized())
        m_window->showNormal();
    else
        m_window->showMaximized();
}

void TitleBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // The window system takes over the drag from here. The handle is null until the native
        // window exists; the press is then accepted without a move.
        if (QWindow* handle = m_window->windowHandle())
            handle->startSystemMove();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

// Qt delivers the second press of a double click as this event, not as another `mousePressEvent`,
// so it does not start a second move.
void TitleBar::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        toggleMaximized();
        event->accept();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

} // namespace ks::inline main

#include "moc_title_bar.cpp"
