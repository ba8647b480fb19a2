#pragma once

#include <QColor>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>

namespace ks::inline services {
class DiagramWebSurface;
}
class QFrame;
class QJsonValue;

namespace ks::inline widgets {

// One Mermaid diagram source, rendered in an embedded web view on the diagram host page,
// themed for a light or dark surface and zoomable. The web engine is loaded when the first
// diagram is shown, never before.
class MermaidRenderer : public QWidget {
    Q_OBJECT
public:
    struct Config {
        QString source;
        // The surrounding surface is dark: lines and titles turn light.
        bool isDark = false;
        // Used when not expanding (code blocks and diagram lists use 360).
        int height = 360;
        bool expand = false;
        // Behind the diagram; invalid for none.
        QColor backgroundColor;
        std::function<void(const QString& message)> onRenderError;
        std::function<void()> onRenderSuccess;
    };

    explicit MermaidRenderer(Config config, QWidget* parent = nullptr);
    // The view of a reply's code block tagged mermaid: 360 high, on the theme's panel colour.
    static MermaidRenderer* forCodeBlock(const QString& source, bool isDark, QWidget* parent = nullptr);
    ~MermaidRenderer() override;

    const Config& config() const { return m_config; }
    // The view rebuilt with new settings: renders again only when the source or the dark
    // flag changed.
    void setConfig(Config config);

    void zoomIn();
    void zoomOut();
    void zoomReset();

    // The page's render call for the current settings.
    QString renderScript() const;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class MermaidRendererTestAccess;

    void preparePage();
    void createWebView();
    void onReady();
    void renderDiagram();
    void onRenderAnswer(const QJsonValue& ok, const QJsonValue& message);
    void evaluate(const QString& script);
    void applySizing();
    void applyColors();
    void placeChildren();

    Config m_config;
    std::optional<QUrl> m_hostPage;
    // Dropped with the web view, so late evaluations never run.
    DiagramWebSurface* m_controller = nullptr;
    QPointer<QWidget> m_webView;
    bool m_ready = false;
    bool m_rendered = false;
    bool m_prepared = false;
    QWidget* m_progress;
    QFrame* m_zoomPanel;
};

} // namespace ks::inline widgets
