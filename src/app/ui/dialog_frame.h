#pragma once

#include <QWidget>

namespace ks::inline ui {

// The window frame of the app's own dialogs: a title and a close button. Without these hints
// some window managers give a dialog buttons to minimise and maximise it, as if it were a window
// of its own.
inline void useDialogFrame(QWidget* dialog) {
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint);
}

} // namespace ks::inline ui
