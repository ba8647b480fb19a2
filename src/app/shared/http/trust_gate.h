#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QUrl>
#include <atomic>
#include <functional>

namespace ks::inline shared {

// The process's TLS roots are put in place off the UI thread while the first screen shows. An
// HTTPS request made before they are in waits for them, so that none goes out trusting only
// part of the roots; plain HTTP (the local servers, a loopback backend) never waits. Nothing
// waits unless the gate was held.
class TrustGate : public QObject {
    Q_OBJECT
public:
    // Held while the roots are being put in place.
    static void hold();
    // Lets every waiting request go; later ones do not wait.
    static void open();
    static bool isOpen();
    // Resolves at once for a URL that is not https or while the gate is open; else when it opens.
    static QCoro::Task<void> ready(QUrl url);
    // Runs `then` now, or once the gate opens if `context` is still alive then.
    static void whenOpen(QObject* context, std::function<void()> then);

Q_SIGNALS:
    void opened();

private:
    static TrustGate& instance();
    // Read from any thread: a stream on a thread of its own asks whether to wait, which the
    // gate already said to its caller here.
    std::atomic<bool> m_held = false;
};

} // namespace ks::inline shared
