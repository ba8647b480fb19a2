#pragma once

#include <QRect>
#include <QScrollBar>

namespace ks::inline ui {

// A scroll bar that paints again only what a change of its range or value changes on screen.
// A plain one paints itself whole at every change: a view that grows while a reply streams into
// it would have the whole bar painted at every new line, though the handle moved by less than
// a pixel or only its few pixels changed.
class SteadyScrollBar : public QScrollBar {
    Q_OBJECT
public:
    explicit SteadyScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

    // A new range and value at once. Set one after the other, a view that follows its growing
    // end is for a moment not at its end, which moves the handle there and back.
    void setRangeAndValue(int minimum, int maximum, int value);

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // What a change of range or value can change in the picture.
    struct Look {
        QRect handle;
        bool empty = true;
        bool atStart = true;
        bool atEnd = true;
    };
    Look look() const;
    void showLook();

    // What the screen shows once the paints already asked for are done.
    Look m_shown;
    bool m_known = false;
    bool m_batching = false;
};

} // namespace ks::inline ui
