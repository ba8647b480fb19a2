/*
 * Passes the request on as a bare notification of the shared callback server.
 */
#include "vision/vision_agent.h"

#include "project_state/vision_chat_callback_server.h"

namespace ks::inline vision {

void openVisionAgent() {
    VisionChatCallbackServer::instance().notify();
}

} // namespace ks::inline vision
