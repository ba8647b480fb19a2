#include "widgets/mermaid_renderer.h"

#include "services/diagram_engine.h"
#include "services/mermaid_theme.h"
#include "theme/app_theme.h"
#include "theme/applied_theme.h"
#include "ui/icon_button.h"
#include "ui/progress_ring.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QPainter>
#include <QVBoxLayout>

namespace ks::inline widgets {

namespace {

constexpr char16_t kZoomOutGlyph = 0xe15b; // remove
constexpr char16_t kResetGlyph = 0xe3c2;   // crop_free
constexpr char16_t kZoomInGlyph = 0xe145;  // add

QString jsonString(const QString& text) {
    return QString::fromUtf8(json::dump(Json(json::toStd(text))));
}

// The background colour filling the box with a small progress ring in its centre; pointer
// events pass through to the web view under it.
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

} // namespace

MermaidRenderer::MermaidRenderer(Config config, QWidget* parent)
    : QWidget(parent), m_config(std::move(config)), m_progress(new DiagramProgress(this)),
      m_zoomPanel(new QFrame(this)) {
    m_zoomPanel->setObjectName(QStringLiteral("mermaidZoomPanel"));
    auto* row = new QHBoxLayout(m_zoomPanel);
    row->setContentsMargins(2, 2, 2, 2);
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
        auto* button = new IconButton(b.glyph, QString::fromLatin1(b.tip), m_zoomPanel);
        button->setMinimumSize(34, 34);
        connect(button, &QToolButton::clicked, this, b.action);
        row->addWidget(button);
    }
    m_zoomPanel->hide();
    applySizing();
    applyColors();
    connect(&AppliedTheme::instance(), &AppliedTheme::changed, this, &MermaidRenderer::applyColors);
}

MermaidRenderer* MermaidRenderer::forCodeBlock(const QString& source, bool isDark, QWidget* parent) {
    return new MermaidRenderer({source, isDark, 360, false, AppTheme::panelBg(isDark), {}, {}}, parent);
}

MermaidRenderer::~MermaidRenderer() {
    // The web view is a child and goes with this widget; its answers must not reach a
    // half-destroyed renderer.
    if (m_controller)
        m_controller->setHandlers({});
    m_controller = nullptr;
}

void MermaidRenderer::setConfig(Config config) {
    const bool again = config.source != m_config.source || config.isDark != m_config.isDark;
    m_config = std::move(config);
    applySizing();
    applyColors();
    if (again && m_ready)
        renderDiagram();
}

void MermaidRenderer::zoomIn() {
    evaluate(QStringLiteral("window.__ksZoomBy(1.25)"));
}
void MermaidRenderer::zoomOut() {
    evaluate(QStringLiteral("window.__ksZoomBy(0.8)"));
}
void MermaidRenderer::zoomReset() {
    evaluate(QStringLiteral("window.__ksZoomReset()"));
}

QString MermaidRenderer::renderScript() const {
    return QStringLiteral("window.__ksRender(") + jsonString(m_config.source) + QStringLiteral(", ") +
           QString::fromUtf8(json::dump(MermaidTheme::themeVars(m_config.isDark))) + QStringLiteral(", ") +
           jsonString(MermaidTheme::backgroundCss(m_config.backgroundColor)) + QStringLiteral(", ") +
           QString::fromUtf8(json::dump(MermaidTheme::cssVars(m_config.isDark))) + QStringLiteral(");");
}

void MermaidRenderer::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_prepared) {
        m_prepared = true;
        // After this event, so that showing the transcript never waits for the engine.
        QMetaObject::invokeMethod(this, &MermaidRenderer::preparePage, Qt::QueuedConnection);
    }
}

void MermaidRenderer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeChildren();
}

void MermaidRenderer::preparePage() {
    m_hostPage = MermaidAssets::hostPage();
    if (!m_hostPage) {
        // Logged by the engine loader; the progress indicator stays.
        m_prepared = false;
        return;
    }
    createWebView();
}

void MermaidRenderer::createWebView() {
    const KsWebEngineApi* engine = DiagramEngine::api();
    if (!engine)
        return;
    m_controller = engine->createSurface(false, this);
    m_webView = m_controller->widget();
    QPointer<MermaidRenderer> self(this);
    DiagramWebSurface::Handlers handlers;
    handlers.onMermaidReady = [self] {
        if (self)
            self->onReady();
    };
    handlers.onMermaidRender = [self](const QJsonValue& ok, const QJsonValue& message) {
        if (self)
            self->onRenderAnswer(ok, message);
    };
    handlers.onLoadFinished = [self](bool) {
        if (self)
            self->onReady();
    };
    m_controller->setHandlers(std::move(handlers));
    applyColors();
    m_controller->loadPage(*m_hostPage);
    m_webView->show();
    m_webView->lower();
    m_zoomPanel->show();
    m_zoomPanel->raise();
    m_progress->raise();
    placeChildren();
}

void MermaidRenderer::onReady() {
    if (m_ready)
        return;
    m_ready = true;
    renderDiagram();
}

void MermaidRenderer::renderDiagram() {
    if (!m_controller || !m_ready)
        return;
    m_controller->evaluate(renderScript(), nullptr);
}

void MermaidRenderer::onRenderAnswer(const QJsonValue& ok, const QJsonValue& message) {
    const bool success = ok.isBool() && ok.toBool();
    QString text;
    if (message.isString())
        text = message.toString();
    else if (!message.isNull() && !message.isUndefined())
        text = QString::fromUtf8(QJsonDocument(QJsonArray{message}).toJson(QJsonDocument::Compact))
                   .mid(1)
                   .chopped(1);
    if (!m_rendered) {
        m_rendered = true;
        m_progress->hide();
    }
    if (success) {
        if (m_config.onRenderSuccess)
            m_config.onRenderSuccess();
    } else if (m_config.onRenderError) {
        m_config.onRenderError(text);
    }
}

void MermaidRenderer::evaluate(const QString& script) {
    if (m_controller)
        m_controller->evaluate(script, nullptr);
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
    const QColor fill = m_config.backgroundColor.isValid() ? m_config.backgroundColor : theme.scheme.surface;
    static_cast<DiagramProgress*>(m_progress)->fill = fill;
    m_progress->update();
    // The page is drawn on the same colour as the box, opaque, so the zoom buttons stay above it.
    if (m_controller) {
        QColor page = fill;
        page.setAlpha(255);
        m_controller->setPageBackground(page);
    }
    QColor panel = theme.scheme.surfaceContainerHighest;
    panel.setAlphaF(0.85f);
    m_zoomPanel->setStyleSheet(
        QStringLiteral("QFrame#mermaidZoomPanel { background: %1; border-radius: 8px; }")
            .arg(panel.name(QColor::HexArgb)));
    for (auto* button : m_zoomPanel->findChildren<IconButton*>())
        button->setColors(theme.scheme.onSurface, QColor(), 18);
}

void MermaidRenderer::placeChildren() {
    m_progress->setGeometry(rect());
    if (m_webView)
        m_webView->setGeometry(rect());
    m_zoomPanel->adjustSize();
    const QSize panel = m_zoomPanel->sizeHint();
    m_zoomPanel->setGeometry(width() - 8 - panel.width(), height() - 8 - panel.height(), panel.width(),
                             panel.height());
}

} // namespace ks::inline widgets
