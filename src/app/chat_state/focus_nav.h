#pragma once

#include "shared/app_services.h"
#include "shared/observable.h"

#include <QObject>
#include <QString>
#include <optional>

namespace ks::inline chat {

// Moves the user's attention between the chat, the stored-session history and the agent
// picker, whose views live in different parts of the window.
class FocusNav : public QObject {
    Q_OBJECT
public:
    static FocusNav& instance() { return AppServices::current().get<FocusNav>(); }
    FocusNav() = default;

    // Sends a target ("chat", "history") to whoever listens at the time it is delivered:
    // delivery waits until the sending code has returned; nobody listening loses it.
    void go(const QString& target);
    // The navigation channel; connect to `navigated` (queued delivery is done by `go`).
    FocusNav* onNav() { return this; }

    void requestAgentPicker();
    void toggleAgentPicker();

    // A pending request: true opens the inline agent picker, false closes it, none: nothing.
    Observable<std::optional<bool>> agentPickerRequest;
    // True while an inline agent picker is shown.
    Observable<bool> agentPickerOpen{false};
    // True while the workspace's History tab is shown in floating mode.
    Observable<bool> historyOpen{false};

Q_SIGNALS:
    void navigated(const QString& target);

private:
};

} // namespace ks::inline chat
