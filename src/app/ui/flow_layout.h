#pragma once

#include <QLayout>
#include <QList>

namespace ks::inline ui {

// Lays its items out left to right at their preferred sizes and wraps them onto further
// lines; an item wider than the whole line is narrowed to it.
class FlowLayout : public QLayout {
public:
    FlowLayout(QWidget* parent, int hSpacing, int vSpacing);
    // Not yet installed on a widget: for nesting in another layout.
    FlowLayout(int hSpacing, int vSpacing);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int i) const override;
    QLayoutItem* takeAt(int i) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    // The width that puts every item on one line.
    int oneLineWidth() const;

private:
    int place(const QRect& r, bool apply) const;

    QList<QLayoutItem*> m_items;
    int m_h;
    int m_v;
};

} // namespace ks::inline ui
