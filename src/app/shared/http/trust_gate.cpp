/*
 * Makes HTTPS work wait on one process-wide flag and signal: `ready` suspends a coroutine until
 * `opened`, while `whenOpen` connects a callback to it.
 */
#include "shared/http/trust_gate.h"

#include <QCoro/QCoroSignal>

namespace ks::inline shared {

TrustGate& TrustGate::instance() {
    static TrustGate gate;
    return gate;
}

void TrustGate::hold() {
    instance().m_held = true;
}

void TrustGate::open() {
    TrustGate& gate = instance();
    // The exchange lets only the call that finds the gate held emit the signal; repeated calls do
    // nothing.
    if (!gate.m_held.exchange(false))
        return;
    Q_EMIT gate.opened();
}

bool TrustGate::isOpen() {
    return !instance().m_held;
}

QCoro::Task<void> TrustGate::ready(QUrl url) {
    if (isOpen() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
        co_return;
    // Built before the co_await: GCC 12 mishandles temporaries made inside one.
    auto opening = qCoro(&instance(), &TrustGate::opened);
    co_await std::move(opening);
}

void TrustGate::whenOpen(QObject* context, std::function<void()> then) {
    if (isOpen()) {
        then();
        return;
    }
    // Single-shot, so a later hold and open does not run `then` again.
    connect(&instance(), &TrustGate::opened, context, std::move(then), Qt::SingleShotConnection);
}

} // namespace ks::inline shared

#include "moc_trust_gate.cpp"
