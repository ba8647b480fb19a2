#pragma once

#include "shared/broadcast.h"
#include "shared/singleton.h"

namespace ks::inline project {

// Carries requests to open the project planner chat to the main window.
class VisionChatCallbackServer : public Broadcast {
    Q_OBJECT
public:
    static VisionChatCallbackServer& instance() { return Singleton<VisionChatCallbackServer>::instance(); }

Q_SIGNALS:
    // The name the main window listens for; heard on every notify().
    void onOpenVisionAgent();

private:
    friend class Singleton<VisionChatCallbackServer>;
    VisionChatCallbackServer() {
        connect(this, &Broadcast::changed, this, &VisionChatCallbackServer::onOpenVisionAgent);
    }
};

} // namespace ks::inline project
