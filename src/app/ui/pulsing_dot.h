#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace ks::inline ui {

// An 8-pixel dot that breathes (opacity 0.3 to 1.0 and back, 900 ms each way) for as long as it
// is shown: work under way on the server.
class PulsingDot : public QWidget {
    Q_OBJECT
public:
    explicit PulsingDot(const QColor& color, QWidget* parent = nullptr);

    QColor color() const { return m_color; }
    qreal opacity() const { return m_opacity; }
    bool isPulsing() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QColor m_color;
    qreal m_opacity = 0.3;
    QVariantAnimation* m_anim;
};

} // namespace ks::inline ui
