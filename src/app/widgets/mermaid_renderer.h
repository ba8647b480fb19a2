#pragma once

#include <QColor>
#include <QCoro/QCoroTask>
#include <QPointF>
#include <QRectF>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QScrollBar;
class QTimer;

namespace ks::inline services {
struct MermaidPicture;
struct MermaidPictureRequest;
}

namespace ks::inline widgets {

// One Mermaid diagram source, shown as a zoomable picture drawn on the process's one warm
// diagram page, themed for a light or dark surface. The view itself is a plain widget: the
// wheel scrolls whatever it sits in (Ctrl and the wheel zoom), and it costs a picture, not a
// web page, whether it is on screen or not. The web engine starts when the first diagram is
// made, never before.
class MermaidRenderer : public QWidget {
    Q_OBJECT
public:
    struct Config {
        QString source;
        // The surrounding surface is dark: lines and texts that stand on it turn light.
        bool isDark = false;
        // Used when not expanding (code blocks and diagram lists use 360).
        int height = 360;
        bool expand = false;
        // Behind the diagram; invalid for the theme's surface colour.
        QColor backgroundColor;
        std::function<void(const QString& message)> onRenderError;
        std::function<void()> onRenderSuccess;
    };

    explicit MermaidRenderer(Config config, QWidget* parent = nullptr);
    // The view of a reply's code block tagged mermaid: 360 high, on the theme's panel colour.
    static MermaidRenderer* forCodeBlock(const QString& source, bool isDark, QWidget* parent = nullptr);
    ~MermaidRenderer() override;

    const Config& config() const { return m_config; }
    // The view rebuilt with new settings: drawn again when the source, the dark flag or the
    // background changed; the diagram shown so far stays until the new one is there.
    void setConfig(Config config);

    void zoomIn();
    void zoomOut();
    void zoomReset();
    double zoom() const { return m_zoom; }

    // What the view shows: nothing yet (the progress ring), a picture (maybe of older
    // settings while the right one is drawn), or a failure.
    const MermaidPicture& picture() const { return *m_picture; }
    // The picture shown is the one of the current settings.
    bool isCurrent() const;
    // What the view says of a diagram it could not draw, in place of the engine's own message
    // (which still reaches onRenderError); empty: that message.
    void setFailureText(const QString& text);
    // The text on the note of a diagram that could not be drawn; empty while none is shown.
    QString failureNote() const;
    // Where the picture is drawn, in the view's coordinates. At zoom 1 a diagram is shrunk to
    // fit the view, but never so far that its smallest text is drawn smaller than the small
    // text around it: one that would be is shown larger than the view, from its start, and
    // scrolls in it (its scroll bars, a drag, or the wheel sideways).
    QRectF pictureRect() const;
    // The size of the small text around the view, that a diagram's text keeps at zoom 1.
    static double readableTextSize();

    // The size of the zoom controls in the bottom right corner.
    static QSize controlsSize();

    // The picture was let go while the view was off screen; it is drawn again (or taken from
    // the kept pictures) when the view shows again.
    bool pictureDropped() const { return m_dropped; }
    // Views off screen let their pictures go this long after they were last seen, so that a
    // chat of many diagrams holds the pictures of those in view (and the few kept).
    static constexpr int kDropAfterMs = 2'000;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    friend class MermaidRendererTestAccess;

    MermaidPictureRequest request() const;
    QColor boxColor() const;
    void applySizing();
    void applyColors();
    void placeChildren();
    // Asks for the picture of the current settings after `delayMs`, unless it is shown.
    void schedule(int delayMs);
    void startDrawing();
    QCoro::Task<void> drawFor(quint64 ticket, MermaidPictureRequest request);
    // Shows `picture`; `current`: it answers the settings of `m_shownFor` (callbacks run).
    void present(const MermaidPicture& picture, bool current);
    // Lets the picture go when the view is not on screen.
    void dropIfUnseen();
    // A dropped picture back from the kept ones, if they still have it.
    bool restore();
    bool needsPicture() const;
    bool onScreen() const;
    void zoomAround(double factor, QPointF at);
    // Where the picture goes at zoom 1, before any pan.
    QRectF basePlace() const;
    void clampPan();
    // The scroll bars follow the picture's place: shown along a side it overflows.
    void updateScrollBars();
    std::optional<QUrl> linkAt(QPointF at) const;
    void updateCursor(QPointF at);

    Config m_config;
    QString m_failureText;
    // Held apart so the areas that show diagrams need not see the diagram service.
    std::unique_ptr<MermaidPicture> m_picture;
    // The picture was drawn for `m_shownFor` (not a stand-in of other settings).
    bool m_current = false;
    std::unique_ptr<MermaidPictureRequest> m_shownFor;
    // A new request supersedes the ones before.
    quint64 m_ticket = 0;
    double m_zoom = 1;
    QPointF m_pan;
    std::optional<QPointF> m_pressAt;
    QPointF m_panAtPress;
    bool m_dragged = false;
    bool m_dropped = false;
    // The picture dropped is being drawn again: it reached the callbacks before.
    bool m_redrawing = false;
    QTimer* m_delay;
    QWidget* m_progress;
    QWidget* m_controls;
    QScrollBar* m_across;
    QScrollBar* m_down;
};

} // namespace ks::inline widgets
