#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace ks::inline autopilot {

// A solid dot with a halo that swells and fades, over and over, while the dot is shown.
class PulsingIndicator : public QWidget {
    Q_OBJECT
public:
    explicit PulsingIndicator(const QColor& color, QWidget* parent = nullptr);
    bool isPulsing() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QColor m_color;
    QVariantAnimation* m_pulse;
};

} // namespace ks::inline autopilot
