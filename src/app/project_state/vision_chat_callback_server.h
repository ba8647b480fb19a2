#pragma once

#include "shared/app_services.h"
#include "shared/broadcast.h"

namespace ks::inline project {

// Carries requests to open the project planner chat to the main window.
class VisionChatCallbackServer : public Broadcast {
    Q_OBJECT
public:
    static VisionChatCallbackServer& instance() {
        return AppServices::current().get<VisionChatCallbackServer>();
    }
    VisionChatCallbackServer() {
        connect(this, &Broadcast::changed, this, &VisionChatCallbackServer::onOpenVisionAgent);
    }

Q_SIGNALS:
    // The name the main window listens for; heard on every notify().
    void onOpenVisionAgent();
};

} // namespace ks::inline project
