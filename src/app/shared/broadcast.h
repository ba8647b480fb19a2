#pragma once

#include <QObject>

namespace ks::inline shared {

// A process-wide "something changed" message with no payload: senders call notify(), every
// listener hears changed(). The named notifiers are thin faces over this one class.
// Listeners hear it after notify() returns, from the event loop: a sender is often in the middle
// of its own work (a stream's tool result, a pin), and a listener that reloads or opens a panel
// must not run inside it.
class Broadcast : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void notify() {
        QMetaObject::invokeMethod(
            this, [this] { Q_EMIT changed(); }, Qt::QueuedConnection);
    }

Q_SIGNALS:
    void changed();
};

} // namespace ks::inline shared
