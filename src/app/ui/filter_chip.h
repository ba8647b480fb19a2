#pragma once

#include <QAbstractButton>

class QVariantAnimation;

namespace ks::inline ui {

// The rounded filter pill of the workspace boards: primary colour, semibold and tinted while
// selected; muted outline otherwise. The change eases over 120 ms.
class FilterChip : public QAbstractButton {
    Q_OBJECT
public:
    FilterChip(const QString& label, bool selected, QWidget* parent = nullptr);

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont chipFont(bool selected) const;

    bool m_selected;
    qreal m_mix; // 0: unselected look, 1: selected look
    QVariantAnimation* m_anim;
};

} // namespace ks::inline ui
