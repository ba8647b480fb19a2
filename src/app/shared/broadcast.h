#pragma once

#include <QObject>

namespace ks::inline shared {

// A process-wide "something changed" message with no payload: senders call notify(), every
// listener hears changed(). The named notifiers are thin faces over this one class.
class Broadcast : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void notify() { Q_EMIT changed(); }

Q_SIGNALS:
    void changed();
};

} // namespace ks::inline shared
