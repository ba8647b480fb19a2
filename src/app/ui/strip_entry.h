#pragma once

#include <QAbstractButton>

namespace ks::inline ui {

// One entry of a ScrollingStrip. While the strip shows it only in part it is cut: it draws
// nothing and takes no clicks, so that a strip never shows a label cut off mid-word. Enter
// picks it as Space does; Left and Right go to the entry beside it (stepBy).
class StripEntry : public QAbstractButton {
    Q_OBJECT
public:
    using QAbstractButton::QAbstractButton;

    bool isCut() const { return m_cut; }
    void setCut(bool cut);

protected:
    // Draws the entry while it is not cut.
    virtual void paintEntry(QPaintEvent* event) = 0;
    // After the entry was cut or made whole again: what it carries besides its drawing (a close
    // button) follows.
    virtual void cutChanged() {}
    // Left (-1) or Right (1) pressed on the entry: the focus moves to the next entry that takes it.
    virtual void stepBy(int direction) { focusNextPrevChild(direction > 0); }
    void paintEvent(QPaintEvent* event) final;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool m_cut = false;
};

} // namespace ks::inline ui
