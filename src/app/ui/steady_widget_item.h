#pragma once

#include <QLayoutItem>
#include <QRect>

class QWidget;

namespace ks::inline ui {

// A widget's place in a layout that passes a geometry on to the widget only when it differs
// from the last one. Qt's own item sets it every time the layout runs, and a widget given its
// own unchanged geometry still has its parent's record of opaque children dropped: in a
// column of hundreds of parts (a long reply), each pass would then walk them all when painting.
class SteadyWidgetItem : public QWidgetItemV2 {
public:
    explicit SteadyWidgetItem(QWidget* widget);

    void setGeometry(const QRect& rect) override;

private:
    // The rectangle last given and where the widget was put for it.
    QRect m_given;
    QRect m_placed;
};

} // namespace ks::inline ui
