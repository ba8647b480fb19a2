#pragma once

#include <QLayoutItem>
#include <QRect>
#include <functional>

namespace ks::inline widgets {

// The room a piece without its view keeps in its group: as high as the piece is estimated to be
// (or was measured to be, once its view was let go), and none at all, spacing included, when the
// piece shows nothing.
class PieceSlot : public QLayoutItem {
public:
    explicit PieceSlot(std::function<int(int)> height) : m_height(std::move(height)) {}
    void setEmpty(bool empty) { m_empty = empty; }
    // Without a width given, at the width the piece has (or will most likely get).
    QSize sizeHint() const override { return {0, heightForWidth(m_rect.width() > 0 ? m_rect.width() : -1)}; }
    QSize minimumSize() const override { return {0, sizeHint().height()}; }
    QSize maximumSize() const override { return {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX}; }
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool isEmpty() const override { return m_empty; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return m_empty ? 0 : m_height(width); }
    int minimumHeightForWidth(int width) const override { return heightForWidth(width); }
    void setGeometry(const QRect& rect) override { m_rect = rect; }
    QRect geometry() const override { return m_rect; }

private:
    std::function<int(int)> m_height;
    QRect m_rect;
    bool m_empty = false;
};

} // namespace ks::inline widgets
