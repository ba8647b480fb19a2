/*
 * Places two panes and a divider by hand, without a QLayout. The divider reports each pointer
 * step, dragBy turns it into a new share of the width, and place sets all three geometries. The
 * stored share stays negative until the first layout with a width, and ratio() answers with the
 * initial one until then.
 */
#include "widgets/resizable_split.h"

#include "theme/app_theme.h"
#include "theme/applied_theme.h"

#include <QMouseEvent>
#include <QPainter>

namespace ks::inline widgets {

namespace {
constexpr int kDividerWidth = 5;
}

ResizeDivider::ResizeDivider(std::function<void(double)> onDrag, QColor color, QWidget* parent)
    : QWidget(parent), m_onDrag(std::move(onDrag)), m_color(color) {
    setObjectName(QStringLiteral("resizeDivider"));
    setCursor(Qt::SplitHCursor);
    setFixedWidth(kDividerWidth);
}

void ResizeDivider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(m_color, 0.5));
    const double x = width() / 2.0;
    p.drawLine(QPointF(x, 0), QPointF(x, height()));
}

void ResizeDivider::mousePressEvent(QMouseEvent* event) {
    m_lastX = event->globalPosition().x();
}

// Measured in global coordinates, because the divider moves under the pointer during a drag and
// its local x would shift with it.
void ResizeDivider::mouseMoveEvent(QMouseEvent* event) {
    const double x = event->globalPosition().x();
    if (m_onDrag)
        m_onDrag(x - m_lastX);
    m_lastX = x;
}

ResizableSplit::ResizableSplit(QWidget* left, QWidget* right, double initialRatio, double minRatio,
                               double maxRatio, QWidget* parent)
    : QWidget(parent), m_left(left), m_right(right), m_initial(initialRatio), m_min(minRatio),
      m_max(maxRatio) {
    setObjectName(QStringLiteral("resizableSplit"));
    m_left->setParent(this);
    m_right->setParent(this);
    QColor line = AppliedTheme::instance().isDark() ? AppTheme::darkDivider() : AppTheme::lightDivider();
    line.setAlphaF(0.5);
    m_divider = new ResizeDivider([this](double dx) { dragBy(dx); }, line, this);
}

// Once laid out, the split keeps its share and only the limits take effect. minRatio must not
// exceed maxRatio, as std::clamp requires.
void ResizableSplit::setRatios(double initialRatio, double minRatio, double maxRatio) {
    m_initial = initialRatio;
    m_min = minRatio;
    m_max = maxRatio;
    place();
}

void ResizableSplit::dragBy(double dx) {
    const double w = width();
    if (w <= 0)
        return;
    // Starting from the clamped share lets a drag move at once after the limits have changed. At
    // width 1000 and share 0.3, a dx of 50 gives (300 + 50) / 1000 = 0.35.
    const double r = std::clamp(ratio(), m_min, m_max);
    m_ratio = std::clamp((w * r + dx) / w, m_min, m_max);
    place();
}

void ResizableSplit::resizeEvent(QResizeEvent*) {
    if (m_ratio < 0 && width() > 0)
        m_ratio = m_initial;
    place();
}

void ResizableSplit::place() {
    const int w = width();
    const int h = height();
    const double r = std::clamp(ratio(), m_min, m_max);
    // Rounded down, with the remainder going to the right pane: width 803 at 0.5 gives 401, 5 and
    // 397.
    const int leftWidth = int(w * r);
    m_left->setGeometry(0, 0, leftWidth, h);
    m_divider->setGeometry(leftWidth, 0, kDividerWidth, h);
    m_right->setGeometry(leftWidth + kDividerWidth, 0, qMax(0, w - leftWidth - kDividerWidth), h);
}

} // namespace ks::inline widgets

#include "moc_resizable_split.cpp"
