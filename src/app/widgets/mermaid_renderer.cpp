#include "widgets/mermaid_renderer.h"

#include "services/mermaid_page.h"
#include "services/mermaid_pictures.h"
#include "shared/external_url.h"
#include "shared/icon_glyphs.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "theme/mermaid_theme.h"
#include "ui/icon_button.h"
#include "ui/progress_ring.h"
#include "widgets/code_font.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace ks::inline widgets {

namespace {

constexpr char16_t kZoomOutGlyph = IconGlyph::remove;
constexpr char16_t kResetGlyph = IconGlyph::cropFree;
constexpr char16_t kZoomInGlyph = IconGlyph::add;
constexpr int kButton = 34;
constexpr int kControlsPadding = 2;
constexpr double kMinZoom = 0.25;
constexpr double kMaxZoom = 8;
// After a zoom step or a resize, the sharper picture is asked for once the user pauses.
constexpr int kSettleMs = 150;
// A diagram that is still arriving is drawn once it stops growing for this long.
constexpr int kArrivingMs = 300;
// What a drag must keep of the picture inside the view.
constexpr double kKeepVisible = 40;
// How far one notch of a sideways wheel moves a picture wider than the view.
constexpr double kWheelStep = 60;

// Lets the pictures of views off screen go, checking every few seconds while any view holds
// one.
class PictureSweep : public QObject {
public:
    static PictureSweep& instance() {
        static auto* sweep = new PictureSweep(qApp);
        return *sweep;
    }
    void add(MermaidRenderer* view) {
        m_views.insert(view);
        if (!m_timer.isActive())
            m_timer.start();
    }
    void remove(MermaidRenderer* view) {
        m_views.remove(view);
        if (m_views.isEmpty())
            m_timer.stop();
    }
    std::function<void(MermaidRenderer*)> drop;

private:
    explicit PictureSweep(QObject* parent) : QObject(parent) {
        m_timer.setInterval(MermaidRenderer::kDropAfterMs);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const QSet<MermaidRenderer*> views = m_views;
            for (MermaidRenderer* view : views)
                if (m_views.contains(view))
                    drop(view);
        });
    }
    QSet<MermaidRenderer*> m_views;
    QTimer m_timer;
};

// The background colour filling the box with a small progress ring in its centre, until
// the first picture is there.
class DiagramProgress : public QWidget {
public:
    explicit DiagramProgress(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new ProgressRing(22, 2.5, this), 0, Qt::AlignCenter);
    }
    QColor fill;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), fill);
    }
};

// The three zoom buttons on one rounded panel.
class ZoomControls : public QWidget {
public:
    explicit ZoomControls(MermaidRenderer* view) : QWidget(view) {
        setObjectName(QStringLiteral("mermaidZoomPanel"));
        setFixedSize(MermaidRenderer::controlsSize());
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(kControlsPadding, kControlsPadding, kControlsPadding, kControlsPadding);
        row->setSpacing(0);
        const struct {
            char16_t glyph;
            const char* tip;
            void (MermaidRenderer::*action)();
        } buttons[] = {
            {kZoomOutGlyph, "Zoom out", &MermaidRenderer::zoomOut},
            {kResetGlyph, "Reset", &MermaidRenderer::zoomReset},
            {kZoomInGlyph, "Zoom in", &MermaidRenderer::zoomIn},
        };
        for (const auto& b : buttons) {
            auto* button = new IconButton(b.glyph, QString::fromLatin1(b.tip), this);
            button->setFixedSize(kButton, kButton);
            connect(button, &QToolButton::clicked, view, b.action);
            row->addWidget(button);
        }
    }
    void setColors(const QColor& panel, const QColor& glyph) {
        m_fill = panel;
        for (auto* button : findChildren<IconButton*>())
            button->setColors(glyph, QColor(), 18);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_fill);
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }

private:
    QColor m_fill;
};

QColor cssColor(const Json& vars, const char* name) {
    return QColor(QString::fromStdString(vars.value(name, std::string())));
}

} // namespace

QSize MermaidRenderer::controlsSize() {
    return QSize(3 * kButton + 2 * kControlsPadding, kButton + 2 * kControlsPadding);
}

MermaidRenderer::MermaidRenderer(Config config, QWidget* parent)
    : QWidget(parent), m_config(std::move(config)), m_picture(std::make_unique<MermaidPicture>()),
      m_shownFor(std::make_unique<MermaidPictureRequest>()), m_delay(new QTimer(this)),
      m_progress(new DiagramProgress(this)), m_controls(new ZoomControls(this)),
      m_across(new QScrollBar(Qt::Horizontal, this)), m_down(new QScrollBar(Qt::Vertical, this)) {
    setObjectName(QStringLiteral("mermaidRenderer"));
    setFocusPolicy(Qt::ClickFocus);
    setMouseTracking(true);
    m_delay->setSingleShot(true);
    connect(m_delay, &QTimer::timeout, this, &MermaidRenderer::startDrawing);
    m_controls->hide();
    // A picture larger than the view shows where it is scrolled to, as a wide code block does.
    for (QScrollBar* bar : {m_across, m_down}) {
        bar->hide();
        bar->setCursor(Qt::ArrowCursor);
        connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
            const QRectF r = pictureRect();
            if (bar == m_across)
                m_pan.rx() += -value - r.left();
            else
                m_pan.ry() += -value - r.top();
            clampPan();
            update();
        });
    }
    applySizing();
    applyColors();
    connect(&AppliedTheme::instance(), &AppliedTheme::changed, this, [this] {
        applyColors();
        schedule(0);
    });
    // A view rebuilt (a theme switch, a reply loaded again) shows the diagram it had at once,
    // in its old colours if need be, until its own picture is there.
    if (std::optional<MermaidPicture> before = MermaidPictures::instance().lastOf(m_config.source))
        present(*before, false);
    // The first diagram starts the engine, while the rest of its reply still arrives.
    if (!MermaidPage::instance().isStarted())
        QTimer::singleShot(0, &MermaidPage::instance(), [] { MermaidPage::instance().start(); });
}

MermaidRenderer* MermaidRenderer::forCodeBlock(const QString& source, bool isDark, QWidget* parent) {
    return new MermaidRenderer({source, isDark, 360, false, AppTheme::panelBg(isDark), {}, {}}, parent);
}

MermaidRenderer::~MermaidRenderer() {
    PictureSweep::instance().remove(this);
}

void MermaidRenderer::dropIfUnseen() {
    if (m_picture->state != MermaidPicture::State::Drawn || m_dropped) {
        PictureSweep::instance().remove(this);
        return;
    }
    if (onScreen())
        return;
    // The size and links stay: the view keeps its place and its layout.
    m_picture->image = QImage();
    m_dropped = true;
    m_redrawing = true;
    m_delay->stop();
    ++m_ticket;
    PictureSweep::instance().remove(this);
}

bool MermaidRenderer::restore() {
    const MermaidPictureRequest now = request();
    std::optional<MermaidPicture> kept = MermaidPictures::instance().cached(now);
    if (!kept)
        return false;
    *m_shownFor = now;
    present(*kept, true);
    return true;
}

void MermaidRenderer::setConfig(Config config) {
    m_config = std::move(config);
    m_redrawing = false;
    applySizing();
    applyColors();
    schedule(0);
}

void MermaidRenderer::zoomIn() {
    zoomAround(1.25, QRectF(rect()).center());
}

void MermaidRenderer::zoomOut() {
    zoomAround(0.8, QRectF(rect()).center());
}

void MermaidRenderer::zoomReset() {
    m_zoom = 1;
    m_pan = QPointF();
    clampPan();
    update();
    schedule(kSettleMs);
}

double MermaidRenderer::readableTextSize() {
    return AppliedTheme::instance().theme().style(KsTextRole::BodySmall).size;
}

QRectF MermaidRenderer::basePlace() const {
    return MermaidLayout::place(m_picture->natural, QSizeF(size()), QSizeF(controlsSize()),
                                MermaidLayout::leastScale(m_picture->smallestText, readableTextSize()));
}

QRectF MermaidRenderer::pictureRect() const {
    if (m_picture->state != MermaidPicture::State::Drawn)
        return {};
    const QRectF base = basePlace();
    const QSizeF zoomed = base.size() * m_zoom;
    return QRectF(base.center() - QPointF(zoomed.width() / 2, zoomed.height() / 2) + m_pan, zoomed);
}

MermaidPictureRequest MermaidRenderer::request() const {
    MermaidPictureRequest r;
    r.source = m_config.source;
    r.dark = m_config.isDark;
    r.box = boxColor();
    r.area = QSizeF(size());
    r.controls = QSizeF(controlsSize());
    r.zoom = m_zoom;
    r.ratio = devicePixelRatioF();
    r.readableText = readableTextSize();
    return r;
}

QColor MermaidRenderer::boxColor() const {
    QColor fill = m_config.backgroundColor.isValid() ? m_config.backgroundColor
                                                     : AppliedTheme::instance().theme().scheme.surface;
    fill.setAlpha(255);
    return fill;
}

void MermaidRenderer::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    schedule(0);
}

void MermaidRenderer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeChildren();
    clampPan();
    schedule(m_picture->state == MermaidPicture::State::Drawn ? kSettleMs : 0);
}

bool MermaidRenderer::isCurrent() const {
    return m_current && m_shownFor->source == m_config.source && m_shownFor->dark == m_config.isDark &&
           m_shownFor->box == boxColor();
}

bool MermaidRenderer::needsPicture() const {
    if (!isCurrent() || m_dropped)
        return true;
    if (m_picture->state != MermaidPicture::State::Drawn)
        return false;
    const MermaidPictureRequest now = request();
    if (!qFuzzyCompare(m_picture->image.devicePixelRatio(), std::max(0.5, now.ratio)))
        return true;
    // Sharp enough for the size it is drawn at, and not far larger than it.
    const double wanted = MermaidLayout::factorFor(m_picture->natural, m_picture->smallestText, now);
    return std::abs(wanted / m_picture->factor - 1) > 0.08;
}

void MermaidRenderer::schedule(int delayMs) {
    if (!isVisible() || !needsPicture())
        return;
    if (m_picture->state == MermaidPicture::State::None &&
        MermaidPictures::instance().arriving(m_config.source))
        delayMs = std::max(delayMs, kArrivingMs);
    m_delay->start(delayMs);
}

void MermaidRenderer::startDrawing() {
    if (!needsPicture())
        return;
    drawFor(++m_ticket, request());
}

QCoro::Task<void> MermaidRenderer::drawFor(quint64 ticket, MermaidPictureRequest request) {
    QPointer<MermaidRenderer> self(this);
    // A view on screen goes before the ones scrolled away; a view that has gone, or asked
    // again since, gives its place up.
    const std::function<int()> rank = [self, ticket] {
        if (!self || self->m_ticket != ticket)
            return -1;
        return self->onScreen() ? 0 : 2;
    };
    const MermaidPicture picture = co_await MermaidPictures::instance().draw(request, rank);
    if (!self || self->m_ticket != ticket)
        co_return;
    if (picture.state == MermaidPicture::State::None || picture.state == MermaidPicture::State::Unavailable)
        co_return; // nothing to show: the progress ring stays
    *self->m_shownFor = std::move(request);
    self->present(picture, true);
}

void MermaidRenderer::present(const MermaidPicture& picture, bool current) {
    *m_picture = picture;
    m_current = current;
    m_dropped = false;
    if (!current)
        m_redrawing = false;
    if (picture.state == MermaidPicture::State::Drawn) {
        static bool sweepReady = [] {
            PictureSweep::instance().drop = [](MermaidRenderer* view) { view->dropIfUnseen(); };
            return true;
        }();
        Q_UNUSED(sweepReady);
        PictureSweep::instance().add(this);
    }
    m_progress->hide();
    m_controls->setVisible(picture.state == MermaidPicture::State::Drawn);
    clampPan();
    update();
    if (!current)
        return;
    // A picture back after a drop is the one reported before.
    if (std::exchange(m_redrawing, false) && picture.state == MermaidPicture::State::Drawn)
        return;
    // After everything above: a callback may rebuild what holds this view.
    if (picture.state == MermaidPicture::State::Drawn) {
        if (m_config.onRenderSuccess)
            m_config.onRenderSuccess();
    } else if (picture.state == MermaidPicture::State::Failed && m_config.onRenderError) {
        m_config.onRenderError(picture.message);
    }
}

void MermaidRenderer::setFailureText(const QString& text) {
    m_failureText = text;
    update();
}

QString MermaidRenderer::failureNote() const {
    if (m_picture->state != MermaidPicture::State::Failed)
        return {};
    return m_failureText.isEmpty() ? m_picture->message : m_failureText;
}

bool MermaidRenderer::onScreen() const {
    return isVisible() && !visibleRegion().isEmpty();
}

void MermaidRenderer::paintEvent(QPaintEvent*) {
    // Back on screen after its picture went: the kept one at once, or a new one soon.
    if (m_dropped && !restore())
        schedule(0);
    QPainter painter(this);
    painter.fillRect(rect(), boxColor());
    if (m_picture->state == MermaidPicture::State::Drawn) {
        const QRectF target = pictureRect();
        const QSizeF source = QSizeF(m_picture->image.size()) / m_picture->image.devicePixelRatio();
        const bool exact = std::abs(target.width() - source.width()) < 0.5 &&
                           std::abs(target.height() - source.height()) < 0.5;
        painter.setRenderHint(QPainter::SmoothPixmapTransform, !exact);
        painter.drawImage(exact ? QRectF(target.topLeft().toPoint(), source) : target, m_picture->image);
        return;
    }
    const QString note = failureNote();
    if (note.isEmpty())
        return;
    // What the page said about a diagram it could not draw (in the code's font, as it quotes the
    // source), or what the view was told to say instead, on a note.
    const Json palette = MermaidTheme::cssVars(m_config.isDark);
    painter.setFont(m_failureText.isEmpty() ? CodeFont::font(9.5) : font());
    const int width = std::max(80, std::min(this->width() - 32, 560));
    const QRect textRect =
        painter.fontMetrics().boundingRect(QRect(0, 0, width - 28, 10'000), Qt::TextWordWrap, note);
    const int height = std::min(textRect.height() + 24, this->height() - 16);
    const QRect box(rect().center().x() - width / 2, rect().center().y() - height / 2, width, height);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(cssColor(palette, "--ks-note-border"), 1));
    painter.setBrush(cssColor(palette, "--ks-note-bg"));
    painter.drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.setPen(cssColor(palette, "--ks-text"));
    painter.setClipRect(box.adjusted(14, 12, -14, -12));
    painter.drawText(box.adjusted(14, 12, -14, -12), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, note);
}

void MermaidRenderer::wheelEvent(QWheelEvent* event) {
    // The wheel belongs to what the diagram sits in (a reply scrolls past it); Ctrl and the
    // wheel zoom, as in a browser. A picture wider than the view takes the sideways wheel.
    if (!(event->modifiers() & Qt::ControlModifier) && event->angleDelta().x() != 0 &&
        m_across->isVisible()) {
        m_across->setValue(m_across->value() - qRound(event->angleDelta().x() / 120.0 * kWheelStep));
        event->accept();
        return;
    }
    if (!(event->modifiers() & Qt::ControlModifier) || m_picture->state != MermaidPicture::State::Drawn) {
        event->ignore();
        return;
    }
    const double steps = event->angleDelta().y() / 120.0;
    if (steps != 0)
        zoomAround(std::pow(1.25, steps), event->position());
    event->accept();
}

bool MermaidRenderer::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture &&
            m_picture->state == MermaidPicture::State::Drawn) {
            zoomAround(1 + gesture->value(), gesture->position());
            return true;
        }
    }
    return QWidget::event(event);
}

void MermaidRenderer::zoomAround(double factor, QPointF at) {
    if (m_picture->state != MermaidPicture::State::Drawn)
        return;
    // Zoomed out, a diagram shown larger than its view to keep its text readable still shrinks
    // as far as a fitted one does: to a quarter of the size that fits.
    const QRectF base = basePlace();
    const QRectF fitted = MermaidLayout::place(m_picture->natural, QSizeF(size()), QSizeF(controlsSize()));
    const double least =
        base.width() > 0 ? kMinZoom * std::min(1.0, fitted.width() / base.width()) : kMinZoom;
    const double zoom = std::clamp(m_zoom * factor, least, kMaxZoom);
    if (qFuzzyCompare(zoom, m_zoom))
        return;
    // The point under `at` stays where it is.
    const QPointF centre = base.center();
    m_pan = at - centre - (at - centre - m_pan) * (zoom / m_zoom);
    m_zoom = zoom;
    clampPan();
    update();
    schedule(kSettleMs);
}

void MermaidRenderer::clampPan() {
    const QRectF r = pictureRect();
    if (r.isEmpty()) {
        updateScrollBars();
        return;
    }
    // Along a side the picture overflows it covers the view, as a scrolled page does; along
    // one it fits, a drag may move it about as long as some of it stays in view.
    const auto clamp = [](double start, double length, double room) {
        if (length > room)
            return std::clamp(start, room - length, 0.0) - start;
        const double keep = std::min(kKeepVisible, length);
        if (start + length < keep)
            return keep - (start + length);
        if (start > room - keep)
            return (room - keep) - start;
        return 0.0;
    };
    m_pan.rx() += clamp(r.left(), r.width(), width());
    m_pan.ry() += clamp(r.top(), r.height(), height());
    updateScrollBars();
}

void MermaidRenderer::updateScrollBars() {
    const QRectF r = pictureRect();
    const struct {
        QScrollBar* bar;
        double start, length, room;
    } sides[] = {{m_across, r.left(), r.width(), double(width())},
                 {m_down, r.top(), r.height(), double(height())}};
    for (const auto& side : sides) {
        const int overflow = r.isEmpty() ? 0 : int(std::floor(side.length - side.room));
        if (overflow <= 0) {
            side.bar->hide();
            continue;
        }
        const QSignalBlocker quiet(side.bar);
        side.bar->setRange(0, overflow);
        side.bar->setPageStep(int(side.room));
        side.bar->setSingleStep(int(kWheelStep));
        side.bar->setValue(qRound(-side.start));
        side.bar->show();
    }
}

std::optional<QUrl> MermaidRenderer::linkAt(QPointF at) const {
    const QRectF r = pictureRect();
    if (r.isEmpty() || m_picture->natural.width() <= 0)
        return std::nullopt;
    const double scale = r.width() / m_picture->natural.width();
    const QPointF point = (at - r.topLeft()) / scale;
    for (const MermaidLink& link : m_picture->links)
        if (link.rect.contains(point))
            return link.url;
    return std::nullopt;
}

void MermaidRenderer::updateCursor(QPointF at) {
    if (m_pressAt && m_dragged)
        setCursor(Qt::ClosedHandCursor);
    else if (linkAt(at))
        setCursor(Qt::PointingHandCursor);
    else if (m_picture->state == MermaidPicture::State::Drawn && pictureRect().contains(at))
        setCursor(Qt::OpenHandCursor);
    else
        unsetCursor();
}

void MermaidRenderer::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || m_picture->state != MermaidPicture::State::Drawn) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressAt = event->position();
    m_panAtPress = m_pan;
    m_dragged = false;
    event->accept();
}

void MermaidRenderer::mouseMoveEvent(QMouseEvent* event) {
    if (m_pressAt) {
        const QPointF moved = event->position() - *m_pressAt;
        if (!m_dragged && moved.manhattanLength() > 4)
            m_dragged = true;
        if (m_dragged) {
            m_pan = m_panAtPress + moved;
            clampPan();
            update();
        }
    }
    updateCursor(event->position());
}

void MermaidRenderer::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_pressAt || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const bool dragged = m_dragged;
    m_pressAt.reset();
    m_dragged = false;
    if (!dragged) {
        if (const std::optional<QUrl> link = linkAt(event->position()))
            openExternalUrl(*link);
    }
    updateCursor(event->position());
}

void MermaidRenderer::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && m_picture->state == MermaidPicture::State::Drawn) {
        zoomReset();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void MermaidRenderer::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        zoomIn();
        return;
    case Qt::Key_Minus:
        zoomOut();
        return;
    case Qt::Key_0:
        zoomReset();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void MermaidRenderer::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    unsetCursor();
}

void MermaidRenderer::applySizing() {
    if (m_config.expand) {
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    } else {
        setFixedHeight(qMax(0, m_config.height));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
}

void MermaidRenderer::applyColors() {
    const KsToolkitTheme& theme = AppliedTheme::instance().theme();
    static_cast<DiagramProgress*>(m_progress)->fill = boxColor();
    m_progress->update();
    QColor panel = theme.scheme.surfaceContainerHighest;
    panel.setAlphaF(0.85f);
    static_cast<ZoomControls*>(m_controls)->setColors(panel, theme.scheme.onSurface);
    update();
}

void MermaidRenderer::placeChildren() {
    m_progress->setGeometry(rect());
    const QSize controls = controlsSize();
    m_controls->move(width() - 8 - controls.width(), height() - 8 - controls.height());
    // Along the bottom and the right edge, clear of the controls in the corner.
    const int thickness = m_across->sizeHint().height();
    m_across->setGeometry(0, height() - thickness, std::max(0, width() - controls.width() - 16), thickness);
    const int breadth = m_down->sizeHint().width();
    m_down->setGeometry(width() - breadth, 0, breadth, std::max(0, height() - controls.height() - 16));
}

} // namespace ks::inline widgets

#include "moc_mermaid_renderer.cpp"
