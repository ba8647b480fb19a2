/*
 * Declares a Qt layout whose height depends on its width: Qt asks `heightForWidth` first and then
 * places the items through `setGeometry`.
 */
#pragma once

#include <QLayout>
#include <QList>

namespace ks::inline ui_kit {

// Lays its items from the start onto as many lines as the width needs.
class KsFlowLayout : public QLayout {
public:
    KsFlowLayout(int spacing, int lineSpacing, QWidget* parent = nullptr);
    ~KsFlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(m_items.size()); }
    // `value` gives null for an index out of range, which is how Qt's layout code detects the end
    // of the items.
    QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    void setGeometry(const QRect& rect) override;
    QSize sizeHint() const override { return minimumSize(); }
    QSize minimumSize() const override;

private:
    // Returns the height used; items are moved only if `apply` is true.
    int arrange(const QRect& rect, bool apply) const;

    // The layout items are owned and deleted by the destructor; their widgets are not.
    QList<QLayoutItem*> m_items;
    int m_spacing;
    int m_lineSpacing;
};

} // namespace ks::inline ui_kit
