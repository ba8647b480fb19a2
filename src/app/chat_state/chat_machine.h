#pragma once

#include "models/client_context.h"

#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QString>
#include <functional>
#include <optional>

class QObject;

namespace ks::inline chat {

// What the chat needs of this machine's services and what it tells the rest of the
// application about a reply: the local tool bridge, the client context the start gathers, the
// sandbox, and the listeners of project changes. The chat's state sees no service itself: the
// shell hands it these (main/chat_machine_services.h), and so do the tests that drive a chat.
class ChatMachine {
public:
    virtual ~ChatMachine() = default;

    // The local tool bridge: who it serves, where the backend reaches it (none while it does
    // not run), whether the user granted it any access to the desktop, and its restarts.
    virtual void setBridgeUser(const QString& userId) = 0;
    virtual std::optional<QString> bridgeUrl() const = 0;
    virtual bool bridgeGrantsDesktopAccess() const = 0;
    virtual QMetaObject::Connection onBridgeRestarted(QObject* context, std::function<void()> then) = 0;
    // Whether the bridge's process runs: notes are pinned through it.
    virtual bool bridgeRuns() const = 0;

    // The machine's context as the start gathered it: ready() completes once it is known.
    virtual QCoro::Task<void> clientContextReady() = 0;
    virtual std::optional<ClientContext> cachedClientContext() const = 0;
    // Whether the sandbox runs and answers, so its tools can be offered.
    virtual bool sandboxAnswers() const = 0;

    // A reply wrote to the project; the project's views read it again.
    virtual void projectWritten() = 0;
    // A reply opened that project; the project's own pages follow.
    virtual void projectOpened(const QString& projectId) = 0;
    // A reply handed the conversation to the planner; the vision's views follow.
    virtual void plannerOpened() = 0;
};

} // namespace ks::inline chat
