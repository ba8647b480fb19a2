#include "services/managed_window.h"

#include <QCloseEvent>

void ManagedWindow::closeEvent(QCloseEvent* event) {
    event->ignore();
    Q_EMIT closeRequested();
}
