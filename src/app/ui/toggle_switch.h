#pragma once

#include <QAbstractButton>

namespace ks::inline ui {

// An on/off switch: a rounded track with a round thumb, in the theme's primary colour while
// on. Checkable; Space toggles it from the keyboard.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace ks::inline ui
