#pragma once

#include <QPushButton>

namespace ks::inline ui_kit {

// A UI block's button: its label on one line, ending in an ellipsis when the row leaves the
// button less room than the label needs (a plain push button cuts a long label at both ends).
// `text()` stays the whole label.
class KsNodeButton : public QPushButton {
    Q_OBJECT
public:
    KsNodeButton(const QString& label, int paddingX, QWidget* parent = nullptr);

    // The label as drawn at the button's present width.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_paddingX;
};

} // namespace ks::inline ui_kit
