/*
 * Sends navigation targets through the event loop and leaves picker requests in an observable.
 */
#include "chat_state/focus_nav.h"

#include <QMetaObject>

namespace ks::inline chat {

void FocusNav::go(const QString& target) {
    QMetaObject::invokeMethod(
        this, [this, target] { Q_EMIT navigated(target); }, Qt::QueuedConnection);
}

void FocusNav::requestAgentPicker() {
    go(QStringLiteral("chat"));
    // Set at once, so the request already stands when the queued navigation arrives.
    agentPickerRequest.set(true);
}

void FocusNav::toggleAgentPicker() {
    if (agentPickerOpen.value()) {
        agentPickerRequest.set(false);
        return;
    }
    requestAgentPicker();
}

} // namespace ks::inline chat

#include "moc_focus_nav.cpp"
