#pragma once

#include <QColor>
#include <QWidget>
#include <functional>

namespace ks::inline widgets {

// A 5-wide strip with a thin line in its middle that reports horizontal drags.
class ResizeDivider : public QWidget {
    Q_OBJECT
public:
    ResizeDivider(std::function<void(double)> onDrag, QColor color, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    std::function<void(double)> m_onDrag;
    QColor m_color;
    double m_lastX = 0;
};

// Two panes side by side with a draggable divider; the left pane takes a share of the width
// that only dragging changes once the split has been laid out.
class ResizableSplit : public QWidget {
    Q_OBJECT
public:
    ResizableSplit(QWidget* left, QWidget* right, double initialRatio, double minRatio, double maxRatio,
                   QWidget* parent = nullptr);

    // A caller rebuilding the split with other ratios keeps the divider where it is.
    void setRatios(double initialRatio, double minRatio, double maxRatio);
    double ratio() const { return m_ratio < 0 ? m_initial : m_ratio; }
    // Moves the divider by dx pixels, as a drag does.
    void dragBy(double dx);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    QWidget* m_left;
    QWidget* m_right;
    ResizeDivider* m_divider;
    double m_initial;
    double m_min;
    double m_max;
    double m_ratio = -1; // set at the first layout
};

} // namespace ks::inline widgets
