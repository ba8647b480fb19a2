#pragma once

#include <QObject>

namespace ks::inline shared {

// A plain signal that a coroutine can await while other code decides when it is done:
// "whichever comes first" waits (a reply or a time limit) wake it once their outcome is set.
class WakeSignal : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void wake() { Q_EMIT woke(); }

Q_SIGNALS:
    void woke();
};

} // namespace ks::inline shared
