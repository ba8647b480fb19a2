/*
 * Keeps a strip entry's cut state and turns keys into clicks or steps; painting is passed to the
 * subclass only while the entry is whole.
 */
#include "ui/strip_entry.h"

#include <QKeyEvent>

namespace ks::inline ui {

// The flag changes before `cutChanged` runs, so overrides see the new state, and an unchanged
// value triggers nothing.
void StripEntry::setCut(bool cut) {
    if (cut == m_cut)
        return;
    m_cut = cut;
    setAttribute(Qt::WA_TransparentForMouseEvents, cut);
    cutChanged();
    update();
}

void StripEntry::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        click();
        return;
    case Qt::Key_Left:
        stepBy(-1);
        return;
    case Qt::Key_Right:
        stepBy(1);
        return;
    default:
        QAbstractButton::keyPressEvent(event);
    }
}

void StripEntry::paintEvent(QPaintEvent* event) {
    if (!m_cut)
        paintEntry(event);
}

} // namespace ks::inline ui

#include "moc_strip_entry.cpp"
