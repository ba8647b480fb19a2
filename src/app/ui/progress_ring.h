#pragma once

#include <QWidget>

class QVariantAnimation;

namespace ks::inline ui {

// An indeterminate circular progress indicator in the palette's accent (Highlight) colour.
// It spins only while shown.
class ProgressRing : public QWidget {
    Q_OBJECT
public:
    explicit ProgressRing(int diameter = 36, qreal strokeWidth = 3.5, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    qreal m_stroke;
    int m_angle = 0;
    QVariantAnimation* m_spin;
};

} // namespace ks::inline ui
