/*
 * Turns a close request into a signal and leaves the window open.
 */
#include "services/managed_window.h"

#include <QCloseEvent>

namespace ks::inline services {

void ManagedWindow::closeEvent(QCloseEvent* event) {
    event->ignore();
    Q_EMIT closeRequested();
}

} // namespace ks::inline services

#include "moc_managed_window.cpp"
