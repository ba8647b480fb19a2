/*
 * Turns a request to open a path into a signal emitted later from the event loop.
 */
#include "home_state/workspace_file_opener.h"

namespace ks::inline home {

void WorkspaceFileOpener::open(const QString& path) {
    // The lambda keeps its own copy of the path, since the caller's reference may have ended by
    // then.
    QMetaObject::invokeMethod(
        this, [this, path] { Q_EMIT onOpen(path); }, Qt::QueuedConnection);
}

} // namespace ks::inline home

#include "moc_workspace_file_opener.cpp"
